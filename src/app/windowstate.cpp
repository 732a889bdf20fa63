/*
 * Stores a main window's two byte arrays under the keys "state" and "geometry"; reader and writer
 * must agree on these names, or the saved layout is lost.
 */
#include "windowstate.h"

#include "storefile.h"

#include <QSettings>

WindowState readWindowState(const QSettings &store)
{
    WindowState s;
    s.state = storedValue(store, QStringLiteral("state"), QMetaType::QByteArray).toByteArray();
    s.geometry =
        storedValue(store, QStringLiteral("geometry"), QMetaType::QByteArray).toByteArray();
    return s;
}

void writeWindowState(QSettings *store, const WindowState &s)
{
    store->setValue(QStringLiteral("state"), s.state);
    store->setValue(QStringLiteral("geometry"), s.geometry);
}
