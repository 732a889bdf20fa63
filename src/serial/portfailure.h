#pragma once

#include <QSerialPort>

// Whether an error of an open port means its device has gone (unplugged, or the other end
// of a pseudo-terminal closed), so that the port can only be closed.
bool deviceGone(const QSerialPort &port, QSerialPort::SerialPortError error);

// What the view says when the device went away: "Device disconnected", with the system's
// reason when the port has one for it.
QString disconnectedText(const QSerialPort &port, QSerialPort::SerialPortError error);
