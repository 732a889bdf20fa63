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

// An empty store in memory, which reaches no file. The caller owns it.
QSettings *memoryStore();

// A store in memory that starts with every value of `store`; what is set in it reaches no
// file until saveStore() writes it. The caller owns it.
QSettings *memoryCopy(const QSettings &store);

// Writes every value of `values` into the store that `store` opened, and returns why that
// failed, or an empty string. A store that is a file is written whole or not at all: the text
// goes into a new file beside it, each write and the final size are checked, and only then
// does it take the old file's place, which stays as it was on any failure. (QSettings puts
// its new file in place even when the disk took only part of the text.)
QString saveStore(QSettings *store, const QSettings &values);

// The INI text of `values` as QSettings writes it and reads it back.
QByteArray iniText(const QSettings &values);

// The file a store's values live in, also when the store reads a copy of it without the
// values it could not decode; empty for a store that is no file (the registry).
QString storeFileName(const QSettings &store);
