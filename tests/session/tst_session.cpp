#include "program.h"
#include "session.h"

#include "fulllistener.h"
#include "ptydevice.h"
#include "ser2netserver.h"
#include "testenv.h"

#include <QSignalSpy>
#include <QtTest>

// A session on its own, with no window: against a pseudo-terminal that plays the device, and
// against a real ser2net serving one over RFC 2217 and raw TCP.
class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void reopensWhenDeviceReturns_data();
    void reopensWhenDeviceReturns();
    void refusesPortHeldByAnother_data();
    void refusesPortHeldByAnother();
    void sendFailures_data();
    void sendFailures();
    void captureAcrossClose_data();
    void captureAcrossClose();

private:
    QScopedPointer<TestEnvironment> env;
};

namespace {

// A session with what it said, paragraph by paragraph as a view would show it, without the
// empty ones after the messages.
struct Watched
{
    Watched()
    {
        session.chooseBaudRate(115200);
        QObject::connect(&session, &Session::message, &session, [this](const QString &text) {
            for (const QString &line : text.split(QLatin1Char('\n'))) {
                if (!line.isEmpty()) {
                    said << line;
                }
            }
        });
    }

    QStringList saidFrom(int first) const { return said.mid(first); }

    Session session;
    QStringList said;
};

// What a device on the far side of a session does: a pseudo-terminal behind a link that is
// pulled and plugged in again, or one that a ser2net serves, which is killed and started again.
class FarSide
{
public:
    enum Kind { Local, Rfc2217, RawTcp };

    explicit FarSide(Kind kind)
        : kind(kind)
    {
        if (kind != Local) {
            server.reset(new Ser2netServer(device.path(), kind == Rfc2217 ? Ser2netServer::Rfc2217
                                                                          : Ser2netServer::Raw));
        }
    }

    bool start() { return !server || server->start(); }
    QString path() const { return server ? server->address() : board.link; }
    PtyDevice &end() { return server ? device : *board.device; }

    void goAway()
    {
        if (server) {
            server->kill();
        } else {
            board.unplug();
        }
    }

    bool comeBack()
    {
        if (server) {
            return server->start();
        }
        board.plug();
        return true;
    }

    // What the session says when the far side went.
    QString goneReason() const
    {
        return server ? QStringLiteral("Connection closed by the server") : disconnectedMessage();
    }

private:
    Kind kind;
    PtyDevice device;
    Board board;
    QScopedPointer<Ser2netServer> server;
};

} // namespace

void TestSession::initTestCase()
{
    env.reset(new TestEnvironment);
}

void TestSession::init()
{
    env->reset();
}

void TestSession::reopensWhenDeviceReturns_data()
{
    QTest::addColumn<int>("kind");
    QTest::addRow("pseudo-terminal behind a link") << int(FarSide::Local);
    QTest::addRow("RFC 2217 through ser2net") << int(FarSide::Rfc2217);
    QTest::addRow("raw TCP through ser2net") << int(FarSide::RawTcp);
}

// The device goes away: the session closes, says why, and waits; the device comes back and
// the session opens it again by itself, reads from it and sends to it.
void TestSession::reopensWhenDeviceReturns()
{
    QFETCH(int, kind);

    FarSide far{FarSide::Kind(kind)};
    QVERIFY(far.start());
    Watched w;
    Session &session = w.session;
    session.readOnArrival();
    QSignalSpy opened(&session, &Session::opened);
    QSignalSpy vanished(&session, &Session::vanished);
    QSignalSpy reconnected(&session, &Session::reconnected);
    QSignalSpy closed(&session, &Session::closed);
    QSignalSpy received(&session, &Session::received);
    session.open(far.path());
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 10000);
    // A server takes a while to answer: the session says at once whom it is reaching.
    const QString server = far.path().section(QStringLiteral("://"), 1);
    QCOMPARE(w.said, kind == FarSide::Local
                         ? QStringList{"Port open ok"}
                         : QStringList({"Connecting to " + server + "…", "Port open ok"}));

    const int before = w.said.size();
    far.goAway();
    QTRY_COMPARE_WITH_TIMEOUT(vanished.count(), 1, 10000);
    QCOMPARE(vanished.first().first().toBool(), true);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!session.isOpen());
    QVERIFY(session.isWaiting());
    QCOMPARE(w.saidFrom(before),
             QStringList({far.goneReason(), "Port closed", "Waiting for " + far.path() + "…"}));

    QVERIFY(far.comeBack());
    QTRY_COMPARE_WITH_TIMEOUT(reconnected.count(), 1, 20000);
    QCOMPARE(opened.count(), 2);
    QVERIFY(session.isOpen());
    QVERIFY(!session.isWaiting());
    QCOMPARE(w.said.last(), QStringLiteral("Port open ok"));

    QVERIFY(far.end().write("back\n"));
    QTRY_VERIFY_WITH_TIMEOUT(received.count() > 0
                                 && received.last().first().toByteArray().endsWith("back\n"),
                             10000);
    QVERIFY(session.transmit(QStringLiteral("out"), Session::Line));
    QCOMPARE(far.end().readAtLeast(3, 10000), QByteArray("out"));
}

void TestSession::refusesPortHeldByAnother_data()
{
    QTest::addColumn<QString>("held");  // the name the first session opened
    QTest::addColumn<QString>("asked"); // the name the second one tries

    const QString device = QStringLiteral("%device");
    const QString link = QStringLiteral("%link");
    const QString silent = QStringLiteral("%silent");
    QTest::addRow("the same path") << device << device;
    QTest::addRow("a link to it") << link << device;
    QTest::addRow("its bare name") << device << "%bare";
    // A network port counts while it is still connecting.
    QTest::addRow("a server still connecting") << "tcp://" + silent << "rfc2217://" + silent;
}

// Two sessions reading one line would each get a share of its bytes: a port that one session
// holds, under whatever name, does not open in another; once let go, it does.
void TestSession::refusesPortHeldByAnother()
{
    QFETCH(QString, held);
    QFETCH(QString, asked);

    Board board;
    FullListener silent;
    QVERIFY(silent.isValid());
    const QString device = board.device->path();
    const QString server = silent.address().mid(int(strlen("tcp://")));
    for (QString *name : {&held, &asked}) {
        name->replace(QStringLiteral("%device"), device)
            .replace(QStringLiteral("%link"), board.link)
            .replace(QStringLiteral("%bare"), device.mid(int(strlen("/dev/"))))
            .replace(QStringLiteral("%silent"), server);
    }
    Watched holder;
    Watched other;
    Program::instance()->addSession(&holder.session);
    Program::instance()->addSession(&other.session);

    holder.session.open(held);
    QVERIFY(holder.session.isOpen() || holder.session.isOpening());
    other.session.open(asked);
    QCOMPARE(other.said, QStringList({"Port open fail", asked + " is open in another session"}));
    QVERIFY(!other.session.isOpen() && !other.session.isOpening());
    QVERIFY(holder.session.isOpen() || holder.session.isOpening());

    if (holder.session.isOpening()) {
        holder.session.cancelOpening();
    } else {
        holder.session.close();
    }
    other.session.open(asked);
    QVERIFY(other.session.isOpen() || other.session.isOpening());
}

void TestSession::sendFailures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind"); // a Session::Send, or -1 for a raw write
    QTest::addColumn<int>("times");
    QTest::addColumn<QString>("busy");
    QTest::addColumn<QByteArray>("ending");
    QTest::addColumn<QStringList>("said");

    const QString closed = QStringLiteral("Port not open");
    QTest::addRow("lines, each told") << "hi" << int(Session::Line) << 2 << "" << QByteArray()
                                      << QStringList{closed, closed};
    QTest::addRow("macros, each told") << "hi" << int(Session::Macro) << 2 << "" << QByteArray()
                                       << QStringList{closed, closed};
    QTest::addRow("repeats, counted") << "hi" << int(Session::Repeat) << 3 << "" << QByteArray()
                                      << QStringList{closed, "2 more repeated sends failed"};
    QTest::addRow("raw write") << "hi" << -1 << 1 << "" << QByteArray() << QStringList{closed};
    QTest::addRow("empty line, no ending") << "" << int(Session::Line) << 1 << "" << QByteArray()
                                           << QStringList();
    QTest::addRow("empty line with an ending")
        << "" << int(Session::Line) << 1 << "" << QByteArray("\r") << QStringList{closed};
    QTest::addRow("while busy") << "hi" << int(Session::Line) << 1 << "a transfer runs"
                                << QByteArray() << QStringList{"Not sent: a transfer runs"};
    QTest::addRow("repeats while busy")
        << "hi" << int(Session::Repeat) << 2 << "a transfer runs" << QByteArray()
        << QStringList{"Not sent: a transfer runs", "1 more repeated send failed"};
}

// A port that is not open takes nothing: each send by hand says so, and the repeats of a
// macro say it once and then the sum of their failures.
void TestSession::sendFailures()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(int, times);
    QFETCH(QString, busy);
    QFETCH(QByteArray, ending);
    QFETCH(QStringList, said);

    Watched w;
    w.session.setLineEnding(ending);
    if (!busy.isEmpty()) {
        w.session.setBusy(busy);
    }
    for (int i = 0; i < times; ++i) {
        const bool sent = kind < 0 ? w.session.write(text.toUtf8())
                                   : w.session.transmit(text, Session::Send(kind));
        QVERIFY(!sent);
    }
    w.session.endSendFailures();
    QCOMPARE(w.said, said);
}

void TestSession::captureAcrossClose_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");

    QByteArray every;
    for (int i = 0; i < 256; ++i) {
        every.append(char(i));
    }
    QTest::addRow("text lines") << QByteArray("boot\r\nready\r\n") << QByteArray("> ok\r\n");
    QTest::addRow("every byte value") << every << every;
    // The first half of "é" is what the port holds when it closes.
    QTest::addRow("a character cut in two") << QByteArray("caf\xc3") << QByteArray("\xa9!");
}

// The capture keeps every byte as it came, also those the port holds unread when it closes,
// and goes on when the port opens again.
void TestSession::captureAcrossClose()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);

    PtyDevice device;
    Watched w;
    Session &session = w.session;
    QSignalSpy received(&session, &Session::received);
    const QString file = env->path() + QStringLiteral("/capture.bin");
    session.open(device.path());
    QVERIFY(session.isOpen());
    QVERIFY(session.startCapture(file, false));

    // Nothing reads on arrival: the bytes wait in the port until the close reads them.
    QVERIFY(device.write(first));
    QTRY_COMPARE(session.port().bytesAvailable(), qint64(first.size()));
    session.close();
    QVERIFY(!session.isOpen());

    session.open(device.path());
    QVERIFY(session.isOpen());
    QVERIFY(device.write(second));
    QTRY_COMPARE(session.port().bytesAvailable(), qint64(second.size()));
    session.read();
    session.stopCapture();

    QByteArray handedOn;
    for (const QList<QVariant> &chunk : qAsConst(received)) {
        handedOn += chunk.first().toByteArray();
    }
    QCOMPARE(handedOn, first + second);
    QFile captured(file);
    QVERIFY(captured.open(QIODevice::ReadOnly));
    QCOMPARE(captured.readAll(), first + second);
    QCOMPARE(w.said.mid(0, 2), QStringList({"Port open ok", "Logging to " + file}));
    QCOMPARE(w.said.last(),
             QStringLiteral("Logging stopped: %1 bytes").arg(first.size() + second.size()));
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
