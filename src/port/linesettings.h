#pragma once

#include "port.h"

#include <QString>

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

// Gives the settings to the port; on an open port they take effect at once. When the driver
// refuses one of them, the port gets back what it had and the driver's reason is returned;
// an empty string means all were applied.
QString applyLineSettings(Port &port, const LineSettings &settings);
