#pragma once

#include "macro.h"

#include <QList>

class QSettings;

// The macros as the array "macros" of a settings store; keys are kept in portable text.
QList<Macro_t> readMacros(QSettings &store);
void writeMacros(QSettings *store, const QList<Macro_t> &macros);
