#pragma once

#include "port.h"

#include <QString>
#include <QStringList>

class QSettings;

// The frame and flow control of the line; the defaults are 8N1 without flow control.
struct LineSettings
{
    Port::DataBits dataBits = Port::Data8;
    Port::Parity parity = Port::NoParity;
    Port::StopBits stopBits = Port::OneStop;
    Port::FlowControl flowControl = Port::NoFlowControl;

    bool operator==(const LineSettings &other) const;
    bool operator!=(const LineSettings &other) const { return !(*this == other); }
};

// Values absent from the store or not understood read as their default.
LineSettings readLineSettings(const QSettings &store);
void writeLineSettings(QSettings *store, const LineSettings &settings);

// Why this system cannot run the line this way, or an empty string.
QString lineSettingsProblem(const LineSettings &settings);
// Whether this system can run a line with these stop bits at all: the choices to offer.
bool stopBitsPossible(Port::StopBits bits);

// How a setting reads in a message: "7 data bits", "even parity", "1.5 stop bits",
// "RTS/CTS flow control".
QString describe(Port::DataBits bits);
QString describe(Port::Parity parity);
QString describe(Port::StopBits bits);
QString describe(Port::FlowControl flow);

// What giving settings to a port came to: what the port has now, and a reason for each
// setting it kept its old value for.
struct LineSettingsOutcome
{
    LineSettings applied;
    QStringList refusals; // "7 data bits: Invalid argument"
};

// Gives the settings to the port one by one; on an open port they take effect at once. A
// setting that this system or the driver refuses keeps its old value and holds back none of
// the others.
LineSettingsOutcome applyLineSettings(Port &port, const LineSettings &settings);
// The same for settings kept while the port is closed: only what the system cannot do at all
// is refused, and `current` keeps its value for it.
LineSettingsOutcome possibleLineSettings(const LineSettings &current, const LineSettings &wanted);
