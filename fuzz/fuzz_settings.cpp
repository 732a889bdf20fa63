// Whatever a settings file holds: the window's state read from it stays within its defaults
// and ranges, and what the window saves at the close brings back the same state. The save
// writes the whole store; read back, it holds what a store written by QSettings itself holds.
//
// The window is not built for each input: it reads and writes its state through
// readWindowState() and writeWindowState(), and building it cost a hundred times as much.
#include "storefile.h"
#include "windowstate.h"

#include "fuzzapp.h"

#include <QFile>
#include <QScopedPointer>

namespace {

bool operator==(const WindowState &a, const WindowState &b)
{
    if (a.macros.size() != b.macros.size()) {
        return false;
    }
    for (int i = 0; i < a.macros.size(); ++i) {
        const Macro_t &x = a.macros.at(i);
        const Macro_t &y = b.macros.at(i);
        if (x.name != y.name || x.keys != y.keys || x.data != y.data || x.interval != y.interval) {
            return false;
        }
    }
    return a.state == b.state && a.geometry == b.geometry && a.hex == b.hex
        && a.bauds == b.bauds && a.currentBaud == b.currentBaud && a.timestamp == b.timestamp
        && a.port == b.port && a.commandHistory == b.commandHistory;
}

void print(const char *title, const WindowState &s)
{
    QStringList macros;
    for (const Macro_t &macro : s.macros) {
        macros << QStringLiteral("%1|%2 (%3 keys, first %4)|%5|%6")
                      .arg(macro.name, macro.keys.toString())
                      .arg(macro.keys.count())
                      .arg(macro.keys[0], 0, 16)
                      .arg(macro.data)
                      .arg(macro.interval);
    }
    std::fprintf(stderr, "%s: hex %d bauds [%s] current %d timestamp %d port %s send [%s]\n"
                         "  macros [%s]\n",
                 title, s.hex, qPrintable(s.bauds.join(';')), s.currentBaud, s.timestamp,
                 qPrintable(s.port), qPrintable(s.commandHistory.join(';')),
                 qPrintable(macros.join(';')));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzApplication app;
    static int run = 0;
    // Names of their own for each input: QSettings caches files by name and modification time.
    const QString prefix = app.path() + QStringLiteral("/run%1-").arg(run++);
    const QString stored = prefix + QStringLiteral("stored.ini");
    const QString saved = prefix + QStringLiteral("saved.ini");
    const QString savedByQt = prefix + QStringLiteral("qt.ini");
    {
        QFile file(stored);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    {
        // As the program opens a store: without the values Qt cannot decode.
        QSettings store(readableStoreFile(stored), QSettings::IniFormat);
        const WindowState first = readWindowState(store);
        FUZZ_CHECK(first.commandHistory.size() <= int(size) / 4);
        FUZZ_CHECK(first.macros.size() <= int(size));
        for (const Macro_t &macro : first.macros) {
            FUZZ_CHECK(macro.interval >= 0);
            FUZZ_CHECK(!macro.active);
        }

        // The window's state goes over what the store holds, and the whole is saved.
        QScopedPointer<QSettings> values(memoryCopy(store));
        writeWindowState(values.data(), first);
        {
            QSettings target(saved, QSettings::IniFormat);
            FUZZ_CHECK(saveStore(&target, *values).isEmpty());
        }
        QSettings back(saved, QSettings::IniFormat);
        const WindowState second = readWindowState(back);
        if (!(second == first)) {
            print("read", first);
            print("saved and read", second);
        }
        FUZZ_CHECK(second == first);

        {
            QSettings qt(savedByQt, QSettings::IniFormat);
            const QStringList keys = values->allKeys();
            for (const QString &key : keys) {
                qt.setValue(key, values->value(key));
            }
        }
        QSettings qtBack(savedByQt, QSettings::IniFormat);
        const QStringList keys = back.allKeys();
        if (keys != qtBack.allKeys()) {
            std::fprintf(stderr, "keys [%s]\nkeys as Qt saves them [%s]\n",
                         qPrintable(keys.join('|')), qPrintable(qtBack.allKeys().join('|')));
        }
        FUZZ_CHECK(keys == qtBack.allKeys());
        for (const QString &key : keys) {
            if (back.value(key) != qtBack.value(key)) {
                std::fprintf(stderr, "%s: %s, as Qt saves it %s\n", qPrintable(key),
                             qPrintable(back.value(key).toString()),
                             qPrintable(qtBack.value(key).toString()));
            }
            FUZZ_CHECK(back.value(key) == qtBack.value(key));
        }
    }
    for (const QString &file : {stored, saved, savedByQt}) {
        QFile::remove(file);
    }
    return 0;
}
