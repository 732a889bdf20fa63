#pragma once

#include <QByteArray>
#include <QStringList>

// The send history as it is stored: a QDataStream string list (Qt 5, big-endian) in Base64.
QByteArray encodeCommandHistory(const QStringList &history);

// Reads what it can: a damaged or cut-off value gives the entries before the damage.
// The stored count is never trusted for allocation, so no value can exhaust memory.
QStringList decodeCommandHistory(const QByteArray &base64);
