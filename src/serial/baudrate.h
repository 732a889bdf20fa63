#pragma once

#include <QString>

// A rate is a positive whole number in plain digits: no sign, no separators, no spaces.
extern const QString baudRatePattern;

// The rate `text` names, or 0 when it names none (also past the largest int).
int baudRate(const QString &text);
