#include "serialcombo.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace {

QString firstWord(const QString &text)
{
    return text.split(QLatin1Char(' ')).first();
}

} // namespace

SerialCombo::SerialCombo(QWidget *parent)
    : QComboBox(parent)
{
    setObjectName(QStringLiteral("cbPort"));
    // The system's list leaves out pseudo-terminals and the stable /dev/serial/by-id links,
    // so a path can be typed; it is not added to the list.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    fill(QString());
}

QSize SerialCombo::sizeHint() const
{
    return fitPath(QComboBox::sizeHint());
}

QSize SerialCombo::minimumSizeHint() const
{
    return fitPath(QComboBox::minimumSizeHint());
}

// Sized by the short names the system lists, the box cut a typed path short. Room for the
// path itself rather than for as many wide letters keeps the window at its usual width.
QSize SerialCombo::fitPath(QSize size) const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // A line edit keeps 2 pixels free on either side of its text.
    const QSize text(fontMetrics().horizontalAdvance(QStringLiteral("/dev/ttyUSB0")) + 4,
                     fontMetrics().height());
    const QSize box = style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this);
    size.setWidth(qMax(size.width(), box.width()));
    return size;
}

// A network address is longer than the box: the list is as wide as its longest entry, so
// that none is cut, and only where the screen is narrower is an entry cut, in the middle,
// where the host's start and the port number both stay readable.
void SerialCombo::showPopup()
{
    QAbstractItemView *list = view();
    list->setTextElideMode(Qt::ElideMiddle);
    int widest = 0;
    for (int i = 0; i < count(); ++i) {
        widest = qMax(widest, list->fontMetrics().horizontalAdvance(itemText(i)));
    }
    // The item's own margins, the frame and a scroll bar that may show.
    const int room = widest + 4 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin)
        + 2 * list->frameWidth() + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    const QScreen *shown = screen();
    const int most = shown ? shown->availableGeometry().width() : room;
    list->setMinimumWidth(qMin(room, most));
    QComboBox::showPopup();
}

QString SerialCombo::portWord() const
{
    return source.portOf ? source.portOf(currentText()) : firstWord(currentText());
}

// A typed path goes to the store whole: it may be a link such as "/dev/my board" whose
// device is unplugged when the window closes, and cut at the space it named nothing.
QString SerialCombo::storedPort() const
{
    const QString text = currentText();
    if (findText(text) < 0 && text.contains(QLatin1Char('/'))) {
        return text.trimmed();
    }
    return portWord();
}

QString SerialCombo::portPath() const
{
    return source.pathOf ? source.pathOf(portWord()) : portWord();
}

void SerialCombo::selectPort(const QString &name)
{
    for (int i = 0; i < count(); ++i) {
        if (itemText(i).contains(name)) {
            setCurrentIndex(i);
            return;
        }
    }
}

void SerialCombo::refresh()
{
    fill(portWord());
}

void SerialCombo::setSource(const PortSource &source)
{
    this->source = source;
    fill(portWord());
}

void SerialCombo::setLister(Lister lister)
{
    source.items = std::move(lister);
}

void SerialCombo::setExtraItems(const QStringList &items)
{
    extraItems = items;
    followPorts();
}

QStringList SerialCombo::allItems() const
{
    return (source.items ? source.items() : QStringList()) + extraItems;
}

void SerialCombo::fill(const QString &keepPort)
{
    int restore = 0;
    clear();
    const QStringList items = allItems();
    for (const QString &item : items) {
        addItem(item);
        if (!keepPort.isEmpty() && firstWord(item) == keepPort) {
            restore = count() - 1;
        }
    }
    setCurrentIndex(restore);
}

void SerialCombo::followPorts()
{
    const QStringList items = allItems();
    QStringList shown;
    for (int i = 0; i < count(); ++i) {
        shown << itemText(i);
    }
    if (items == shown) {
        return;
    }
    const QString text = currentText();
    const int cursor = lineEdit()->cursorPosition();
    const QString word = firstWord(text);
    clear();
    addItems(items);
    int index = text.isEmpty() && !items.isEmpty() ? 0 : -1;
    for (int i = 0; i < items.size() && !word.isEmpty(); ++i) {
        if (firstWord(items.at(i)) == word) {
            index = i;
            break;
        }
    }
    setCurrentIndex(index);
    if (index < 0) {
        setEditText(text);
        lineEdit()->setCursorPosition(cursor);
    }
}
