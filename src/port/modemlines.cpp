/*
 * Shows four modem input lines as small marks, lit when on and greyed when their state is unknown.
 * The reader callback supplies the states, so the widget needs no port of its own. Both the
 * polling timer and direct requests go through refresh(), which limits how often the reader is
 * called; readLines() then passes the result to showLines(). start() and stop() reset the timers
 * and the pending request together.
 */
#include "modemlines.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QVariant>

ModemLines::ModemLines(QWidget *parent)
    : QWidget(parent)
    , refreshTimer(new QTimer(this))
    , settleTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("modemLines"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const struct
    {
        const char *name;
        const char *text;
        Port::ModemLine line;
        const char *tip;
    } lines[] = {
        {"lblCts", "CTS", Port::ClearToSend,
         "Clear To Send: the device may take data"},
        {"lblDsr", "DSR", Port::DataSetReady, "Data Set Ready: the device is on"},
        {"lblDcd", "DCD", Port::CarrierDetect,
         "Data Carrier Detect: a modem has a carrier"},
        {"lblRi", "RI", Port::RingIndicator, "Ring Indicator: a modem hears a ring"},
    };
    for (const auto &line : lines) {
        auto *label = new QLabel(QLatin1String(line.text), this);
        label->setObjectName(QLatin1String(line.name));
        // Kept on the label so that explain() can bring the usual tip back after a reason has
        // replaced it.
        label->setProperty("usualTip", tr(line.tip));
        label->setToolTip(tr(line.tip));
        label->setAlignment(Qt::AlignCenter);
        label->setMargin(1);
        layout->addWidget(label);
        marks.append({label, line.line});
    }
    setStyleSheet(QStringLiteral("QLabel[on=\"true\"] { background: #2e9e44; color: white; }"));
    usualTip = tr("Modem lines; greyed while the port is closed or the driver cannot read them");
    setToolTip(usualTip);

    // Lines change when a person plugs or switches something: a few looks a second show that
    // without keeping the driver busy.
    refreshTimer->setObjectName(QStringLiteral("modemLinesTimer"));
    refreshTimer->setInterval(250);
    connect(refreshTimer, &QTimer::timeout, this, &ModemLines::refresh);
    // A server can report thousands of changes a second, and restyling the marks for each
    // slowed the whole window: the first change shows at once, the rest by the last one
    // 50 ms later.
    settleTimer->setObjectName(QStringLiteral("modemLinesSettleTimer"));
    settleTimer->setSingleShot(true);
    settleTimer->setInterval(50);
    // Changes at 0, 10 and 30 ms give one read at 0 and one at 50, which covers the last two. The
    // single-shot timer is already inactive here, so refresh() reads at once and opens another 50
    // ms window.
    connect(settleTimer, &QTimer::timeout, this, [this] {
        if (refreshDue) {
            refreshDue = false;
            refresh();
        }
    });
    showLines({}, false);
}

void ModemLines::setReader(Reader reader)
{
    this->reader = std::move(reader);
}

void ModemLines::start(bool poll)
{
    explain(QString());
    // Ends a window left from earlier use; otherwise the refresh() below would be put off instead
    // of showing the lines at once.
    settleTimer->stop();
    refreshDue = false;
    // Without polling, later reads depend on calls to refresh().
    if (poll) {
        refreshTimer->start();
    }
    refresh();
}

void ModemLines::stop(const QString &why)
{
    refreshTimer->stop();
    settleTimer->stop();
    // A request still pending must not read the lines again after they have been greyed.
    refreshDue = false;
    showLines({}, false);
    explain(why);
}

void ModemLines::explain(const QString &why)
{
    setToolTip(why.isEmpty() ? usualTip : why);
    for (const auto &mark : qAsConst(marks)) {
        mark.first->setToolTip(why.isEmpty() ? mark.first->property("usualTip").toString()
                                             : why);
    }
}

void ModemLines::refresh()
{
    if (settleTimer->isActive()) {
        refreshDue = true;
        return;
    }
    // Started before the read, so a refresh() arriving while the reader runs is deferred rather
    // than nested.
    settleTimer->start();
    readLines();
}

void ModemLines::readLines()
{
    Port::ModemLineSet lines;
    if (!reader || !reader(lines)) {
        // One failed read ends the polling until start() is called with poll set; a direct
        // refresh() still tries the reader.
        refreshTimer->stop();
        showLines({}, false);
        return;
    }
    showLines(lines, true);
}

void ModemLines::showLines(Port::ModemLineSet lines, bool known)
{
    for (const auto &mark : qAsConst(marks)) {
        const bool on = known && lines.testFlag(mark.second);
        // Restyling is costly, so marks that already look right are left alone. When the state is
        // unknown, on is forced to false and no greyed mark stays lit.
        if (mark.first->isEnabled() != known || mark.first->property("on").toBool() != on) {
            mark.first->setEnabled(known);
            mark.first->setProperty("on", on);
            // The style sheet reads the property only when the style is applied again.
            mark.first->style()->unpolish(mark.first);
            mark.first->style()->polish(mark.first);
        }
    }
}
