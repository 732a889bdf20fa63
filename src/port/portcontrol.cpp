#include "portcontrol.h"

#include "storefile.h"

#include <QSettings>
#include <QTimer>

PortControl::PortControl(Port &port, QObject *parent)
    : QObject(parent)
    , port(port)
    , breakTimer(new QTimer(this))
{
    breakTimer->setObjectName(QStringLiteral("breakTimer"));
    breakTimer->setSingleShot(true);
    breakTimer->setInterval(250);
    connect(breakTimer, &QTimer::timeout, this, [this] {
        if (endBreak()) {
            emit message(QStringLiteral("Break sent\n"));
        }
    });
    // A break must not outlive the port: the next open would start with the line held. A
    // device that went away is not asked, as its error would close the port a second time.
    connect(&port, &QIODevice::aboutToClose, this, [this] {
        if (breakTimer->isActive()) {
            breakTimer->stop();
            if (this->port.error() != Port::GoneError) {
                endBreak();
            }
        }
    });
}

void PortControl::restore(const QSettings &store)
{
    settings = readLineSettings(store);
    dtr = storedValue(store, QStringLiteral("dtr"), QMetaType::Bool, true).toBool();
    rts = storedValue(store, QStringLiteral("rts"), QMetaType::Bool, true).toBool();
}

void PortControl::save(QSettings *store) const
{
    writeLineSettings(store, settings);
    store->setValue(QStringLiteral("dtr"), dtr);
    store->setValue(QStringLiteral("rts"), rts);
}

// Under RTS/CTS flow control the driver drives RTS itself.
bool PortControl::rtsByHand() const
{
    return settings.flowControl != Port::HardwareControl;
}

QString PortControl::checkBeforeOpen() const
{
    return lineSettingsProblem(settings);
}

void PortControl::applyAtOpen()
{
    tellRefusals(applyLineSettings(port, settings).refusals);
    // Opening raises both lines; only a line the user wants low needs telling.
    if (!dtr) {
        changeLine(port.setDataTerminalReady(false), "DTR");
    }
    if (!rts && rtsByHand()) {
        changeLine(port.setRequestToSend(false), "RTS");
    }
}

bool PortControl::setLineSettings(const LineSettings &wanted)
{
    const LineSettingsOutcome outcome = port.isOpen() ? applyLineSettings(port, wanted)
                                                      : possibleLineSettings(settings, wanted);
    tellRefusals(outcome.refusals);
    // What was refused keeps its old value; the rest of the choice holds all the same.
    settings = outcome.applied;
    // Out of RTS/CTS flow control the driver leaves RTS as it was; the user's choice holds.
    if (port.isOpen() && !rts && rtsByHand()) {
        changeLine(port.setRequestToSend(false), "RTS");
    }
    emit changed();
    return outcome.refusals.isEmpty();
}

void PortControl::tellRefusals(const QStringList &refusals)
{
    if (!refusals.isEmpty()) {
        refused = refusals.join(QStringLiteral("; "));
    }
    for (const QString &refusal : refusals) {
        emit message(QStringLiteral("Line settings not applied: ") + refusal + QLatin1Char('\n'));
    }
}

void PortControl::setDataTerminalReady(bool on)
{
    if (!port.isOpen() || changeLine(port.setDataTerminalReady(on), "DTR")) {
        dtr = on;
        emit changed();
    }
}

void PortControl::setRequestToSend(bool on)
{
    if (!port.isOpen() || !rtsByHand() || changeLine(port.setRequestToSend(on), "RTS")) {
        rts = on;
        emit changed();
    }
}

bool PortControl::changeLine(bool ok, const char *line)
{
    if (!ok) {
        refused = port.errorString();
        emit message(QLatin1String(line) + QStringLiteral(" not changed: ") + port.errorString()
                     + QLatin1Char('\n'));
        port.clearError();
    }
    return ok;
}

void PortControl::sendBreak()
{
    if (!port.isOpen() || breakTimer->isActive()) {
        return;
    }
    // Held for a while and let go from a timer: tcsendbreak() would block the window.
    if (port.setBreakEnabled(true)) {
        breakTimer->start();
    } else {
        emit message(QStringLiteral("Break not sent: ") + port.errorString() + QLatin1Char('\n'));
        port.clearError();
    }
}

bool PortControl::endBreak()
{
    return port.isOpen() && port.setBreakEnabled(false);
}
