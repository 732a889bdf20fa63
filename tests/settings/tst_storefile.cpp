#include "storefile.h"

#include "testenv.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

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

private:
    QScopedPointer<TestEnvironment> env;
};

namespace {

// A string list that claims 2^31 - 1 items and holds none, as a hand edit or a broken disk
// leaves it; Qt reserves the items before it reads them.
const QByteArray hugeList = QByteArrayLiteral("@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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

void TestStoreFile::streamedValues_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("kept");

    const QByteArray head = "[General]\nport=ttyUSB0\n";
    const QByteArray tail = "timestamp=false\n";
    QTest::newRow("huge string list") << head + "bauds=" + hugeList + "\n" + tail << head + tail;
    QTest::newRow("in an array element")
        << "[macros]\n1\\name=" + hugeList + "\n1\\data=x\nsize=1\n"
        << QByteArray("[macros]\n1\\data=x\nsize=1\n");
    QTest::newRow("quoted") << head + "bauds=\"" + hugeList + "\"\n" + tail << head + tail;
    QTest::newRow("second item of a list") << head + "bauds=9600, " + hugeList + "\n" + tail
                                           << head + tail;
    QTest::newRow("letters escaped") << head + "bauds=\\x40Var\\151ant(\\0\\0\\0\\v\\xff)\n" + tail
                                     << head + tail;
    QTest::newRow("escape past 16 bits") << head + "bauds=\\x10040Variant(\\0)\n" + tail
                                         << head + tail;
    QTest::newRow("date and time") << head + "when=@DateTime(\\0\\0\\0\\x10)\n" + tail
                                   << head + tail;
    QTest::newRow("carried over a line break") << head + "bauds=@Vari\\\nant(\\0)\n" + tail
                                               << head + tail;
    QTest::newRow("before a comment") << head + "bauds=" + hugeList + ";note\n" + tail
                                      << head + ";note\n" + tail;
    QTest::newRow("no line feed at the end") << head + "bauds=" + hugeList << head;
    QTest::newRow("kept: byte array") << head + "state=@ByteArray(\\0\\x1)\n"
                                      << head + "state=@ByteArray(\\0\\x1)\n";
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

    const QString path = QStringLiteral("%1/%2.ini").arg(env->path(), QTest::currentDataTag());
    writeFile(path, kept);
    QSettings store(path, QSettings::IniFormat);
    const QStringList keys = store.allKeys();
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
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1000000000);
    {
        QFile file(sound);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    QCOMPARE(readableStoreFile(sound), sound);
    QCOMPARE(QFileInfo(sound).lastModified(), modified);

    const QString absent = env->path() + "/absent.ini";
    QCOMPARE(readableStoreFile(absent), absent);
    QVERIFY(!QFile::exists(absent));
}

void TestStoreFile::storedValue_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");

    const QVariant fallback(QStringLiteral("fallback"));
    QTest::newRow("text") << QByteArray("k=\"9600;115200\"") << int(QMetaType::QString)
                          << QVariant("9600;115200");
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
    QCOMPARE(::storedValue(store, "k", type, QStringLiteral("fallback")), value);
}

QTEST_GUILESS_MAIN(TestStoreFile)
#include "tst_storefile.moc"
