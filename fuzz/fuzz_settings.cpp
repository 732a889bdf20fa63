// A window started from whatever a settings file holds: it starts, shows values within
// their defaults and ranges, and what it saves at the close brings back the same window.
#include "mainwindow.h"
#include "macrosviewmodel.h"

#include "fuzzapp.h"
#include "shownstate.h"

#include <QComboBox>
#include <QFile>
#include <QRadioButton>
#include <QTableView>

namespace {

bool operator==(const ShownState &a, const ShownState &b)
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
    return a.hex == b.hex && a.ascii == b.ascii && a.bauds == b.bauds
        && a.currentBaud == b.currentBaud && a.timestamp == b.timestamp
        && a.sendItems == b.sendItems;
}

void print(const char *title, const ShownState &s)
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
    std::fprintf(stderr, "%s: hex %d ascii %d bauds [%s] current %d timestamp %d send [%s]\n"
                         "  macros [%s]\n",
                 title, s.hex, s.ascii, qPrintable(s.bauds.join(';')), s.currentBaud,
                 s.timestamp, qPrintable(s.sendItems.join(';')), qPrintable(macros.join(';')));
}

// The same file in all three stores, so that whichever one detection picks holds it.
void writeStores(const QString &dir, const QByteArray &contents)
{
    QDir().mkpath(dir + QStringLiteral("/config"));
    QDir::setCurrent(dir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir + "/config");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir + "/config");
    const QStringList names{QStringLiteral("/tarnwick.ini"),
                            QStringLiteral("/config/Tarnwick.ini"),
                            QStringLiteral("/config/Tarnwick.conf")};
    for (const QString &name : names) {
        QFile file(dir + name);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzApplication app;
    static int run = 0;
    static const QString startDir = QDir::currentPath();
    // A directory per input: INI files are cached by name and modification time.
    const QString dir = app.path() + QStringLiteral("/run%1").arg(run++);
    writeStores(dir, QByteArray(reinterpret_cast<const char *>(data), int(size)));

    ShownState first;
    {
        MainWindow window;
        window.show();
        first = shownState(window);
        FUZZ_CHECK(first.hex != first.ascii);
        FUZZ_CHECK(!first.bauds.isEmpty());
        FUZZ_CHECK(first.currentBaud >= 0 && first.currentBaud < first.bauds.size());
        FUZZ_CHECK(first.sendItems.size() <= int(size) / 4);
        FUZZ_CHECK(first.macros.size() <= int(size));
        for (const Macro_t &macro : first.macros) {
            FUZZ_CHECK(macro.interval >= 0);
            FUZZ_CHECK(!macro.active);
        }
        FUZZ_CHECK(window.width() > 0 && window.height() > 0);
        window.close();
    }
    {
        MainWindow window;
        const ShownState second = shownState(window);
        if (!(second == first)) {
            print("first start", first);
            print("second start", second);
        }
        FUZZ_CHECK(second == first);
        window.close();
    }
    QDir(dir).removeRecursively();
    QDir::setCurrent(startDir);
    return 0;
}
