#pragma once

#include "macro.h"

#include <QList>
#include <QStringList>

class QSettings;

// What all windows share in the store: the rates, the send history and the macros. Read from
// a store, a key that is absent or holds nothing of its type gives the value it is
// initialised with.
struct ProgramState
{
    QStringList bauds{QStringLiteral("9600")};
    QStringList commandHistory;
    QList<Macro_t> macros;
};

ProgramState readProgramState(QSettings &store);
void writeProgramState(QSettings *store, const ProgramState &state);
