#pragma once

#include <QString>

class QSettings;

// What a window keeps in the store for its session: the display mode, the rate, the
// timestamps and the port. Read from a store, a key that is absent or holds nothing of its
// type gives the value it is initialised with.
struct SessionState
{
    bool hex = true;
    // As stored, an index into the shared list of rates: it may lie outside the list.
    int currentBaud = 0;
    // The rate that the index named in the list stored with it; empty when it named none.
    QString baud = QStringLiteral("9600");
    bool timestamp = true;
    QString port = QStringLiteral("COM");
};

SessionState readSessionState(const QSettings &store);
// Writes all but `baud`, which the shared list of rates holds.
void writeSessionState(QSettings *store, const SessionState &state);
