#include "serialcombo.h"

#include "localport.h"
#include "networkaddress.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <future>

namespace {

std::future<QList<SystemPort>> &prefetchedPorts()
{
    static std::future<QList<SystemPort>> ports;
    return ports;
}

QList<SystemPort> availablePorts()
{
    std::future<QList<SystemPort>> &prefetched = prefetchedPorts();
    // A prefetched list serves once; later lists are fresh.
    return prefetched.valid() ? prefetched.get() : LocalPort::systemPorts();
}

QStringList portItems()
{
    QStringList items;
    const auto ports = availablePorts();
    for (const SystemPort &port : ports) {
        items << port.name + QStringLiteral(" - ") + port.description;
    }
    return items;
}

QString firstWord(const QString &text)
{
    return text.split(QLatin1Char(' ')).first();
}

} // namespace

void prefetchSerialPorts()
{
    prefetchedPorts() = std::async(std::launch::async, &LocalPort::systemPorts);
}

SerialCombo::SerialCombo(QWidget *parent)
    : QComboBox(parent)
    , lister(portItems)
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

QString SerialCombo::portWord() const
{
    // A typed path that exists is taken whole, for a link such as "/dev/my board" may hold
    // a space.
    const QString text = currentText();
    if (text.contains(QLatin1Char(' ')) && QFileInfo::exists(text)) {
        return text;
    }
    // A network address is taken whole, so that a space in it is reported, not cut off.
    if (NetworkAddress::isNetwork(text)) {
        return text;
    }
    return firstWord(text);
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
#ifdef Q_OS_WIN
    if (NetworkAddress::isNetwork(portWord())) {
        return portWord();
    }
    return QStringLiteral("\\\\.\\") + portWord();
#else
    // The serial port takes a bare name (ttyUSB0) as well as a full path (/dev/pts/7).
    return portWord();
#endif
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

void SerialCombo::setLister(Lister lister)
{
    this->lister = std::move(lister);
}

void SerialCombo::setExtraItems(const QStringList &items)
{
    extraItems = items;
    followPorts();
}

QStringList SerialCombo::allItems() const
{
    return lister() + extraItems;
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
