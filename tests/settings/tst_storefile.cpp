/*
 * Tests functions that work on the text of INI settings files: dropping values that Qt would
 * stream back into objects, reading a value with a type and a fallback, and saving a store as a
 * whole. For saving, memoryCopy() holds the values, iniText() turns them into bytes and
 * saveStore() puts them into the file. Files written by QSettings itself serve as the reference.
 * The folder is made once and not reset between tests, so each test uses file names of its own,
 * mostly built from the data tag.
 */
#include "storefile.h"

#include "testenv.h"

#include <QColor>
#include <QFile>
#include <QRect>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

class TestStoreFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void streamedValues_data();
    void streamedValues();
    void mendsTheFileInPlace();
    void storedValue_data();
    void storedValue();
    void textAsQtWritesIt_data();
    void textAsQtWritesIt();
    void saveWholeOrNothing_data();
    void saveWholeOrNothing();

private:
    QScopedPointer<TestEnvironment> env;
};

namespace {

// A string list that claims 2^31 - 1 items and holds none, as a hand edit or a broken disk
// leaves it; Qt reserves the items before it reads them.
const QByteArray hugeList = QByteArrayLiteral("@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)");

// A missing or unreadable file gives the same empty result as an empty one, so existence has to be
// checked separately.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces earlier contents; the bytes are on disk once the function returns, as the QFile closes
// itself.
void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

void TestStoreFile::initTestCase()
{
    env.reset(new TestEnvironment);
}

// "kept" is the exact text expected to remain. A damaged entry goes with its key and line feed,
// while its neighbours keep each byte.
void TestStoreFile::streamedValues_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("kept");

    const QByteArray head = "[General]\nport=ttyUSB0\n";
    const QByteArray tail = "timestamp=false\n";
    QTest::newRow("huge string list") << head + "bauds=" + hugeList + "\n" + tail << head + tail;
    // Just the one entry goes: "size" still says 1 and the element keeps its data.
    QTest::newRow("in an array element")
        << "[macros]\n1\\name=" + hugeList + "\n1\\data=x\nsize=1\n"
        << QByteArray("[macros]\n1\\data=x\nsize=1\n");
    QTest::newRow("quoted") << head + "bauds=\"" + hugeList + "\"\n" + tail << head + tail;
    // The whole key is dropped, including the sound 9600 before the damaged item.
    QTest::newRow("second item of a list") << head + "bauds=9600, " + hugeList + "\n" + tail
                                           << head + tail;
    // Escapes have to be resolved before the marker is looked for: \x40 is "@" and octal \151 is
    // "i", which makes "@Variant(".
    QTest::newRow("letters escaped") << head + "bauds=\\x40Var\\151ant(\\0\\0\\0\\v\\xff)\n" + tail
                                     << head + tail;
    // Cut to 16 bits, 0x10040 becomes 0x0040, which is "@" again.
    QTest::newRow("escape past 16 bits") << head + "bauds=\\x10040Variant(\\0)\n" + tail
                                         << head + tail;
    QTest::newRow("date and time") << head + "when=@DateTime(\\0\\0\\0\\x10)\n" + tail
                                   << head + tail;
    // A backslash at the end of a line joins it to the next, so the marker is split in the file
    // but whole when read.
    QTest::newRow("carried over a line break") << head + "bauds=@Vari\\\nant(\\0)\n" + tail
                                               << head + tail;
    // The value ends at the semicolon, and the comment after it stays on a line of its own.
    QTest::newRow("before a comment") << head + "bauds=" + hugeList + ";note\n" + tail
                                      << head + ";note\n" + tail;
    QTest::newRow("no line feed at the end") << head + "bauds=" + hugeList << head;
    QTest::newRow("kept: byte array") << head + "state=@ByteArray(\\0\\x1)\n"
                                      << head + "state=@ByteArray(\\0\\x1)\n";
    // A doubled at sign is how QSettings writes a text that begins with "@", so this is plain text
    // and no streamed value.
    QTest::newRow("kept: doubled at sign") << head + "name=@@Variant(x)\n"
                                           << head + "name=@@Variant(x)\n";
    QTest::newRow("kept: inside a text") << head + "name=a @Variant(x)\n"
                                         << head + "name=a @Variant(x)\n";
    QTest::newRow("kept: the name of a key") << QByteArray("@Variant(\\0)=1\n")
                                             << QByteArray("@Variant(\\0)=1\n");
    QTest::newRow("kept: a comment") << "; bauds=" + hugeList + "\n" << "; bauds=" + hugeList + "\n";
}

// What is left opens in QSettings (the original aborted the process with bad_alloc), with
// every other value as it was.
void TestStoreFile::streamedValues()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, kept);
    QCOMPARE(withoutUnreadableValues(ini), kept);

    // The name comes from the data tag, so QSettings meets a new file in each row.
    const QString path = QStringLiteral("%1/%2.ini").arg(env->path(), QTest::currentDataTag());
    writeFile(path, kept);
    QSettings store(path, QSettings::IniFormat);
    const QStringList keys = store.allKeys();
    // Some rows have no such key, so it is checked just where the remaining text contains it.
    if (kept.contains("port=ttyUSB0")) {
        QCOMPARE(store.value("port").toString(), QStringLiteral("ttyUSB0"));
    }
    QVERIFY(!keys.contains("bauds"));
}

// The damaged line goes from the file itself, so the next save does not meet it again; a
// file without one is left alone, down to its modification time.
void TestStoreFile::mendsTheFileInPlace()
{
    const QString damaged = env->path() + "/damaged.ini";
    writeFile(damaged, "[General]\nbauds=" + hugeList + "\nport=ttyS1\n");
    QCOMPARE(readableStoreFile(damaged), damaged);
    QCOMPARE(readFile(damaged), QByteArray("[General]\nport=ttyS1\n"));

    const QString sound = env->path() + "/sound.ini";
    writeFile(sound, "[General]\nport=ttyS1\n");
    // A fixed time in the past, so that any rewrite would show as a newer one.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1000000000);
    {
        QFile file(sound);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // setFileTime() needs an open file. The block closes it again before readableStoreFile()
        // looks at it.
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    QCOMPARE(readableStoreFile(sound), sound);
    QCOMPARE(QFileInfo(sound).lastModified(), modified);

    const QString absent = env->path() + "/absent.ini";
    QCOMPARE(readableStoreFile(absent), absent);
    // Asking for a missing file hands back its path and must not create it.
    QVERIFY(!QFile::exists(absent));
}

// "type" is the type asked for. The fallback is a text even where a number is asked for, so the
// rows also show that it comes back unconverted.
void TestStoreFile::storedValue_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");

    const QVariant fallback(QStringLiteral("fallback"));
    // Without the quotes the semicolon would start a comment and cut the text to 9600.
    QTest::newRow("text") << QByteArray("k=\"9600;115200\"") << int(QMetaType::QString)
                          << QVariant("9600;115200");
    // An unquoted comma makes QSettings return a list. That counts as the wrong type: neither the
    // first item nor a joined text is given.
    QTest::newRow("list where a text belongs")
        << QByteArray("k=9600, 115200") << int(QMetaType::QString) << fallback;
    QTest::newRow("number") << QByteArray("k=250") << int(QMetaType::Int) << QVariant(250);
    QTest::newRow("word where a number belongs")
        << QByteArray("k=abc") << int(QMetaType::Int) << fallback;
    QTest::newRow("absent") << QByteArray("other=1") << int(QMetaType::Int) << fallback;
    QTest::newRow("byte array as text") << QByteArray("k=@ByteArray(AAAA)")
                                        << int(QMetaType::QString) << QVariant("AAAA");
}

void TestStoreFile::storedValue()
{
    QFETCH(QByteArray, line);
    QFETCH(int, type);
    QFETCH(QVariant, value);
    const QString path = QStringLiteral("%1/value-%2.ini").arg(env->path(), QTest::currentDataTag());
    writeFile(path, "[General]\n" + line + "\n");
    QSettings store(path, QSettings::IniFormat);
    // The :: picks the function under test; the plain name would be this slot.
    QCOMPARE(::storedValue(store, "k", type, QStringLiteral("fallback")), value);
}

using Values = QList<QPair<QString, QVariant>>;
// Needed for the type to be a test data column. The alias keeps the comma of QPair out of the
// macro, which would take it as the start of a second argument.
Q_DECLARE_METATYPE(Values)

void TestStoreFile::textAsQtWritesIt_data()
{
    QTest::addColumn<Values>("values");
    const auto one = [](const char *key, const QVariant &value) {
        return Values{{QString::fromUtf8(key), value}};
    };
    QTest::newRow("plain text") << one("port", "ttyUSB0");
    QTest::newRow("empty text") << one("port", "");
    QTest::newRow("separators, quotes, backslash")
        << one("k", QStringLiteral("a;b,c=d \"q\" back\\slash"));
    QTest::newRow("spaces at the ends") << one("k", "  padded ");
    QTest::newRow("at sign first") << one("k", "@Variant(not one)");
    // The length is given because the text would otherwise end at the zero character.
    QTest::newRow("zero character") << one("k", QString::fromUtf8("a\0b", 3));
    // The literals are split because a C++ \x escape takes in all hex digits after it. The INI
    // text has the same trouble: an "F" right after \x1f would be read as part of the escape.
    QTest::newRow("control characters, digits after escapes")
        << one("k", QString::fromUtf8("\a\b\f\n\r\t\v\x01" "0\x1f" "F" "\x7f" "a"));
    QTest::newRow("beyond ASCII") << one("k", QString::fromUtf8("é€😀ÿ" "1"));
    QTest::newRow("bytes") << one("state", QByteArray("\0\x01\xff(a)\\", 8));
    // 1 << 40 does not fit into 32 bits, so the wide integer has to be written in full.
    QTest::newRow("number, truth, fraction")
        << Values{{"currentBaud", 3}, {"hex", true}, {"ratio", 0.25}, {"big", qint64(1) << 40}};
    QTest::newRow("text list") << one("k", QStringList{"a", "b c", "@x", " "});
    QTest::newRow("list of one") << one("k", QStringList{"alone"});
    QTest::newRow("empty list") << one("k", QStringList());
    QTest::newRow("mixed list") << one("k", QVariantList{1, "two", QByteArray("3")});
    QTest::newRow("geometry") << Values{{"r", QRect(1, -2, 30, 40)}, {"s", QSize(5, 6)},
                                        {"p", QPoint(-7, 8)}};
    QTest::newRow("streamed value") << one("color", QColor(Qt::red));
    QTest::newRow("keys to escape")
        << Values{{"with space", 1}, {QString::fromUtf8("ключ%"), 2}, {"a.b-c_d", 3}};
    // QSettings puts keys without a group, such as "location", under [General], so a group really
    // named General needs another spelling. "macros/10" is there because it sorts as text between
    // 1 and 2.
    QTest::newRow("groups")
        << Values{{"location", 1}, {"General/x", "group named General"},
                  {"macros/1/data", "d"}, {"macros/1/name", "n"}, {"macros/10/name", "m"},
                  {"macros/2/name", "o"}, {"macros/size", 10}, {"txeol", "crlf"}};
}

// The file reads back as QSettings reads its own files: it is what QSettings writes, byte
// for byte.
void TestStoreFile::textAsQtWritesIt()
{
    QFETCH(Values, values);
    const QString path = env->path() + QStringLiteral("/qt-%1.ini").arg(QTest::currentDataTag());
    // QSettings would merge the new values into a file already there.
    QFile::remove(path);
    {
        // The block destroys the object, which writes the reference file before it is read.
        QSettings qt(path, QSettings::IniFormat);
        for (const auto &value : values) {
            qt.setValue(value.first, value.second);
        }
    }
    // Gives memoryCopy() a store without values. Nothing may ever write this path, as
    // mendsTheFileInPlace() also expects it to be absent.
    QSettings empty(env->path() + QStringLiteral("/absent.ini"), QSettings::IniFormat);
    QScopedPointer<QSettings> copy(memoryCopy(empty));
    for (const auto &value : values) {
        copy->setValue(value.first, value.second);
    }
    QCOMPARE(iniText(*copy), readFile(path));

    // A copy of what QSettings read comes out the same again.
    QSettings read(path, QSettings::IniFormat);
    QScopedPointer<QSettings> again(memoryCopy(read));
    QCOMPARE(iniText(*again), readFile(path));
}

// The limit is in bytes, and -1 leaves it alone. The new text holds 20000 characters of history,
// so 5000 stops the write after a good part of it. The reason is the system's message for a write
// beyond the limit.
void TestStoreFile::saveWholeOrNothing_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("reason");
    QTest::newRow("room for all") << qint64(-1) << QString();
    QTest::newRow("room for none") << qint64(0) << "File too large";
    QTest::newRow("room for part") << qint64(5000) << "File too large";
}

// The file is replaced only by a whole new one; a write that fails part of the way leaves
// the old one as it was and nothing beside it. The size limit of the process fails writes
// as a full disk does.
void TestStoreFile::saveWholeOrNothing()
{
    QFETCH(qint64, limit);
    QFETCH(QString, reason);
    // Each row has a folder to itself, so the listing later shows any temporary file left behind.
    const QString folder = env->path() + QStringLiteral("/whole-") + QTest::currentDataTag();
    const QString path = folder + QStringLiteral("/store.ini");
    QVERIFY(QDir().mkpath(folder));
    {
        QSettings old(path, QSettings::IniFormat);
        old.setValue("kept", "old");
        old.setValue("history", QString(4000, QLatin1Char('o')));
    }
    const QByteArray before = readFile(path);

    QScopedPointer<QSettings> store(new QSettings(path, QSettings::IniFormat));
    QScopedPointer<QSettings> values(memoryCopy(*store));
    values->setValue("history", QString(20000, QLatin1Char('n')));
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    if (limit >= 0) {
        // By default this signal ends the process. When it is ignored, the write fails with an
        // error that saveStore() can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Just the soft limit is lowered; the hard one stays, so the old value can be set again
        // without special rights.
        small.rlim_cur = rlim_t(limit);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    const QString error = saveStore(store.data(), *values);
    // Put back before any check, because a failing QCOMPARE leaves the function at once and the
    // limit would then hit the writes of later tests.
    setrlimit(RLIMIT_FSIZE, &saved);

    QCOMPARE(error, reason);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"store.ini"});
    if (!reason.isEmpty()) {
        QCOMPARE(readFile(path), before);
        return;
    }
    QCOMPARE(readFile(path), iniText(*values));
    QSettings read(path, QSettings::IniFormat);
    // Never set in this test after the first save, so it came through memoryCopy() into the new
    // file.
    QCOMPARE(read.value("kept").toString(), QStringLiteral("old"));
    QCOMPARE(read.value("history").toString().size(), 20000);
}

// A QCoreApplication is enough here, as no test opens a window.
QTEST_GUILESS_MAIN(TestStoreFile)
#include "tst_storefile.moc"
