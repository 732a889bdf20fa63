#pragma once

#include <QByteArray>

#include <initializer_list>

// Bytes written as numbers, for protocols where most of them are not text.
inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values) {
        out.append(char(value));
    }
    return out;
}
