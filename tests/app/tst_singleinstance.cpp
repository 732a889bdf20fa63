#include "locallistener.h"
#include "singleinstance.h"

#include <QDirIterator>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// The socket that makes a later start hand its command line to the program that runs: where
// it lives, and that nobody else's files and no crowd of peers can keep a start from it.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void folder_data();
    void folder();
    void idlePeersMakeRoom();
    void outOfFileDescriptors();

private:
    QScopedPointer<QTemporaryDir> dir;
};

namespace {

const QString key = QStringLiteral("/store/Tarnwick.conf");

QString ownFolder(const QString &temp)
{
    return temp + QStringLiteral("/tarnwick-") + QString::number(::geteuid());
}

// What `running` was handed by a later start with `arguments`; nothing when the later start
// did not hand over. The later start runs on a thread of its own while this one's event
// loop serves the running program, as another process would.
QStringList handOver(SingleInstance &running, const QStringList &arguments)
{
    QStringList handed;
    running.handler = [&handed](const QStringList &given) {
        handed = given;
        return QString();
    };
    std::atomic<bool> done{false};
    SingleInstance::Outcome outcome = SingleInstance::Alone;
    std::thread later([&] {
        SingleInstance instance(key);
        QString why;
        outcome = instance.start(arguments, &why);
        done = true;
    });
    const bool ended = QTest::qWaitFor([&] { return done.load(); }, 60000);
    later.join();
    running.handler = nullptr;
    return ended && outcome == SingleInstance::HandedOver ? handed : QStringList();
}

// Peers in a process of their own, so that their descriptors are not this process's: each
// connect() opens one more connection, held until the object goes.
class Peers
{
public:
    explicit Peers(const QString &path)
    {
        if (::pipe(ask) != 0 || ::pipe(told) != 0) {
            return;
        }
        const QByteArray file = QFile::encodeName(path);
        child = ::fork();
        if (child == 0) {
            ::close(ask[1]);
            ::close(told[0]);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, file.constData(), size_t(file.size()));
            char order = 0;
            while (::read(ask[0], &order, 1) == 1) {
                const int peer = ::socket(AF_UNIX, SOCK_STREAM, 0);
                const bool ok = peer >= 0
                    && ::connect(peer, reinterpret_cast<sockaddr *>(&address), sizeof address)
                        == 0;
                const char answer = ok ? 'y' : 'n';
                (void)!::write(told[1], &answer, 1);
            }
            ::_exit(0);
        }
        ::close(ask[0]);
        ::close(told[1]);
    }

    ~Peers()
    {
        ::close(ask[1]);
        ::close(told[0]);
        if (child > 0) {
            ::waitpid(child, nullptr, 0);
        }
    }

    bool connect()
    {
        char answer = 0;
        return ::write(ask[1], "c", 1) == 1 && ::read(told[0], &answer, 1) == 1 && answer == 'y';
    }

private:
    int ask[2] = {-1, -1};
    int told[2] = {-1, -1};
    pid_t child = -1;
};

// The lowest descriptor number free now: a limit there leaves no room for another.
int lowestFree()
{
    const int spare = ::dup(0);
    ::close(spare);
    return spare;
}

bool setDescriptorLimit(rlim_t limit)
{
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    now.rlim_cur = limit;
    return ::setrlimit(RLIMIT_NOFILE, &now) == 0;
}

} // namespace

void TestSingleInstance::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    qputenv("TMPDIR", QFile::encodeName(dir->path()));
    qunsetenv("XDG_RUNTIME_DIR");
}

void TestSingleInstance::cleanup()
{
    // What a row gave to another user must go with the folder.
    QDirIterator planted(dir->path(), QDir::AllEntries | QDir::Hidden | QDir::System
                                          | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (planted.hasNext()) {
        (void)::lchown(QFile::encodeName(planted.next()).constData(), ::geteuid(), ::getegid());
    }
    dir.reset();
}

void TestSingleInstance::folder_data()
{
    QTest::addColumn<QString>("planted"); // what lies in the temporary folder beforehand
    QTest::addColumn<bool>("listens");
    QTest::addColumn<QString>("why");     // on standard error when it runs alone

    QTest::addRow("nothing") << "" << true << "";
    // Where the lock file of every start used to be: it made each start wait 25 s.
    QTest::addRow("another user's lock file") << "foreign lock" << true << "";
    QTest::addRow("another user's runtime folder") << "foreign runtime" << true << "";
    QTest::addRow("own folder others may write to") << "open folder" << true << "";
    QTest::addRow("another user's folder") << "foreign folder" << false
                                           << "belongs to another user";
    QTest::addRow("a link") << "link" << false << "is a link";
    QTest::addRow("a file") << "file" << false << "is not a folder";
}

// With no runtime folder of the user's own, the socket goes into a folder of the program's
// own in the temporary folder, whose name anyone can guess: what another user put there is
// never waited on or used; the start runs alone at once and says why.
void TestSingleInstance::folder()
{
    QFETCH(QString, planted);
    QFETCH(bool, listens);
    QFETCH(QString, why);

    const QString temp = dir->path();
    const QString own = ownFolder(temp);
    const QByteArray ownFile = QFile::encodeName(own);
    const bool foreign = planted.startsWith(QLatin1String("foreign"));
    if (foreign && ::geteuid() != 0) {
        QSKIP("only root can give a file to another user");
    }
    if (planted == QLatin1String("foreign lock")) {
        // The old name, beside the socket's old place in the temporary folder.
        const QString old = QFileInfo(SingleInstance(key).serverName()).fileName();
        QFile lock(temp + QLatin1Char('/') + old + QStringLiteral(".lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("1\ntarnwick\nelsewhere\n");
        lock.close();
        QCOMPARE(::chown(QFile::encodeName(lock.fileName()).constData(), 65534, 65534), 0);
    } else if (planted == QLatin1String("foreign runtime")) {
        const QString runtime = temp + QStringLiteral("/runtime");
        QVERIFY(QDir().mkdir(runtime));
        QCOMPARE(::chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    } else if (planted == QLatin1String("open folder")) {
        QCOMPARE(::mkdir(ownFile.constData(), 0777), 0);
        QCOMPARE(::chmod(ownFile.constData(), 0777), 0);
    } else if (planted == QLatin1String("foreign folder")) {
        QCOMPARE(::mkdir(ownFile.constData(), 0777), 0);
        QCOMPARE(::chmod(ownFile.constData(), 0777), 0);
        QCOMPARE(::chown(ownFile.constData(), 65534, 65534), 0);
    } else if (planted == QLatin1String("link")) {
        QVERIFY(QDir().mkdir(temp + QStringLiteral("/elsewhere")));
        QCOMPARE(::symlink("elsewhere", ownFile.constData()), 0);
    } else if (planted == QLatin1String("file")) {
        QFile file(own);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    SingleInstance instance(key);
    QString said;
    const SingleInstance::Outcome outcome = instance.start({QStringLiteral("tarnwick")}, &said);
    QCOMPARE(outcome, listens ? SingleInstance::Listening : SingleInstance::Alone);
    QVERIFY2(said.contains(why), qPrintable(said));
    if (!listens) {
        QVERIFY2(said.contains(own), qPrintable(said));
        return;
    }
    QCOMPARE(QFileInfo(instance.serverName()).path(), own);
    struct stat info;
    QCOMPARE(::lstat(ownFile.constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(info.st_uid, ::geteuid());
    QCOMPARE(info.st_mode & 0777, mode_t(0700));

    // A later start finds it there.
    QCOMPARE(handOver(instance, {QStringLiteral("tarnwick"), QStringLiteral("/dev/ttyS0")}),
             QStringList({"tarnwick", "/dev/ttyS0"}));
}

// Peers that connect and say nothing (each holds a file descriptor of the program) are let
// go, the one heard from longest ago first, so that a start always gets in.
void TestSingleInstance::idlePeersMakeRoom()
{
    SingleInstance instance(key);
    QString why;
    QCOMPARE(instance.start({QStringLiteral("tarnwick")}, &why), SingleInstance::Listening);
    const int crowd = SingleInstance::connectionLimit + 8;
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < crowd; ++i) {
        idle.emplace_back(new QLocalSocket);
        idle.back()->connectToServer(instance.serverName());
        QVERIFY(idle.back()->waitForConnected(10000));
        // One at a time, so that the order they were heard in is the order they came.
        QTRY_COMPARE(instance.findChildren<QLocalSocket *>().size(),
                     qMin(i + 1, int(SingleInstance::connectionLimit)));
    }
    for (int i = 0; i < crowd; ++i) {
        const bool dropped = i < crowd - SingleInstance::connectionLimit;
        QTRY_COMPARE(idle[size_t(i)]->state() == QLocalSocket::UnconnectedState, dropped);
    }

    QCOMPARE(handOver(instance, {QStringLiteral("tarnwick")}), QStringList({"tarnwick"}));
    QVERIFY(instance.findChildren<QLocalSocket *>().size() <= SingleInstance::connectionLimit);
}

// Out of file descriptors, the program goes on listening: a newcomer takes the place of the
// peer idle longest, or waits until there is room. (Qt's own server closed itself for good.)
void TestSingleInstance::outOfFileDescriptors()
{
    SingleInstance instance(key);
    QString why;
    QCOMPARE(instance.start({QStringLiteral("tarnwick")}, &why), SingleInstance::Listening);
    auto *listener = instance.findChild<LocalListener *>();
    QVERIFY(listener);
    // Counted without a QSignalSpy: the sanitizers check its calls with a pipe, for which
    // there is no descriptor left while the limit is low.
    int accepted = 0;
    int exhausted = 0;
    connect(listener, &LocalListener::connected, this, [&accepted] { ++accepted; });
    connect(listener, &LocalListener::exhausted, this, [&exhausted] { ++exhausted; });
    Peers peers(instance.serverName());
    rlimit before{};
    ::getrlimit(RLIMIT_NOFILE, &before);

    // Nothing to let go: the newcomer waits in the queue until there is room.
    QVERIFY(setDescriptorLimit(rlim_t(lowestFree())));
    QVERIFY(peers.connect());
    QTRY_VERIFY(exhausted >= 1);
    QCOMPARE(accepted, 0);
    QVERIFY(setDescriptorLimit(before.rlim_cur));
    QTRY_COMPARE_WITH_TIMEOUT(accepted, 1, 10000);

    // Idle peers: the oldest makes room for the newcomer.
    QVERIFY(peers.connect());
    QVERIFY(peers.connect());
    QTRY_COMPARE(accepted, 3);
    const QList<QLocalSocket *> held = instance.findChildren<QLocalSocket *>();
    QCOMPARE(held.size(), 3);
    const QPointer<QLocalSocket> oldest = held.first();
    const QPointer<QLocalSocket> newer = held.last();
    QVERIFY(setDescriptorLimit(rlim_t(lowestFree())));
    const int exhaustedBefore = exhausted;
    QVERIFY(peers.connect());
    QTRY_COMPARE(accepted, 4);
    QVERIFY(exhausted > exhaustedBefore);
    QCOMPARE(instance.findChildren<QLocalSocket *>().size(), 3);
    QVERIFY(oldest.isNull());
    QVERIFY(!newer.isNull());
    QVERIFY(setDescriptorLimit(before.rlim_cur));

    QCOMPARE(handOver(instance, {QStringLiteral("tarnwick")}), QStringList({"tarnwick"}));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
