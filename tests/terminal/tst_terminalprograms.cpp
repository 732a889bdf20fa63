#include "terminalview.h"

#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// Real programs on the far end of a pseudo-terminal, typed at through the terminal screen as
// a user types: a shell, vi, vttest.
class TestTerminalPrograms : public QObject
{
    Q_OBJECT

private slots:
    void shell();
    void vi_data();
    void vi();
    void vttest();
    void top();
};

namespace {

// A program on a pseudo-terminal that socat makes, wired to a terminal view as a serial line
// would be: what the program writes goes to the screen, what the view sends goes to it.
class Board
{
public:
    explicit Board(const QString &command, int columns = 80, int rows = 24)
    {
        QVERIFY(home.isValid());
        view = new TerminalView(&window);
        window.setCentralWidget(view);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(window.size() - view->size() + view->sizeFor(columns, rows));
        QTRY_COMPARE(view->columns(), columns);
        QTRY_COMPARE(view->rows(), rows);
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());

        // The far end sets its size as a board's login does; nothing tells it across a line.
        const QString link = home.filePath(QStringLiteral("dev"));
        QFile script(home.filePath(QStringLiteral("run")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nstty rows %1 cols %2\nexec %3\n")
                         .arg(rows)
                         .arg(columns)
                         .arg(command)
                         .toLocal8Bit());
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("PS1"), QStringLiteral("$ "));
        environment.insert(QStringLiteral("ENV"), QString());
        socat.setProcessEnvironment(environment);
        socat.setWorkingDirectory(home.path());
        socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        socat.start(QStringLiteral("socat"),
                    {QStringLiteral("PTY,link=%1,raw,echo=0").arg(link),
                     QStringLiteral("EXEC:%1,pty,setsid,ctty,sane,stderr").arg(script.fileName())});
        QVERIFY(socat.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(link), 20000);
        fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        termios tio{};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
        notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &window);
        QObject::connect(notifier, &QSocketNotifier::activated, view, [this] {
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                view->feed(QByteArray(buffer, int(n)));
            } else if (n == 0 || errno != EAGAIN) {
                notifier->setEnabled(false); // the program has ended
            }
        });
        QObject::connect(view, &TerminalView::sendRequested, view, [this](const QByteArray &data) {
            const ssize_t written = ::write(fd, data.constData(), size_t(data.size()));
            QVERIFY2(written == data.size(), qPrintable(QString::fromLocal8Bit(strerror(errno))));
        });
    }

    ~Board()
    {
        if (QTest::currentTestFailed()) {
            qWarning("The screen:\n%s", qPrintable(view->screenText()));
        }
        QObject::disconnect(view, &TerminalView::sendRequested, nullptr, nullptr);
        delete notifier;
        if (fd >= 0) {
            ::close(fd);
        }
        socat.terminate();
        if (!socat.waitForFinished(10000)) {
            socat.kill();
            socat.waitForFinished();
        }
    }

    QStringList rows() const { return view->screenText().split(QLatin1Char('\n')); }
    // The last row with something on it.
    QString lastRow() const { return view->screenText().trimmed().section(QLatin1Char('\n'), -1); }

    QTemporaryDir home;
    QMainWindow window;
    TerminalView *view = nullptr;
    QProcess socat;
    QSocketNotifier *notifier = nullptr;
    int fd = -1;
};

constexpr int programTimeout = 30000; // ms: a loaded machine starts programs slowly

} // namespace

void TestTerminalPrograms::shell()
{
    Board board(QStringLiteral("sh -i"));
    QTRY_VERIFY_WITH_TIMEOUT(board.rows().contains(QStringLiteral("$")), programTimeout);
    QTest::keyClicks(board.view, QStringLiteral("echo $((6*7))"));
    QTest::keyClick(board.view, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(board.rows().contains(QStringLiteral("42")), programTimeout);

    // Ctrl+C ends what runs and gives the prompt back.
    QTest::keyClicks(board.view, QStringLiteral("sleep 100"));
    QTest::keyClick(board.view, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(board.lastRow(), QStringLiteral("$ sleep 100"), programTimeout);
    // The echo of the line comes before the shell has handed the terminal to sleep; a Ctrl+C
    // in between reaches only the shell, and a user presses it again.
    for (int i = 0; i < programTimeout / 1000 && board.lastRow() != QLatin1String("$"); ++i) {
        QTest::keyClick(board.view, Qt::Key_C, Qt::ControlModifier);
        QTest::qWaitFor([&board] { return board.lastRow() == QLatin1String("$"); }, 1000);
    }
    QCOMPARE(board.lastRow(), QStringLiteral("$"));
    QTest::keyClicks(board.view, QStringLiteral("echo after"));
    QTest::keyClick(board.view, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(board.rows().contains(QStringLiteral("after")), programTimeout);
}

void TestTerminalPrograms::vi_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addRow("busybox vi") << QStringLiteral("busybox vi");
    QTest::addRow("vim-tiny") << QStringLiteral("vim.tiny -u NONE -i NONE -N");
}

void TestTerminalPrograms::vi()
{
    QFETCH(QString, editor);
    Board board(editor + QStringLiteral(" file.txt"));
    // An empty file shows its lines as tildes.
    QTRY_VERIFY_WITH_TIMEOUT(board.rows().value(1).startsWith(QLatin1Char('~')), programTimeout);
    QTest::keyClicks(board.view, QStringLiteral("ihello"));
    QTRY_VERIFY_WITH_TIMEOUT(board.rows().value(0).startsWith(QLatin1String("hello")),
                             programTimeout);
    QTest::keyClick(board.view, Qt::Key_Escape);
    // Keys that follow Esc at once make an escape sequence for vi, so, as a user does, wait
    // until it shows that insert mode has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!board.rows().constLast().startsWith(QLatin1String("I "))
                                 && !board.rows().constLast().contains(QLatin1String("INSERT")),
                             programTimeout);
    QTest::keyClicks(board.view, QStringLiteral(":wq"));
    QTest::keyClick(board.view, Qt::Key_Return);
    QFile file(board.home.filePath(QStringLiteral("file.txt")));
    QTRY_VERIFY_WITH_TIMEOUT(file.exists(), programTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(
        [&file] {
            file.open(QIODevice::ReadOnly);
            const QByteArray content = file.readAll();
            file.close();
            return content;
        }(),
        QByteArray("hello\n"), programTimeout);
}

// vttest's first test draws a frame of E's inside a border of *'s and +'s with absolute and
// relative cursor moves, index and reverse index: in xterm the border is unbroken.
void TestTerminalPrograms::vttest()
{
    Board board(QStringLiteral("vttest"));
    QTRY_VERIFY_WITH_TIMEOUT(board.view->screenText().contains(QLatin1String("Enter choice")),
                             programTimeout);
    QVERIFY(board.view->screenText().contains(QLatin1String("1. Test of cursor movements")));
    QTest::keyClick(board.view, Qt::Key_1);
    QTest::keyClick(board.view, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(board.view->screenText().contains(QLatin1String("Push <RETURN>")),
                             programTimeout);
    const QStringList rows = board.rows();
    QCOMPARE(rows.first(), QString(80, QLatin1Char('*')));
    QCOMPARE(rows.last(), QString(80, QLatin1Char('*')));
    for (int row = 1; row < 23; ++row) {
        QCOMPARE(rows.at(row).left(2), QStringLiteral("*+"));
        QCOMPARE(rows.at(row).mid(78), QStringLiteral("+*"));
    }
    QVERIFY(rows.at(8).contains(QString(8, QLatin1Char('E'))));
}

void TestTerminalPrograms::top()
{
    Board board(QStringLiteral("sh -c 'top -b -n 1 | head -n 12; sleep 100'"));
    QTRY_VERIFY_WITH_TIMEOUT(board.view->screenText().contains(QLatin1String("load average")),
                             programTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(board.view->screenText().contains(QLatin1String("PID")),
                             programTimeout);
}

QTEST_MAIN(TestTerminalPrograms)
#include "tst_terminalprograms.moc"
