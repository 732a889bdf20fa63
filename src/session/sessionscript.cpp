/*
 * Compiles one script at a time, runs it on a session and answers what it asks of the port. load()
 * puts the compiled script in `loaded`; run() moves it to `script`, feeds it what the session
 * receives, and reports its end. Requests to send, change the line or hold a break return an empty
 * string on success and the reason otherwise. The break flag is shared by setBreak() and the
 * handler of the port's closing.
 */
#include "sessionscript.h"

#include "portcontrol.h"
#include "session.h"

#include <QFileInfo>

namespace {

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

SessionScript::SessionScript(Session *session)
    : QObject(session)
    , session(session)
{
    // A break must not outlive the port: the next open would start with the line held. A
    // device that went away is not asked.
    Port &port = session->port();
    // aboutToClose comes while the port is still open, so the break can still be released here.
    connect(&port, &QIODevice::aboutToClose, this, [this, &port] {
        if (breakHeld) {
            breakHeld = false;
            if (port.error() != Port::GoneError) {
                port.setBreakEnabled(false);
            }
        }
    });
}

// A script still running ends before its host: it lets go of the break through it.
SessionScript::~SessionScript()
{
    // Left to QObject's destructor as children, the scripts would go after the host part and the
    // members they call back into.
    delete script;
    delete loaded;
}

bool SessionScript::start(const QString &fileName, const QString &name)
{
    if (!load(fileName, name)) {
        return false;
    }
    run();
    return true;
}

bool SessionScript::load(const QString &fileName, const QString &name)
{
    const QString shown = name.isEmpty() ? QFileInfo(fileName).fileName() : name;
    if (isRunning()) {
        emit message(QStringLiteral("Script %1 not started: %2 is running")
                         .arg(shown, this->name));
        return false;
    }
    // Drops a script that was loaded but never run. If the new one then fails, `loaded` stays null
    // and run() does nothing.
    delete loaded;
    auto *run = new Script(*this, this);
    if (!run->load(fileName, shown)) {
        // With `script` null, outcome(), exitCode() and errorText() answer from the fields set
        // below, not from the earlier script.
        script = nullptr; // the last one, ended, goes by itself
        lastOutcome = Script::Failed;
        lastCode = 0;
        lastError = run->errorText();
        delete run;
        emit message(QStringLiteral("Script error: ") + lastError);
        return false;
    }
    loaded = run;
    file = fileName;
    this->name = shown;
    return true;
}

void SessionScript::run()
{
    if (!loaded) {
        return;
    }
    Script *run = loaded;
    // Cleared so that a second run() without a new load() does nothing.
    loaded = nullptr;
    script = run;
    // A copy, since a later load() changes `name` and the end must be reported under this script's
    // own.
    const QString shown = name;
    lastOutcome = Script::Running;
    connect(session, &Session::received, run, &Script::feed);
    connect(run, &Script::finished, this, [this, run, shown] {
        switch (run->outcome()) {
        case Script::Failed:
            emit message(QStringLiteral("Script error: ") + run->errorText());
            break;
        case Script::Stopped:
            emit message(QStringLiteral("Script %1 stopped").arg(shown));
            break;
        default:
            emit message(QStringLiteral("Script %1 ended").arg(shown));
            break;
        }
        // The script is the sender of this signal, so it must outlive the handler.
        run->deleteLater();
        // Once a later load() or run() has replaced `script`, the last results belong to the newer
        // one.
        if (run == script) {
            lastOutcome = run->outcome();
            lastCode = run->exitCode();
            lastError = run->errorText();
            emit runningChanged(false);
        }
    });
    run->run();
    emit message(QStringLiteral("Script %1 started").arg(shown));
    emit runningChanged(true);
}

void SessionScript::stop()
{
    if (script) {
        script->stop();
    }
}

QString SessionScript::send(const QByteArray &data)
{
    // What the script sends would land inside the file on the wire.
    if (!session->busy().isEmpty()) {
        return QStringLiteral("Not sent: ") + session->busy();
    }
    if (!session->isOpen()) {
        return QStringLiteral("Port not open");
    }
    return session->write(data) ? QString() : session->port().errorString();
}

QString SessionScript::setLine(const ScriptLine &line)
{
    if (!session->isOpen()) {
        return QStringLiteral("Port not open");
    }
    const QString problem = changeLine(line);
    emit lineChanged(); // what went before a refusal took
    return problem;
}

// What is refused is named as the view names it: "7 data bits: Invalid argument".
QString SessionScript::changeLine(const ScriptLine &line)
{
    Port &port = session->port();
    // Stops at the first refusal without undoing anything: with 115200 baud accepted and the
    // parity refused, the new rate stays and DTR and RTS are not touched.
    if (line.baud) {
        if (!port.setBaudRate(*line.baud)) {
            const QString reason = port.errorString();
            port.clearError();
            return QStringLiteral("%1 baud: %2").arg(*line.baud).arg(reason);
        }
        // Kept for the next open, as a rate chosen in the window is.
        session->chooseBaudRate(*line.baud);
    }
    PortControl *control = session->control();
    if (line.dataBits || line.parity || line.stopBits || line.flowControl) {
        // Starts from the current settings, so a request for parity alone keeps data bits, stop
        // bits and flow control.
        LineSettings wanted = control->lineSettings();
        wanted.dataBits = line.dataBits.value_or(wanted.dataBits);
        wanted.parity = line.parity.value_or(wanted.parity);
        wanted.stopBits = line.stopBits.value_or(wanted.stopBits);
        wanted.flowControl = line.flowControl.value_or(wanted.flowControl);
        if (!control->setLineSettings(wanted)) {
            return control->refusal();
        }
    }
    if (line.dtr) {
        control->setDataTerminalReady(*line.dtr);
        // Success is judged by reading the line back.
        if (control->dataTerminalReady() != *line.dtr) {
            return QStringLiteral("DTR %1: %2").arg(onOff(*line.dtr), control->refusal());
        }
    }
    if (line.rts) {
        // Asked after the flow control above is applied, since that same request may have changed
        // who drives RTS.
        if (!control->rtsByHand()) {
            return QStringLiteral("RTS %1: the driver drives RTS under RTS/CTS flow control")
                .arg(onOff(*line.rts));
        }
        control->setRequestToSend(*line.rts);
        if (control->requestToSend() != *line.rts) {
            return QStringLiteral("RTS %1: %2").arg(onOff(*line.rts), control->refusal());
        }
    }
    return QString();
}

QString SessionScript::setBreak(bool on)
{
    Port &port = session->port();
    if (!port.isOpen()) {
        // With the port closed no break is held, so releasing one succeeds and only setting one is
        // refused.
        breakHeld = false;
        return on ? QStringLiteral("Port not open") : QString();
    }
    if (!port.setBreakEnabled(on)) {
        const QString reason = port.errorString();
        port.clearError();
        return reason;
    }
    // Changed only once the port accepts: after a refused release it stays true, and closing the
    // port tries again.
    breakHeld = on;
    return QString();
}

void SessionScript::print(const QByteArray &line)
{
    emit printed(line);
}
