// The store-reading functions on whatever a store file holds, without a window: the file
// opens, every value reads within its range, and what is saved from it reads back the same.
#include "settings.h"
#include "storefile.h"
#include "windowstate.h"

#include "fuzzapp.h"

#include <QFile>
#include <QSettings>

namespace {

bool sameMacros(const QList<Macro_t> &a, const QList<Macro_t> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (int i = 0; i < a.size(); ++i) {
        const Macro_t &x = a.at(i);
        const Macro_t &y = b.at(i);
        if (x.name != y.name || x.keys != y.keys || x.data != y.data || x.interval != y.interval) {
            return false;
        }
    }
    return true;
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly));
    FUZZ_CHECK(file.write(contents) == contents.size());
}

bool operator==(const WindowState &a, const WindowState &b)
{
    return a.state == b.state && a.geometry == b.geometry && a.hex == b.hex
        && a.timestamp == b.timestamp && a.bauds == b.bauds && a.currentBaud == b.currentBaud
        && a.port == b.port && a.commandHistory == b.commandHistory
        && sameMacros(a.macros, b.macros);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzApplication app;
    static int run = 0;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));

    const QByteArray kept = withoutUnreadableValues(input);
    FUZZ_CHECK(kept.size() <= input.size());
    FUZZ_CHECK(withoutUnreadableValues(kept) == kept);

    // A file of its own per input: QSettings caches a file by its name, size and time.
    const QString path = app.path() + QStringLiteral("/store%1.ini").arg(run++);
    writeFile(path, input);
    FUZZ_CHECK(readableStoreFile(path) == path);
    WindowState first;
    {
        QSettings store(path, QSettings::IniFormat);
        first = readWindowState(store);
        const Appearance appearance = readAppearance(store);
        FUZZ_CHECK(!appearance.family.isEmpty());
        FUZZ_CHECK(appearance.textColor.isValid() && appearance.backColor.isValid());
        FUZZ_CHECK(!first.bauds.isEmpty());
        FUZZ_CHECK(first.commandHistory.size() <= int(size) / 4);
        FUZZ_CHECK(first.macros.size() <= int(size) / 2);
        for (const Macro_t &macro : first.macros) {
            FUZZ_CHECK(macro.interval >= 0);
            FUZZ_CHECK(!macro.active);
        }
    }
    {
        // Saved, it reads back the same. Under a file, where no folder can be made, the values
        // stay in memory: writing them out would take most of the time of an input.
        static const QString blocked = [] {
            const QString file = app.path() + QStringLiteral("/blocked");
            writeFile(file, QByteArray());
            return file;
        }();
        QSettings saved(blocked + QStringLiteral("/saved.ini"), QSettings::IniFormat);
        writeWindowState(&saved, first);
        FUZZ_CHECK(readWindowState(saved) == first);
    }
    QFile::remove(path);

    // A damaged store, once saved, is a store that reads back as it was saved.
    if (kept.size() != input.size()) {
        {
            QSettings saved(path, QSettings::IniFormat);
            writeWindowState(&saved, first);
        }
        FUZZ_CHECK(readableStoreFile(path) == path);
        QSettings saved(path, QSettings::IniFormat);
        FUZZ_CHECK(readWindowState(saved) == first);
        QFile::remove(path);
    }
    return 0;
}
