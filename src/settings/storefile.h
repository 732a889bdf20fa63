#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

class QSettings;

// The text of an INI store without the lines whose value Qt would decode with QDataStream
// (@Variant and @DateTime). The program writes no such value, and a damaged one can claim
// two billion list items, which Qt's reader reserves before reading: the process dies with
// bad_alloc whichever key is read, and again at every start. Everything else stays as it is.
QByteArray withoutUnreadableValues(const QByteArray &ini);

// The file to open for the INI store at `path`: the store itself once such lines are gone
// from it, or, when it cannot be written, a copy without them that lives as long as the
// process. A store that is fine is neither copied nor touched.
QString readableStoreFile(const QString &path);

// The value of `key` converted to `type`, or `fallback` when the key is absent, its value
// does not convert (a list where a text belongs, a word where a number belongs) or is empty
// where no text belongs.
QVariant storedValue(const QSettings &store, const QString &key, int type,
                     const QVariant &fallback = QVariant());

// Why the store's file cannot be written, found by writing `size` bytes into a file beside
// it and throwing that away (QSettings only tells that it could not); empty when that works,
// and for a store that is no file (the registry).
QString writeError(const QSettings &store, qint64 size);
