/*
 * Converts the lists that all windows share to store keys and back; a format changed in one
 * function must change in the other.
 */
#include "programstate.h"

#include "commandhistory.h"
#include "macrostore.h"
#include "storefile.h"

#include <QSettings>

ProgramState readProgramState(QSettings &store)
{
    ProgramState s;
    // "9600;115200" gives two entries and a text without a semicolon gives one, so the list is
    // never empty.
    s.bauds = storedValue(store, QStringLiteral("bauds"), QMetaType::QString, s.bauds.first())
                  .toString()
                  .split(QLatin1Char(';'));
    s.commandHistory = decodeCommandHistory(
        storedValue(store, QStringLiteral("commandhistory"), QMetaType::QString)
            .toString()
            .toUtf8());
    s.macros = readMacros(store);
    return s;
}

void writeProgramState(QSettings *store, const ProgramState &s)
{
    store->setValue(QStringLiteral("bauds"), s.bauds.join(QLatin1Char(';')));
    store->setValue(QStringLiteral("commandhistory"), encodeCommandHistory(s.commandHistory));
    writeMacros(store, s.macros);
}
