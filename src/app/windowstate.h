#pragma once

#include "macro.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

class QSettings;

// What the main window keeps in the store from one run to the next. Read from a store, a
// key that is absent or holds nothing of its type gives the value it is initialised with.
struct WindowState
{
    QByteArray state;
    QByteArray geometry;
    bool hex = true;
    QStringList bauds{QStringLiteral("9600")};
    int currentBaud = 0; // as stored: it may lie outside the list
    bool timestamp = true;
    QString port = QStringLiteral("COM");
    QStringList commandHistory;
    QList<Macro_t> macros;
};

WindowState readWindowState(QSettings &store);
void writeWindowState(QSettings *store, const WindowState &state);
