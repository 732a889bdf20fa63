/*
 * Translates line settings between the store's words, the port's enums and message text, and hands
 * them to a port. Tables paired by index drive the conversions in both directions, so stored words
 * do not depend on enum numbers. One check of what the system can run serves reading, changes made
 * while closed and changes given to a port. Applying first replaces impossible values with the
 * port's current ones, then sets what differs, and finally reads the port back for the result.
 */
#include "linesettings.h"

#include <QSettings>

#include <iterator>

namespace {

// The words the store holds, in the order of the dialog's choices.
const char *const parityWords[] = {"none", "even", "odd", "mark", "space"};
// Paired by index with parityWords, and with the words in describe(Port::Parity) too: a new parity
// must take the same position in all three.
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

// N is deduced from both arrays, so tables of unequal length do not compile. The match is exact:
// "1.5" is found at index 1 and gives OneAndHalfStop, while "Even" or a missing value gives the
// fallback.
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
    // A value outside the table is stored as the first word, which in all three tables is the
    // default setting.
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
    // The enum's number is the bit count, so the range must be checked before the cast. A missing
    // value or text that is no number clears ok; like a stored 9, it leaves the default of 8.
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
        // Stop bits are all that lineSettingsProblem() looks at, so resetting them is enough.
        // Where 1.5 is impossible, a stored 7 data bits, even parity and 1.5 stop bits reads as 7,
        // even and 1.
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

bool stopBitsPossible(Port::StopBits bits)
{
#ifdef Q_OS_WIN
    Q_UNUSED(bits);
    return true;
#else
    // termios has no 1.5 stop bits; Qt's serial port would quietly run the line with one.
    return bits != Port::OneAndHalfStop;
#endif
}

QString lineSettingsProblem(const LineSettings &settings)
{
    if (!stopBitsPossible(settings.stopBits)) {
        return describe(settings.stopBits) + QStringLiteral(" are not supported on this system");
    }
    return QString();
}

QString describe(Port::DataBits bits)
{
    return QString::number(int(bits)) + QStringLiteral(" data bits");
}

QString describe(Port::Parity parity)
{
    // Separate from parityWords because a message says "no parity" where the store says "none". A
    // value outside the table is shown by its number instead.
    const char *const words[] = {"no", "even", "odd", "mark", "space"};
    for (size_t i = 0; i < std::size(parities); ++i) {
        if (parities[i] == parity) {
            return QLatin1String(words[i]) + QStringLiteral(" parity");
        }
    }
    return QStringLiteral("parity %1").arg(int(parity));
}

QString describe(Port::StopBits bits)
{
    return toWord(bits, stopWords, stops) + QStringLiteral(" stop bits");
}

QString describe(Port::FlowControl flow)
{
    switch (flow) {
    case Port::HardwareControl:
        return QStringLiteral("RTS/CTS flow control");
    case Port::SoftwareControl:
        return QStringLiteral("XON/XOFF flow control");
    // Leaves the switch for the return below, which also serves a number outside the enum.
    case Port::NoFlowControl:
        break;
    }
    return QStringLiteral("no flow control");
}

LineSettingsOutcome possibleLineSettings(const LineSettings &current, const LineSettings &wanted)
{
    LineSettingsOutcome outcome{wanted, {}};
    const QString problem = lineSettingsProblem(wanted);
    if (!problem.isEmpty()) {
        // Must cover whatever lineSettingsProblem() can refuse: a new check there needs its field
        // put back here, or the refused value would be passed on as applied.
        outcome.applied.stopBits = current.stopBits;
        outcome.refusals << problem;
    }
    return outcome;
}

// Only what differs is given to the driver: the port applies its last settings when it
// opens, and some drivers (a pseudo-terminal's among them) refuse a value they keep anyway.
LineSettingsOutcome applyLineSettings(Port &port, const LineSettings &settings)
{
    // Taken before any setter runs: it supplies both the fallback for an impossible value and the
    // comparison that decides which setters are called.
    const LineSettings before{port.dataBits(), port.parity(), port.stopBits(),
                              port.flowControl()};
    LineSettingsOutcome outcome = possibleLineSettings(before, settings);
    const LineSettings wanted = outcome.applied;
    // Generic so that one body serves four enum types, with describe() chosen by overload. An
    // equal value skips the setter altogether. The error text is read before clearError(), and
    // clearing it keeps one refusal's reason from lingering into the next setting.
    auto give = [&port, &outcome](auto value, auto current, auto setter) {
        if (value != current && !(port.*setter)(value)) {
            outcome.refusals << describe(value) + QStringLiteral(": ") + port.errorString();
            port.clearError();
        }
    };
    give(wanted.dataBits, before.dataBits, &Port::setDataBits);
    give(wanted.parity, before.parity, &Port::setParity);
    give(wanted.stopBits, before.stopBits, &Port::setStopBits);
    give(wanted.flowControl, before.flowControl, &Port::setFlowControl);
    // Read back rather than assumed, so a refused setting appears with the value the port still
    // reports.
    outcome.applied = {port.dataBits(), port.parity(), port.stopBits(), port.flowControl()};
    return outcome;
}
