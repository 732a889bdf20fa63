#pragma once

#include <QByteArray>

class QSettings;

// What a main window keeps in the store for itself: where it stood and how its docks lay.
struct WindowState
{
    QByteArray state;
    QByteArray geometry;
};

WindowState readWindowState(const QSettings &store);
void writeWindowState(QSettings *store, const WindowState &state);
