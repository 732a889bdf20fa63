/*
 * Puts the values a script gave for the line into the port one by one, and returns an empty string
 * or a text naming the refused value and the reason. Baud rate, DTR and RTS go straight to the
 * port, while the four frame values pass through applyLineSettings() as a set. The first refusal
 * ends the work, and what was set before it is not rolled back.
 */
#include "scripthost.h"

#include "linesettings.h"

namespace {

QString refused(const QString &what, Port &port)
{
    // Read before clearError(), which resets the error this text comes from.
    const QString reason = port.errorString();
    port.clearError();
    return what + QStringLiteral(": ") + reason;
}

QString parityName(Port::Parity parity)
{
    switch (parity) {
    case Port::EvenParity:
        return QStringLiteral("even");
    case Port::OddParity:
        return QStringLiteral("odd");
    case Port::MarkParity:
        return QStringLiteral("mark");
    case Port::SpaceParity:
        return QStringLiteral("space");
    case Port::NoParity:
        break;
    }
    return QStringLiteral("none");
}

QString stopName(Port::StopBits bits)
{
    // 1.5 is spelled out because the other values print as the whole number of their enum value.
    return bits == Port::OneAndHalfStop ? QStringLiteral("1.5") : QString::number(int(bits));
}

QString flowName(Port::FlowControl flow)
{
    return flow == Port::HardwareControl   ? QStringLiteral("rtscts")
        : flow == Port::SoftwareControl ? QStringLiteral("xonxoff")
                                        : QStringLiteral("none");
}

QString onOff(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString applyScriptLine(Port &port, const ScriptLine &line)
{
    if (line.baud && !port.setBaudRate(*line.baud)) {
        return refused(QStringLiteral("baud=%1").arg(*line.baud), port);
    }
    // One value at a time, so that the one refused can be named.
    auto frame = [&port](const QString &what, auto change) {
        // Read from the port anew on each call, so that an earlier change is kept: after
        // databits=7, the call for parity=even starts from the data bits the port reports by then.
        LineSettings wanted{port.dataBits(), port.parity(), port.stopBits(), port.flowControl()};
        change(wanted);
        const QString reason = applyLineSettings(port, wanted);
        return reason.isEmpty() ? QString() : what + QStringLiteral(": ") + reason;
    };
    QString problem;
    if (line.dataBits) {
        problem = frame(QStringLiteral("databits=%1").arg(int(*line.dataBits)),
                        [&line](LineSettings &s) { s.dataBits = *line.dataBits; });
    }
    if (problem.isEmpty() && line.parity) {
        problem = frame(QStringLiteral("parity=") + parityName(*line.parity),
                        [&line](LineSettings &s) { s.parity = *line.parity; });
    }
    if (problem.isEmpty() && line.stopBits) {
        problem = frame(QStringLiteral("stopbits=") + stopName(*line.stopBits),
                        [&line](LineSettings &s) { s.stopBits = *line.stopBits; });
    }
    if (problem.isEmpty() && line.flowControl) {
        problem = frame(QStringLiteral("flow=") + flowName(*line.flowControl),
                        [&line](LineSettings &s) { s.flowControl = *line.flowControl; });
    }
    if (!problem.isEmpty()) {
        return problem;
    }
    // The first test asks whether a value was given, the second passes it on, so dtr=false still
    // reaches the port.
    if (line.dtr && !port.setDataTerminalReady(*line.dtr)) {
        return refused(QStringLiteral("dtr=") + onOff(*line.dtr), port);
    }
    if (line.rts && !port.setRequestToSend(*line.rts)) {
        return refused(QStringLiteral("rts=") + onOff(*line.rts), port);
    }
    return QString();
}
