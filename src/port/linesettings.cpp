#include "linesettings.h"

#include <QSettings>

namespace {

// The words the store holds, in the order of the dialog's choices.
const char *const parityWords[] = {"none", "even", "odd", "mark", "space"};
const Port::Parity parities[] = {Port::NoParity, Port::EvenParity,
                                        Port::OddParity, Port::MarkParity,
                                        Port::SpaceParity};
const char *const stopWords[] = {"1", "1.5", "2"};
const Port::StopBits stops[] = {Port::OneStop, Port::OneAndHalfStop,
                                       Port::TwoStop};
const char *const flowWords[] = {"none", "rtscts", "xonxoff"};
const Port::FlowControl flows[] = {Port::NoFlowControl,
                                          Port::HardwareControl,
                                          Port::SoftwareControl};

template<typename T, size_t N>
T fromWord(const QString &word, const char *const (&words)[N], const T (&values)[N], T fallback)
{
    for (size_t i = 0; i < N; ++i) {
        if (word == QLatin1String(words[i])) {
            return values[i];
        }
    }
    return fallback;
}

template<typename T, size_t N>
QString toWord(T value, const char *const (&words)[N], const T (&values)[N])
{
    for (size_t i = 0; i < N; ++i) {
        if (values[i] == value) {
            return QLatin1String(words[i]);
        }
    }
    return QLatin1String(words[0]);
}

} // namespace

bool LineSettings::operator==(const LineSettings &other) const
{
    return dataBits == other.dataBits && parity == other.parity && stopBits == other.stopBits
        && flowControl == other.flowControl;
}

LineSettings readLineSettings(const QSettings &store)
{
    LineSettings settings;
    bool ok = false;
    const int bits = store.value(QStringLiteral("databits")).toInt(&ok);
    if (ok && bits >= 5 && bits <= 8) {
        settings.dataBits = Port::DataBits(bits);
    }
    settings.parity = fromWord(store.value(QStringLiteral("parity")).toString(), parityWords,
                               parities, settings.parity);
    settings.stopBits = fromWord(store.value(QStringLiteral("stopbits")).toString(), stopWords,
                                 stops, settings.stopBits);
    settings.flowControl = fromWord(store.value(QStringLiteral("flowcontrol")).toString(),
                                    flowWords, flows, settings.flowControl);
    // A file from another system may ask for what this one cannot do.
    if (!lineSettingsProblem(settings).isEmpty()) {
        settings.stopBits = LineSettings().stopBits;
    }
    return settings;
}

void writeLineSettings(QSettings *store, const LineSettings &settings)
{
    store->setValue(QStringLiteral("databits"), int(settings.dataBits));
    store->setValue(QStringLiteral("parity"), toWord(settings.parity, parityWords, parities));
    store->setValue(QStringLiteral("stopbits"), toWord(settings.stopBits, stopWords, stops));
    store->setValue(QStringLiteral("flowcontrol"),
                    toWord(settings.flowControl, flowWords, flows));
}

QString lineSettingsProblem(const LineSettings &settings)
{
#ifdef Q_OS_WIN
    Q_UNUSED(settings);
#else
    // termios has no 1.5 stop bits; Qt's serial port would quietly run the line with one.
    if (settings.stopBits == Port::OneAndHalfStop) {
        return QStringLiteral("1.5 stop bits are not supported on this system");
    }
#endif
    return QString();
}

// Only what differs is given to the driver: the port applies its last settings when it
// opens, and some drivers (a pseudo-terminal's among them) refuse a value they keep anyway.
QString applyLineSettings(Port &port, const LineSettings &settings)
{
    const QString problem = lineSettingsProblem(settings);
    if (!problem.isEmpty()) {
        return problem;
    }
    const LineSettings before{port.dataBits(), port.parity(), port.stopBits(),
                              port.flowControl()};
    auto give = [&port](const LineSettings &wanted) {
        return (port.dataBits() == wanted.dataBits || port.setDataBits(wanted.dataBits))
            && (port.parity() == wanted.parity || port.setParity(wanted.parity))
            && (port.stopBits() == wanted.stopBits || port.setStopBits(wanted.stopBits))
            && (port.flowControl() == wanted.flowControl
                || port.setFlowControl(wanted.flowControl));
    };
    if (give(settings)) {
        return QString();
    }
    const QString reason = port.errorString();
    give(before);
    port.clearError();
    return reason;
}
