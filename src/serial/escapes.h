#pragma once

#include <QByteArray>

// Turns typed text into the bytes to send: \n, \r and \t become line feed, carriage return
// and tab; hexadecimal digits between dollar signs ($0d0a$) become the bytes they spell.
QByteArray expandEscapes(QByteArray data);
