#include "windowstate.h"

#include "commandhistory.h"
#include "macrostore.h"
#include "storefile.h"

#include <QSettings>

WindowState readWindowState(QSettings &store)
{
    WindowState s;
    s.state = storedValue(store, QStringLiteral("state"), QMetaType::QByteArray).toByteArray();
    s.geometry =
        storedValue(store, QStringLiteral("geometry"), QMetaType::QByteArray).toByteArray();
    s.hex = storedValue(store, QStringLiteral("hex"), QMetaType::Bool, s.hex).toBool();
    s.bauds = storedValue(store, QStringLiteral("bauds"), QMetaType::QString, s.bauds.first())
                  .toString()
                  .split(QLatin1Char(';'));
    s.currentBaud = storedValue(store, QStringLiteral("currentBaud"), QMetaType::Int).toInt();
    s.timestamp =
        storedValue(store, QStringLiteral("timestamp"), QMetaType::Bool, s.timestamp).toBool();
    s.port = storedValue(store, QStringLiteral("port"), QMetaType::QString, s.port).toString();
    s.commandHistory = decodeCommandHistory(
        storedValue(store, QStringLiteral("commandhistory"), QMetaType::QString).toString().toUtf8());
    s.macros = readMacros(store);
    return s;
}

void writeWindowState(QSettings *store, const WindowState &s)
{
    store->setValue(QStringLiteral("state"), s.state);
    store->setValue(QStringLiteral("geometry"), s.geometry);
    store->setValue(QStringLiteral("hex"), s.hex);
    store->setValue(QStringLiteral("bauds"), s.bauds.join(QLatin1Char(';')));
    store->setValue(QStringLiteral("currentBaud"), s.currentBaud);
    store->setValue(QStringLiteral("timestamp"), s.timestamp);
    store->setValue(QStringLiteral("port"), s.port);
    store->setValue(QStringLiteral("commandhistory"), encodeCommandHistory(s.commandHistory));
    writeMacros(store, s.macros);
}
