#pragma once

#include <QKeySequence>
#include <QMetaType>
#include <QString>

// One macro: a named piece of text sent by key, button or repeat timer.
struct Macro_t
{
    QString name;
    QKeySequence keys;
    QString data;
    int interval = 0; // repeat period in milliseconds; 0 starts no timer
    bool active = false;
};

Q_DECLARE_METATYPE(Macro_t)
