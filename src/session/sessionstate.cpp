/*
 * Turns stored settings into a SessionState and back; the rate is looked up by index in a shared
 * list, which is read here but not written.
 */
#include "sessionstate.h"

#include "storefile.h"

#include <QSettings>

SessionState readSessionState(const QSettings &store)
{
    SessionState s;
    s.hex = storedValue(store, QStringLiteral("hex"), QMetaType::Bool, s.hex).toBool();
    s.currentBaud = storedValue(store, QStringLiteral("currentBaud"), QMetaType::Int).toInt();
    const QStringList bauds =
        storedValue(store, QStringLiteral("bauds"), QMetaType::QString, s.baud)
            .toString()
            .split(QLatin1Char(';'));
    // With "9600;19200" stored, index 1 gives 19200. value() returns an empty string for a
    // negative index or one past the end, where at() would assert.
    s.baud = bauds.value(s.currentBaud);
    s.timestamp =
        storedValue(store, QStringLiteral("timestamp"), QMetaType::Bool, s.timestamp).toBool();
    s.port = storedValue(store, QStringLiteral("port"), QMetaType::QString, s.port).toString();
    return s;
}

void writeSessionState(QSettings *store, const SessionState &s)
{
    store->setValue(QStringLiteral("hex"), s.hex);
    store->setValue(QStringLiteral("currentBaud"), s.currentBaud);
    store->setValue(QStringLiteral("timestamp"), s.timestamp);
    store->setValue(QStringLiteral("port"), s.port);
}
