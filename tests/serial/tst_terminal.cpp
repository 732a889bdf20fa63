/*
 * Drives the main window by key presses and clicks and compares its log and its other widgets with
 * what a pseudo-terminal sent, received or was set to. init() resets the environment and builds a
 * window for each row, makeWindow() finds the widgets by object name, and openDevice() attaches a
 * device and notes in firstReceived where later output begins, which received() then returns.
 * Device data arrives through the event loop, so the tests wait for it with the QTRY macros. For
 * text, readsAsPieces() also compares the view with a plain model, PieceByPiece, that adds one
 * piece at a time.
 */
#include "commandhistory.h"
#include "macrosviewmodel.h"
#include "mainwindow.h"
#include "portlist.h"
#include "receiveview.h"
#include "serialcombo.h"
#include "settings.h"
#include "textchunk.h"

#include "ptydevice.h"
#include "shownstate.h"
#include "testenv.h"
#include "windowdriver.h"

#include <QClipboard>
#include <QDateTime>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSerialPortInfo>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTextBlock>
#include <QToolButton>
#include <QtTest>

// The serial terminal of the main window, driven through its widgets against a
// pseudo-terminal that plays the device.
class TestTerminal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void portSelector();
    void openAndClose_data();
    void openAndClose();
    void openFailure();
    void lineSettings();
    void badRate_data();
    void badRate();
    void rateWhileOpen_data();
    void rateWhileOpen();
    void textMode_data();
    void textMode();
    void linesAcrossReads_data();
    void linesAcrossReads();
    void textFlood();
    void readsAsPieces_data();
    void readsAsPieces();
    void followsTheEnd();
    void hexMode_data();
    void hexMode();
    void switchModes();
    void timestamps();
    void selectionFields_data();
    void selectionFields();
    void wireBytes_data();
    void wireBytes();
    void echoAndHistory();
    void historyIsNotCompleted_data();
    void historyIsNotCompleted();
    void sendOnClosedPort();
    void sendMacro();
    void longCommands_data();
    void longCommands();
    void portPathWithSpace_data();
    void portPathWithSpace();
    void vanishedDevice();

private:
    void makeWindow();
    void openOn(const QString &path, const QString &baud = QStringLiteral("115200"));
    void openDevice();
    void type(QComboBox *combo, const QString &text);
    void pressEnter(QComboBox *combo);
    QStringList paragraphs() const;
    QStringList received() const;
    QStringList sendHistory() const;
    QString selection(const char *field) const;
    bool showsIcon(const char *file) const;

    // One environment serves the whole run and is reset for each row; window and device are made
    // anew by the rows that need them and dropped in cleanup().
    QScopedPointer<TestEnvironment> env;
    QScopedPointer<MainWindow> window;
    QScopedPointer<PtyDevice> device;
    // The window owns these widgets. The pointers dangle after window.reset() until makeWindow()
    // has looked them up again, so a test that restarts the program has to go through
    // makeWindow().
    QToolButton *pbOpen = nullptr;
    SerialCombo *cbPort = nullptr;
    QComboBox *cbBaud = nullptr;
    QComboBox *cbSend = nullptr;
    QPlainTextEdit *log = nullptr;
    QRadioButton *rbAscii = nullptr;
    QRadioButton *rbHex = nullptr;
    QAbstractButton *cbTimestamp = nullptr;
    QAbstractButton *pbClear = nullptr;
    // Not cleared between tests. A test that opens with openOn() instead of openDevice() has to
    // look at paragraphs() or set this itself, as timestamps() does.
    int firstReceived = 0; // paragraph index after the open message
};

void TestTerminal::initTestCase()
{
    // QSignalSpy keeps signal arguments as variants, so the error type has to be registered before
    // vanishedDevice() spies on errorOccurred.
    qRegisterMetaType<Port::Error>();
    env.reset(new TestEnvironment);
}

void TestTerminal::init()
{
    // The reset comes before the window is built, as a window reads what is stored when it starts;
    // the other way round a row would begin with what the one before it had left.
    env->reset();
    makeWindow();
}

void TestTerminal::cleanup()
{
    window->close(); // as the user ends the program: the window is hidden before it goes
    window.reset();
    // The device goes last, so that a port still open does not lose its far end while the window
    // lives.
    device.reset();
}

void TestTerminal::makeWindow()
{
    QVERIFY(showNewWindow(window));
    pbOpen = window->findChild<QToolButton *>(QStringLiteral("pbOpen"));
    cbPort = window->findChild<SerialCombo *>(QStringLiteral("cbPort"));
    cbBaud = window->findChild<QComboBox *>(QStringLiteral("cbBaud"));
    cbSend = window->findChild<QComboBox *>(QStringLiteral("cbSend"));
    log = window->findChild<QPlainTextEdit *>(QStringLiteral("log"));
    rbAscii = window->findChild<QRadioButton *>(QStringLiteral("rbAscii"));
    rbHex = window->findChild<QRadioButton *>(QStringLiteral("rbHex"));
    cbTimestamp = window->findChild<QAbstractButton *>(QStringLiteral("cbTimestamp"));
    pbClear = window->findChild<QAbstractButton *>(QStringLiteral("pbClear"));
    QVERIFY(pbOpen && cbPort && cbBaud && cbSend && log && rbAscii && rbHex && cbTimestamp
            && pbClear);
    // A first start shows timestamps; most cases read more easily without them.
    if (cbTimestamp->isChecked()) {
        // A real click also emits clicked(), which setChecked() would not.
        click(cbTimestamp);
    }
}

// Keys go to the combo box, which has the focus and hands them to its line edit.
void TestTerminal::type(QComboBox *combo, const QString &text)
{
    // The old text has to go first, or the new one would be added to it. Each character then
    // travels as the text of its own key event, so a line that refuses some characters can do so
    // one by one, and "é" needs no key code.
    combo->clearEditText();
    for (const QChar ch : text) {
        QTest::sendKeyEvent(QTest::Click, combo, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void TestTerminal::pressEnter(QComboBox *combo)
{
    QTest::keyClick(combo, Qt::Key_Return);
}

void TestTerminal::openOn(const QString &path, const QString &baud)
{
    // Neither field is confirmed with Enter: opening has to take both texts as they stand in their
    // lines.
    type(cbPort, path);
    type(cbBaud, baud);
    click(pbOpen);
}

// Opens a fresh pseudo-terminal and expects the port to open on it.
void TestTerminal::openDevice()
{
    device.reset(new PtyDevice);
    QVERIFY(device->isValid());
    openOn(device->path());
    QVERIFY(window->serialPort().isOpen());
    // Only the last two paragraphs are compared, as the log may hold earlier output:
    // vanishedDevice() comes here twice with the same window. The empty paragraph belongs to the
    // message.
    QCOMPARE(paragraphs().mid(paragraphs().size() - 2),
             QStringList({"Port open ok", ""}));
    firstReceived = paragraphs().size();
}

QStringList TestTerminal::paragraphs() const
{
    // The leading :: is needed: without it the name would find this member, which takes no
    // argument.
    return ::paragraphs(log);
}

QStringList TestTerminal::received() const
{
    return paragraphs().mid(firstReceived);
}

// The command history as the send line's drop-down list shows it.
QStringList TestTerminal::sendHistory() const
{
    QStringList items;
    for (int i = 0; i < cbSend->count(); ++i) {
        items << cbSend->itemText(i);
    }
    return items;
}

QString TestTerminal::selection(const char *field) const
{
    auto *edit = window->findChild<QLineEdit *>(QString::fromLatin1(field));
    // A missing field gives a text that no row expects, so the comparison fails and names the
    // field instead of reading through a null pointer.
    return edit ? edit->text() : QStringLiteral("<no field %1>").arg(field);
}

bool TestTerminal::showsIcon(const char *file) const
{
    const QImage expected = QIcon(QString::fromLatin1(file)).pixmap(16).toImage();
    // A file that cannot be loaded gives a null image. Without the first check a button without an
    // icon would match it.
    return !expected.isNull() && pbOpen->icon().pixmap(16).toImage() == expected;
}

void TestTerminal::portSelector()
{
    // The machine decides which ports there are, perhaps none, so the expected list is made from
    // the same system call and not written down.
    const auto ports = QSerialPortInfo::availablePorts();
    QStringList listed;
    for (const QSerialPortInfo &port : ports) {
        listed << port.portName() + " - " + port.description();
    }
    auto items = [](const QComboBox &combo) {
        QStringList texts;
        for (int i = 0; i < combo.count(); ++i) {
            texts << combo.itemText(i);
        }
        return texts;
    };
    QCOMPARE(items(*cbPort), listed);
    // A list fetched ahead of time serves the next selector, then selectors list afresh.
    prefetchSerialPorts();
    for (int i = 0; i < 2; ++i) {
        SerialCombo combo;
        combo.setSource(systemPortSource());
        QCOMPARE(items(combo), listed);
    }

    // A typed path is taken as it stands and never joins the list.
    type(cbPort, QStringLiteral("/dev/serial/by-id/usb-board-if00 extra"));
    pressEnter(cbPort);
    // An editable combo box adds the typed text to its list on Enter unless told otherwise; the
    // count shows that this one does not.
    QCOMPARE(cbPort->count(), ports.size());
    QCOMPARE(cbPort->portPath(), QStringLiteral("/dev/serial/by-id/usb-board-if00"));

    // A refresh does not find the typed port among the listed ones and selects the first.
    click(window->findChild<QAbstractButton *>(QStringLiteral("pbRefresh")));
    QCOMPARE(cbPort->currentIndex(), ports.isEmpty() ? -1 : 0);

    cbPort->addItem(QStringLiteral("COM10 - USB Serial Port"));
    cbPort->addItem(QStringLiteral("COM1 - Communications Port"));
    cbPort->selectPort(QStringLiteral("COM1"));
    QCOMPARE(cbPort->currentText(), QStringLiteral("COM10 - USB Serial Port"));
    cbPort->selectPort(QStringLiteral("COM7"));
    QCOMPARE(cbPort->currentText(), QStringLiteral("COM10 - USB Serial Port"));
}

void TestTerminal::openAndClose_data()
{
    QTest::addColumn<bool>("bareName");
    QTest::newRow("full path") << false;
    QTest::newRow("name under /dev") << true;
}

void TestTerminal::openAndClose()
{
    QFETCH(bool, bareName);

    device.reset(new PtyDevice);
    QVERIFY(device->isValid());
    QVERIFY(showsIcon(":/icons/img/start.png"));
    QString path = device->path();
    if (bareName) {
        // Five characters go: "/dev/pts/5" becomes "pts/5", and the port has to find the same
        // device under that name.
        path.remove(0, int(strlen("/dev/")));
    }
    openOn(path);
    QCOMPARE(paragraphs(), QStringList({"Port open ok", ""}));
    QVERIFY(showsIcon(":/icons/img/stop.png"));

    click(pbOpen);
    // The log keeps growing, so the closing message stands behind the opening one, each with its
    // empty paragraph.
    QCOMPARE(paragraphs(), QStringList({"Port open ok", "", "Port closed", ""}));
    QVERIFY(showsIcon(":/icons/img/start.png"));
    QVERIFY(!window->serialPort().isOpen());
}

void TestTerminal::openFailure()
{
    // Not waited for: a port not there yet is waited for when reconnecting is on.
    window->findChild<QAction *>(QStringLiteral("actionReconnect"))->trigger();
    openOn(QStringLiteral("/dev/tarnwick-no-such-port"));
    const QStringList shown = paragraphs();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0], QStringLiteral("Port open fail"));
    QVERIFY(!shown[1].isEmpty());
    // The reason's wording is the system's and may be translated, so the log is compared with the
    // port's own error string and not with a fixed text.
    QCOMPARE(shown[1], window->serialPort().errorString());
    QVERIFY(showsIcon(":/icons/img/start.png"));

    // Still closed: the next click tries to open again rather than reporting a close.
    click(pbOpen);
    QCOMPARE(paragraphs().size(), 4);
    QCOMPARE(paragraphs()[2], QStringLiteral("Port open fail"));
}

void TestTerminal::lineSettings()
{
    device.reset(new PtyDevice);
    openOn(device->path(), QStringLiteral("115200"));
    QCOMPARE(paragraphs(), QStringList({"Port open ok", ""}));
    QVERIFY(window->serialPort().isOpen());
    QVERIFY(showsIcon(":/icons/img/stop.png"));

    // The settings are read back from the pseudo-terminal, so they show what the port really
    // applied to the line and not what the window believes.
    const termios tio = device->attributes();
    QCOMPARE(cfgetispeed(&tio), speed_t(B115200));
    QCOMPARE(cfgetospeed(&tio), speed_t(B115200));
    // Eight data bits, no parity, one stop bit and no flow control, by hardware or software. CSIZE
    // covers more than one bit, so the whole masked field is compared with CS8.
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(tio.c_cflag & PARENB, tcflag_t(0));
    QCOMPARE(tio.c_cflag & CSTOPB, tcflag_t(0));
    QCOMPARE(tio.c_cflag & CRTSCTS, tcflag_t(0));
    QCOMPARE(tio.c_iflag & (IXON | IXOFF), tcflag_t(0));
}

// What the keyboard leaves of a rate that is none, and what opening then does.
void TestTerminal::badRate_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("letters") << "abc" << "";
    // A zero is refused only at the front: here nothing stays, while the two zeros of the last row
    // are kept because they follow other digits.
    QTest::newRow("zero") << "0" << "";
    QTest::newRow("nothing") << "" << "";
    QTest::newRow("sign, separators and spaces") << "-9,6 00" << "9600";
}

// A line at 0 baud hangs up a modem: such a port is never opened.
void TestTerminal::badRate()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);

    device.reset(new PtyDevice);
    type(cbPort, device->path());
    type(cbBaud, typed);
    QCOMPARE(cbBaud->currentText(), kept);
    pressEnter(cbBaud);
    // Enter on an empty line adds no rate and Enter on 9600 adds no second one, so the list holds
    // the same single item in every row.
    QCOMPARE(comboItems(cbBaud), QStringList({"9600"}));

    click(pbOpen);
    // The last row is the only one that leaves a usable rate. It shows that the cleaned number,
    // not the typed text, reaches the line.
    if (kept == "9600") {
        QCOMPARE(paragraphs(), QStringList({"Port open ok", ""}));
        const termios tio = device->attributes();
        QCOMPARE(cfgetospeed(&tio), speed_t(B9600));
        return;
    }
    // The port is refused because of the rate, although the device itself is there and could be
    // opened.
    QCOMPARE(paragraphs(), QStringList({"Port open fail", "Invalid baud rate"}));
    QVERIFY(!window->serialPort().isOpen());
    QVERIFY(showsIcon(":/icons/img/start.png"));
}

void TestTerminal::rateWhileOpen_data()
{
    QTest::addColumn<bool>("typed");
    QTest::newRow("typed and confirmed") << true;
    QTest::newRow("picked from the list") << false;
}

// A rate chosen while the port is open applies to the line at once; the port stays open.
void TestTerminal::rateWhileOpen()
{
    QFETCH(bool, typed);

    device.reset(new PtyDevice);
    // Enter puts 57600 into the list below 9600, and Up goes back to 9600. The port is thus opened
    // at the first rate, and a later Down has 57600 to land on.
    type(cbBaud, QStringLiteral("57600"));
    pressEnter(cbBaud);
    QTest::keyClick(cbBaud, Qt::Key_Up);
    QCOMPARE(cbBaud->currentText(), QStringLiteral("9600"));
    type(cbPort, device->path());
    click(pbOpen);
    QVERIFY(window->serialPort().isOpen());
    termios tio = device->attributes();
    QCOMPARE(cfgetospeed(&tio), speed_t(B9600));

    if (typed) {
        type(cbBaud, QStringLiteral("115200"));
        pressEnter(cbBaud);
    } else {
        // The arrow key alone has to be enough; no Enter follows.
        QTest::keyClick(cbBaud, Qt::Key_Down);
    }
    tio = device->attributes();
    QCOMPARE(cfgetispeed(&tio), speed_t(typed ? B115200 : B57600));
    QCOMPARE(cfgetospeed(&tio), speed_t(typed ? B115200 : B57600));
    QVERIFY(window->serialPort().isOpen());
    // A single opening message and nothing after it: the rate was changed on the open line, not by
    // closing and opening again.
    QCOMPARE(paragraphs(), QStringList({"Port open ok", ""}));
}

void TestTerminal::textMode_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QStringList>("expected");

    const QString bad(QChar::ReplacementCharacter);
    // Carriage return and line feed each break a line, so "AT\r\n" gives "AT" and an empty
    // paragraph. The line feed at the very end opens no further one.
    QTest::newRow("AT OK") << QByteArray("AT\r\nOK\r\n") << QStringList({"AT", "", "OK", ""});
    QTest::newRow("leading line feed") << QByteArray("\nabc") << QStringList({"", "abc"});
    const QString null(QChar(0x2400));
    // The lengths are given because a QByteArray made from a bare literal would stop at the first
    // zero byte. U+2400 is the visible sign that stands for such a byte in the log.
    QTest::newRow("zero byte") << QByteArray("ab\0cd\r\n", 7)
                               << QStringList({"ab" + null + "cd", ""});
    QTest::newRow("zero bytes alone") << QByteArray("\0\0\n\0", 4)
                                      << QStringList({null + null, null});
    // A byte that cannot occur in UTF-8 gives one replacement character and does not swallow the
    // line feed behind it.
    QTest::newRow("byte 0xff") << QByteArray("\xff\n") << QStringList({bad});
    // The literal is split because C is a hexadecimal digit: in one piece it would be read as part
    // of the escape before it.
    QTest::newRow("utf-8") << QByteArray("\xc2\xb0" "C \xe2\x82\xac\n")
                           << QStringList({"\u00b0C \u20ac"});
}

void TestTerminal::textMode()
{
    QFETCH(QByteArray, chunk);
    QFETCH(QStringList, expected);

    click(rbAscii);
    openDevice();
    QVERIFY(device->write(chunk));
    QTRY_COMPARE(received(), expected);
}

void TestTerminal::linesAcrossReads_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QStringList>("shownFirst");
    QTest::addColumn<QString>("between");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QStringList>("expected");

    // The limit decides whether the next read still joins the open line: with one character less
    // than openLineLimit the "y" is added to the paragraph, with exactly openLineLimit it starts a
    // new one.
    const QByteArray x199(ReceiveView::openLineLimit - 1, 'x');
    const QByteArray x200(ReceiveView::openLineLimit, 'x');
    // A literal streamed into a test row becomes a QString, which does not fit the byte array
    // columns. The lambda's parameters convert each argument to its column's type first.
    auto row = [](const char *name, const QByteArray &first, const QStringList &shownFirst,
                  const char *between, const QByteArray &second, const QStringList &expected) {
        QTest::newRow(name) << first << shownFirst << QString(between) << second << expected;
    };
    row("line joined", "hel", {"hel"}, "", "lo\nnext", {"hello", "next"});
    // The carriage return already began the empty paragraph. The line feed of the next read only
    // ends it, so no third one appears.
    row("cut after carriage return", "abc\r", {"abc", ""}, "", "\n", {"abc", ""});
    // The byte c3 is the first half of "é". It is held back, so the first read shows "h" alone and
    // no replacement character, and the letter appears when a9 follows.
    row("character cut in two", "h\xc3", {"h"}, "", "\xa9t\xc3\xa9\n", {"h\u00e9t\u00e9"});
    // The echo takes a paragraph of its own, and the rest of the line cannot go back above it, so
    // "lo" starts anew.
    row("echo ends the line", "hel", {"hel"}, "echo", "lo\n", {"hel", "Send: x", "lo"});
    row("hex and back ends the line", "hel", {"hel"}, "mode", "lo\n", {"hel", "lo"});
    row("text clicked again keeps the line", "hel", {"hel"}, "text", "lo\n", {"hello"});
    row("just under the limit", x199, {x199}, "", "y\n", {x199 + "y"});
    row("at the limit", x200, {x200}, "", "y\n", {x200, "y"});
}

void TestTerminal::linesAcrossReads()
{
    QFETCH(QByteArray, first);
    QFETCH(QStringList, shownFirst);
    QFETCH(QString, between);
    QFETCH(QByteArray, second);
    QFETCH(QStringList, expected);

    click(rbAscii);
    openDevice();
    QVERIFY(device->write(first));
    QTRY_COMPARE(received(), shownFirst);
    if (between == "echo") {
        type(cbSend, QStringLiteral("x"));
        pressEnter(cbSend);
        // Waiting for the byte makes sure that the send is through before the second half of the
        // line is written.
        QCOMPARE(device->readAtLeast(1), QByteArray("x"));
    } else if (between == "mode") {
        // Both clicks are real changes of mode, and such a change ends the open line. A click on
        // the mode already chosen, as in the next branch, must leave it open.
        click(rbHex);
        click(rbAscii);
    } else if (between == "text") {
        click(rbAscii);
    }
    QVERIFY(device->write(second));
    QTRY_COMPARE(received(), expected);
}

// Many reads with lines cut at random places: every line comes out whole and in order.
void TestTerminal::textFlood()
{
    click(rbAscii);
    openDevice();
    QStringList lines;
    QByteArray stream;
    for (int i = 0; i < 3000; ++i) {
        lines << QStringLiteral("line %1 of the flood, with some text to fill it").arg(i);
        // About 50 bytes a line make some 150 kB in all, far more than a pseudo-terminal passes on
        // at once, so reads end in the middle of lines.
        stream += lines.last().toUtf8() + '\n';
    }
    QVERIFY(device->write(stream));
    QTRY_COMPARE(received().size(), lines.size());
    QCOMPARE(received(), lines);
}

// The view as it was when every piece of a read went in with an appendPlainText of its own,
// the timestamp written as <t>.
struct PieceByPiece
{
    QPlainTextEdit view;
    // Bytes at the end of a read that do not yet make a whole character; they are put in front of
    // the next read.
    QByteArray held;
    // True while the last paragraph may still grow. append() clears it, as a message of its own
    // ends the line.
    bool lineOpen = false;
    // Characters in the last paragraph after the latest read, a stamp included;
    // continuesOpenLine() decides by it.
    int openLength = 0;

    void append(const QString &text)
    {
        view.appendPlainText(text);
        lineOpen = false;
    }

    void receive(const QByteArray &chunk, const QString &stamp)
    {
        const TextChunk text = splitTextChunk(held + chunk, true);
        held = text.held;
        // This is settled before the loop, as append() clears lineOpen. The document is asked too:
        // after a clear, lineOpen may still be true although no line is left to continue.
        const bool continues = lineOpen && ReceiveView::continuesOpenLine(openLength)
            && !view.document()->isEmpty();
        for (int i = 0; i < text.pieces.size(); ++i) {
            // Only the first piece of a read can belong to the open line, as a line break comes
            // before each later one. It goes in without a stamp, since its paragraph already has
            // one.
            if (i == 0 && continues) {
                QTextCursor cursor(view.document());
                cursor.movePosition(QTextCursor::End);
                cursor.insertText(text.pieces.at(i));
            } else {
                append(stamp + text.pieces.at(i));
            }
        }
        lineOpen = text.lineOpen;
        // A block's length counts its separator, hence the 1 less.
        openLength = view.document()->lastBlock().length() - 1;
    }
};

// Entries that start with @ are what the user does between two reads.
void TestTerminal::readsAsPieces_data()
{
    QTest::addColumn<QByteArrayList>("events");
    QTest::addColumn<bool>("stamps");

    // Each script is a list of reads, so the entries mark where reads are cut. Lengths are given
    // where an entry contains a zero byte.
    QList<QPair<QByteArray, QByteArrayList>> scripts = {
        {"partial lines", {"AT\r\nOK\r\n", "hel", "lo\nwor", "ld\n\nx", "y"}},
        {"leading line feeds in an empty view", {"@clear", "\n\nabc", "\n", "\n\n"}},
        {"carriage return at the end of a read", {"abc\r", "\ndef\r", "x\r\n", "\r"}},
        {"zero bytes and bad UTF-8",
         {QByteArray("ab\0cd\nef", 8), "\xff\xfe\n", "h\xc3", "\xa9\n", "\xe2\x82", "x\n",
          QByteArray("\0", 1), "z\n"}},
        {"paragraph separator as data", {"a\xe2\x80\xa9", "b\n\xe2\x80\xa9\n"}},
        {"long lines", {QByteArray(199, 'x'), "y", "z\n", QByteArray(150, 'x'), QByteArray(60, 'x'),
                        "z\n"}},
        {"echo, mode switches and clear between",
         {"hel", "@echo", "lo\n", "abc", "@mode", "def\n", "ghi", "@text", "jkl\n",
          "mno", "@clear", "pqr\n", "@echo", "@clear", "\n"}},
    };
    // Random reads from an alphabet rich in what splits or breaks lines.
    const QByteArrayList alphabet = {"a", "b", " ", "\n", "\n", "\r", QByteArray("\0", 1),
                                     "\xc3", "\xa9", "\xff", "\xe2\x80\xa9", "\xc3\xa9"};
    const QByteArrayList actions = {"@echo", "@mode", "@clear", "@text"};
    for (quint32 seed = 1; seed <= 3; ++seed) {
        // Fixed seeds give the same reads on every run, so a failing row can be repeated by its
        // name.
        QRandomGenerator random(seed);
        QByteArrayList events;
        for (int i = 0; i < 60; ++i) {
            // About one event in eight is an action of the user; the others are reads of 0 to 39
            // entries from the alphabet, so an empty read can occur too.
            if (random.bounded(8) == 0) {
                events << actions.at(random.bounded(actions.size()));
                continue;
            }
            QByteArray chunk;
            for (int n = random.bounded(40); n > 0; --n) {
                chunk += alphabet.at(random.bounded(alphabet.size()));
            }
            events << chunk;
        }
        scripts.append({"random reads " + QByteArray::number(seed), events});
    }
    for (const auto &script : scripts) {
        // Every script runs twice, as a stamp goes in front of new paragraphs only and so shows
        // where the view took a piece as the rest of a line.
        QTest::addRow("%s", script.first.constData()) << script.second << false;
        QTest::addRow("%s, timestamps", script.first.constData()) << script.second << true;
    }
}

// All pieces of a read go into the view at once; the paragraphs and timestamps must be those
// that appending each piece on its own gave.
void TestTerminal::readsAsPieces()
{
    QFETCH(QByteArrayList, events);
    QFETCH(bool, stamps);

    click(rbAscii);
    if (stamps) {
        click(cbTimestamp);
    }
    const QString stamp = stamps ? QStringLiteral("<t>") : QString();
    PieceByPiece expected;
    for (const QByteArray &event : events) {
        if (event == "@echo") {
            type(cbSend, QStringLiteral("x"));
            // The port is not open in this test, so each send ends in this warning. It has to be
            // announced before Enter, and the test fails if it does not come.
            QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (AnyPort): device not open");
            pressEnter(cbSend);
            expected.append(stamp + QStringLiteral("Port not open"));
        } else if (event == "@mode") {
            click(rbHex);
            click(rbAscii);
            // Switching there and back writes nothing to the log; all it does is end the open
            // line.
            expected.lineOpen = false;
        } else if (event == "@text") {
            click(rbAscii);
        } else if (event == "@clear") {
            click(pbClear);
            // lineOpen is left alone on purpose of the comparison: receive() finds the document
            // empty and starts a new paragraph by itself.
            expected.view.clear();
        } else {
            // The read goes straight into the view, because a pseudo-terminal could join or split
            // the chunks, and where they are cut is what the script is about.
            window->findChild<ReceiveView *>()->receiveText(event);
            expected.receive(event, stamp);
        }
    }
    // The time in a stamp cannot be foretold, so a stamp at the start of a paragraph is turned
    // into the <t> that the model writes. The anchor keeps similar text further on untouched.
    const QRegularExpression stamped(
        QStringLiteral("^\\d\\d\\.\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.\\d\\d\\d > "));
    auto shown = [this, &stamped] {
        QStringList shown = paragraphs();
        return shown.replaceInStrings(stamped, QStringLiteral("<t>"));
    };
    QStringList wanted;
    for (QTextBlock block = expected.view.document()->begin(); block.isValid();
         block = block.next()) {
        wanted << block.text();
    }
    // Reads show at the next frame.
    QTRY_COMPARE(shown(), wanted);
}

// The view goes on showing the end while it did, and stays where the user scrolled back to.
void TestTerminal::followsTheEnd()
{
    click(rbAscii);
    openDevice();
    QScrollBar *bar = log->verticalScrollBar();
    QByteArray lines;
    for (int i = 0; i < 200; ++i) {
        lines += "line " + QByteArray::number(i) + '\n';
    }
    QVERIFY(device->write(lines));
    QTRY_COMPARE(received().size(), 200);
    // The bar of a QPlainTextEdit counts lines, not pixels. With 200 lines, a maximum above 150
    // means that only part of them fits, so there is something to scroll.
    QTRY_VERIFY(bar->maximum() > 150);
    QCOMPARE(bar->value(), bar->maximum());

    QVERIFY(device->write("half a li"));
    // The unfinished line is paragraph 201. The next write completes it and adds "more", which
    // makes 202 and not 203.
    QTRY_COMPARE(received().size(), 201);
    QVERIFY(device->write("ne\nmore\n"));
    QTRY_COMPARE(received().size(), 202);
    QTRY_COMPARE(bar->value(), bar->maximum());
    // Kept to see the range grow later: only then does an unchanged position mean that the view
    // stayed where it was.
    const int end = bar->maximum();

    // Well away from the end, as a user would scroll back to read; 200 more lines then make 402
    // paragraphs and must not move the view.
    bar->setValue(10);
    QVERIFY(device->write(lines));
    QTRY_COMPARE(received().size(), 402);
    QTRY_VERIFY(bar->maximum() > end);
    QCOMPARE(bar->value(), 10);
}

void TestTerminal::hexMode_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QByteArray everyByte;
    for (int i = 0; i < 256; ++i) {
        everyByte += char(i);
    }
    QByteArray burst(256 * 1024, Qt::Uninitialized);
    // The fixed seed makes the burst the same on every run.
    QRandomGenerator random(3);
    for (char &byte : burst) {
        byte = char(random.bounded(256));
    }
    QTest::newRow("Hi CR LF") << QByteArray("\x48\x69\x0d\x0a");
    QTest::newRow("every byte value") << everyByte;
    QTest::newRow("random burst") << burst;
}

void TestTerminal::hexMode()
{
    QFETCH(QByteArray, bytes);

    click(rbHex);
    openDevice();
    QVERIFY(device->write(bytes));
    const QString hex = QString::fromLatin1(bytes.toHex());
    // How the burst is spread over paragraphs depends on how it was read, so the paragraphs are
    // joined. The size is awaited first, and the digits are compared once all are there.
    QTRY_COMPARE(received().join(QString()).size(), hex.size());
    QCOMPARE(received().join(QString()), hex);
    // Four bytes written together are few enough to come as one read, so here the paragraph is
    // checked too: 0d and 0a are shown as digits and break no line.
    if (bytes.size() == 4) {
        QCOMPARE(received(), QStringList({"48690d0a"}));
    }
}

void TestTerminal::switchModes()
{
    click(rbHex);
    openDevice();
    QVERIFY(device->write("Hi"));
    QTRY_COMPARE(received(), QStringList({"4869"}));

    click(rbAscii);
    QVERIFY(device->write("Hi\n"));
    // What is already shown stays in its old form, and the text starts a paragraph of its own
    // although no line feed came before it.
    QTRY_COMPARE(received(), QStringList({"4869", "Hi"}));

    click(rbHex);
    // The second click hits the mode already chosen and must neither change it nor add anything to
    // the log.
    click(rbHex);
    QCOMPARE(received(), QStringList({"4869", "Hi"}));
    QVERIFY(device->write("Hi\n"));
    QTRY_COMPARE(received(), QStringList({"4869", "Hi", "48690a"}));

    click(pbClear);
    // An empty document still has one block, so a cleared log reads as one empty paragraph. Mode
    // and port are not touched by clearing.
    QCOMPARE(paragraphs(), QStringList({""}));
    QVERIFY(rbHex->isChecked());
    QVERIFY(window->serialPort().isOpen());
}

void TestTerminal::timestamps()
{
    const QRegularExpression stamp(
        QStringLiteral("^(\\d\\d)\\.(\\d\\d) (\\d\\d)\\.(\\d\\d)\\.(\\d\\d)\\.\\d\\d\\d > (.*)$"));
    // Group 6 is the text behind the stamp; groups 1 to 3 are day, month and hour. The ranges show
    // a day and month that changed places whenever the day is above 12.
    auto checkStamped = [&stamp](const QString &paragraph, const QString &text) {
        const QRegularExpressionMatch match = stamp.match(paragraph);
        QVERIFY2(match.hasMatch(), qPrintable(paragraph));
        QCOMPARE(match.captured(6), text);
        QVERIFY(match.captured(1).toInt() >= 1 && match.captured(1).toInt() <= 31);
        QVERIFY(match.captured(2).toInt() >= 1 && match.captured(2).toInt() <= 12);
        QVERIFY(match.captured(3).toInt() <= 23);
    };

    click(rbAscii);
    click(cbTimestamp);
    QVERIFY(cbTimestamp->isChecked());
    // openDevice() cannot be used here, as it expects the message without a stamp, so the port is
    // opened by hand and firstReceived is set below.
    device.reset(new PtyDevice);
    openOn(device->path());
    QCOMPARE(paragraphs().size(), 2);
    checkStamped(paragraphs()[0], QStringLiteral("Port open ok"));
    // The empty paragraph that ends the message has no stamp of its own.
    QCOMPARE(paragraphs()[1], QString());
    firstReceived = 2;

    // The stamp is the local time the read came in, to the millisecond.
    const QDateTime before = QDateTime::currentDateTime();
    QVERIFY(device->write("a\nb\n"));
    QTRY_COMPARE(received().size(), 2);
    const QDateTime after = QDateTime::currentDateTime();
    // The stamp has no year, so the current one is put in front. Its first 18 characters are day,
    // month and time: 5 for "dd.MM", a space and 12 for "hh.mm.ss.zzz".
    const QDateTime shown =
        QDateTime::fromString(QString::number(before.date().year()) + ' ' + received()[0].left(18),
                              QStringLiteral("yyyy dd.MM hh.mm.ss.zzz"));
    // The two clock readings enclose the write and the moment its lines were seen, so the stamp
    // has to lie between them, ends included.
    QVERIFY2(shown >= before && shown <= after, qPrintable(received()[0]));
    checkStamped(received()[0], QStringLiteral("a"));
    checkStamped(received()[1], QStringLiteral("b"));

    // A line that comes in two reads keeps the stamp of its first byte only.
    QVERIFY(device->write("hel"));
    QTRY_COMPARE(received().size(), 3);
    QVERIFY(device->write("lo\n\n"));
    QTRY_VERIFY(received()[2].endsWith("hello"));
    checkStamped(received()[2], QStringLiteral("hello"));

    // A line feed at the start of a read: a paragraph with the stamp alone.
    QVERIFY(device->write("\nabc\n"));
    QTRY_COMPARE(received().size(), 5);
    checkStamped(received()[3], QString());
    checkStamped(received()[4], QStringLiteral("abc"));
}

void TestTerminal::selectionFields_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("asHex");
    QTest::addColumn<QString>("asText");

    const QString null(QChar(0x2400));
    // The hex field shows the bytes of the selected characters, so "4869" itself gives 34 38 36
    // 39. The text field goes the other way and reads the selection as hex digits, which gives
    // "Hi".
    QTest::newRow("hex digits") << true << QByteArray("Hi") << "4869" << "34383639" << "Hi";
    // "Hi" has no hex digit in it, so there is nothing to turn into text.
    QTest::newRow("text") << false << QByteArray("Hi\n") << "Hi" << "4869" << "";
    QTest::newRow("hex digits of a zero byte")
        << true << QByteArray("a\0b", 3) << "610062" << "363130303632" << "a" + null + "b";
    // The letters a and b happen to be hex digits. With the sign between them skipped they make
    // the byte ab, which is not valid UTF-8 and shows as a replacement character.
    QTest::newRow("text with a zero byte")
        << false << QByteArray("a\0b\n", 4) << "a" + null + "b" << "610062"
        << QString(QChar::ReplacementCharacter);
}

void TestTerminal::selectionFields()
{
    QFETCH(bool, hex);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, selected);
    QFETCH(QString, asHex);
    QFETCH(QString, asText);

    click(hex ? rbHex : rbAscii);
    openDevice();
    QVERIFY(device->write(bytes));
    QTRY_COMPARE(received(), QStringList({selected}));

    // find() searches from the cursor onwards and selects what it finds, so the cursor has to be
    // at the start first.
    log->moveCursor(QTextCursor::Start);
    QVERIFY(log->find(selected));
    QCOMPARE(selection("leSelectionHex"), asHex);
    QCOMPARE(selection("leSelectionText"), asText);

    // Moving the cursor without keeping its anchor drops the selection, and both fields have to
    // become empty with it.
    log->moveCursor(QTextCursor::End);
    QCOMPARE(selection("leSelectionHex"), QString());
    QCOMPARE(selection("leSelectionText"), QString());
}

void TestTerminal::wireBytes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("AT\\r\\n") << "AT\\r\\n" << QByteArray("AT\r\n");
    QTest::newRow("tab") << "a\\tb" << QByteArray("a\tb");
    // Two typed backslashes and an n: the first backslash stays as it is, and the second makes a
    // line feed with the n.
    QTest::newRow("no escape for the backslash") << "\\\\n" << QByteArray("\\\n");
    QTest::newRow("upper case hex") << "$0D0A$" << QByteArray("\r\n");
    QTest::newRow("lower case hex") << "$0d0a$" << QByteArray("\r\n");
    // An odd number of digits is filled up at the front: 123 is read as 0123 and gives 01 23.
    QTest::newRow("odd digit count") << "$123$" << QByteArray("\x01\x23");
    QTest::newRow("nothing between") << "$$" << QByteArray("$$");
    QTest::newRow("space between") << "$12 34$" << QByteArray("$12 34$");
    QTest::newRow("not hex") << "$4g$" << QByteArray("$4g$");
    // The dollar sign that closes the first escape is used up, so "42$" has no opening one and
    // stays text.
    QTest::newRow("search goes on behind a match") << "$41$42$" << QByteArray("A42$");
    // 24 is the code of the dollar sign. The one it produces must not open a new escape with the
    // "41$" behind it.
    QTest::newRow("replaced bytes are not searched") << "$24$41$" << QByteArray("$41$");
    QTest::newRow("replaced bytes do not join the text behind")
        << "$24$41$ $41$" << QByteArray("$41$ A");
    // One digit is enough for an escape: $5$ gives 05 and uses up the dollar sign that 41 would
    // need in front.
    QTest::newRow("an escape sharing a dollar sign") << "$41$ $5$41$" << QByteArray("A \x05" "41$");
    QTest::newRow("every occurrence") << "x$41$y$41$" << QByteArray("xAyA");
    QTest::newRow("digits alone are text") << "12" << QByteArray("12");
    // The length is given so that the bytes from the zero on are part of the expected value.
    QTest::newRow("zero byte") << "a$00$b" << QByteArray("a\0b", 3);
    // Ordinary text goes out as UTF-8, so "é" takes two bytes next to the single one of the
    // escape.
    QTest::newRow("non-ASCII text") << "\u00e9$41$" << QByteArray("\xc3\xa9" "A");
    // The first dollar sign is followed by 40 valid digits but then by a space, so it stays text,
    // and the search still has to find the escape after it.
    QTest::newRow("long unclosed digits before an escape")
        << "$" + QString(40, 'a') + " $41$" << "$" + QByteArray(40, 'a') + " A";
}

void TestTerminal::wireBytes()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, wire);

    openDevice();
    type(cbSend, typed);
    pressEnter(cbSend);
    QCOMPARE(device->readAtLeast(wire.size()), wire);
    // The log shows the command as typed, not the bytes it was turned into.
    QCOMPARE(received(), QStringList({"Send: " + typed}));
}

void TestTerminal::echoAndHistory()
{
    openDevice();
    // Enter on an empty line sends nothing, logs nothing and leaves no entry in the history.
    pressEnter(cbSend);
    QCOMPARE(paragraphs().size(), firstReceived);
    QCOMPARE(cbSend->count(), 0);

    for (const char *text : {"b", "a"}) {
        type(cbSend, QString::fromLatin1(text));
        pressEnter(cbSend);
    }
    // "b" is now the older of two entries. Sending it again moves it to the front instead of
    // adding a third, and the button has to do the same as Enter.
    type(cbSend, QStringLiteral("b"));
    click(window->findChild<QAbstractButton *>(QStringLiteral("pbSend")));
    // Nothing was read from the device in between, so the bytes of all three sends are waiting
    // here in order.
    QCOMPARE(device->readAtLeast(3), QByteArray("bab"));
    QCOMPARE(received(), QStringList({"Send: b", "Send: a", "Send: b"}));
    QCOMPARE(sendHistory(), QStringList({"b", "a"}));
    QCOMPARE(cbSend->currentText(), QStringLiteral("b"));

    // Enter on the command shown again sends it once more.
    pressEnter(cbSend);
    QCOMPARE(device->readAtLeast(1), QByteArray("b"));
    QCOMPARE(sendHistory(), QStringList({"b", "a"}));
}

void TestTerminal::historyIsNotCompleted_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("start of a command") << "AT";
    QTest::newRow("start in another case") << "at";
    QTest::newRow("one letter") << "a";
}

// Enter sends the typed text even where the history holds a longer command that starts so.
void TestTerminal::historyIsNotCompleted()
{
    QFETCH(QString, typed);

    openDevice();
    // A combo box completes typed text in its line by default, ignoring case. "AT", "at" or "a"
    // would grow into this command, and Enter would send the longer one.
    type(cbSend, QStringLiteral("AT+RST\\r\\n"));
    pressEnter(cbSend);
    QCOMPARE(device->readAtLeast(8), QByteArray("AT+RST\r\n"));

    cbSend->setFocus();
    cbSend->clearEditText();
    QTest::keyClicks(cbSend, typed);
    QCOMPARE(cbSend->currentText(), typed);
    QTest::keyClick(cbSend, Qt::Key_Return);
    QCOMPARE(device->readAtLeast(typed.size()), typed.toLatin1());
    // The short command is an entry of its own in front of the longer one.
    QCOMPARE(sendHistory(), QStringList({typed, "AT+RST\\r\\n"}));
}

void TestTerminal::sendOnClosedPort()
{
    type(cbSend, QStringLiteral("AT"));
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (AnyPort): device not open");
    pressEnter(cbSend);
    QCOMPARE(paragraphs(), QStringList({"Port not open"}));
    QVERIFY(!paragraphs()[0].startsWith("Send"));
    // A command that could not be sent is kept in the history and in the line, so it can be sent
    // again once the port is open. No "Send:" line claims that it went out.
    QCOMPARE(sendHistory(), QStringList({"AT"}));
    QCOMPARE(cbSend->currentText(), QStringLiteral("AT"));
}

void TestTerminal::sendMacro()
{
    openDevice();
    // A macro fires through this slot with its data.
    auto sendMacro = [this](const QString &data) {
        // The slot is called by its name and argument type, both checked only at run time; the
        // call returns false if they do not match.
        QVERIFY(QMetaObject::invokeMethod(window.data(), "sendMacro", Q_ARG(QString, data)));
    };
    // A macro without data is passed over in silence, like Enter on an empty send line.
    sendMacro(QString());
    QCOMPARE(paragraphs().size(), firstReceived);

    sendMacro(QStringLiteral("AT\\r"));
    QCOMPARE(device->readAtLeast(3), QByteArray("AT\r"));
    QCOMPARE(received(), QStringList({"Send: AT\\r"}));
    // The data goes through the same escapes and the same echo as a typed command, but it does not
    // enter the history.
    QCOMPARE(cbSend->count(), 0);
}

void TestTerminal::vanishedDevice()
{
    // Without waiting for the device to come back: the next click opens the port anew.
    window->findChild<QAction *>(QStringLiteral("actionReconnect"))->trigger();
    click(rbAscii);
    openDevice();
    // Made after the opening, so that it counts just the errors that come with the loss of the
    // device.
    QSignalSpy errors(&window->serialPort(), &Port::errorOccurred);
    QVERIFY(errors.isValid());

    // The last, unfinished character still shows when the device goes.
    QVERIFY(device->write("last\xc3"));
    // The byte c3 opens a character of two bytes and is held back, so it does not show yet.
    QTRY_COMPARE(received(), QStringList({"last"}));
    // Closing the other end is what pulling out the adapter looks like to the port.
    device->closeMaster();
    QTRY_VERIFY(!window->serialPort().isOpen());
    QVERIFY(showsIcon(":/icons/img/start.png"));
    const QStringList shown = received();
    QCOMPARE(shown.size(), 4);
    // No second byte can come any more, so the held one is shown as a replacement character in its
    // line, before the messages about the loss.
    QCOMPARE(shown[0], QStringLiteral("last") + QChar(QChar::ReplacementCharacter));
    QCOMPARE(shown.mid(1), QStringList({disconnectedMessage(), "Port closed", ""}));

    // A port left open would report its error on every pass of the event loop.
    for (int i = 0; i < 200; ++i) {
        QCoreApplication::processEvents();
    }
    QVERIFY2(errors.count() <= 2, qPrintable(QString::number(errors.count())));
    QCOMPARE(received().size(), 4);

    // The next click opens again.
    openDevice();
    QVERIFY(showsIcon(":/icons/img/stop.png"));
    QVERIFY(device->write("back\n"));
    QTRY_COMPARE(received(), QStringList({"back"}));
}

void TestTerminal::longCommands_data()
{
    QTest::addColumn<bool>("fromHistory");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("wire");

    // Two digits for each of 25,000 bytes and two dollar signs make 50,002 characters; the next
    // command has 10,000 times four, 40,000.
    const QString oneEscape = '$' + QStringLiteral("41").repeated(25000) + '$';
    const QString manyEscapes = QStringLiteral("$41$").repeated(10000);
    QTest::newRow("history: one escape of 25,000 bytes")
        << true << oneEscape << QByteArray(25000, 'A');
    QTest::newRow("history: 10,000 escapes") << true << manyEscapes << QByteArray(10000, 'A');
    QTest::newRow("macro: 10,000 escapes") << false << manyEscapes << QByteArray(10000, 'A');
    QTest::newRow("macro: 40,000 characters of text")
        << false << QString(40000, 'x') << QByteArray(40000, 'x');
}

// A command longer than a line edit's default limit of 32,767 characters goes out whole:
// picked again from the history, or pasted into a macro's data and sent by its button.
// The escapes are replaced without a trace line each.
void TestTerminal::longCommands()
{
    QFETCH(bool, fromHistory);
    QFETCH(QString, command);
    QFETCH(QByteArray, wire);

    if (fromHistory) {
        // The window has to be gone before the store is written, as the history is read when a
        // window starts.
        window->close();
        window.reset();
        QScopedPointer<QSettings> store(Settings::instance()->openStore(Detect));
        store->setValue(QStringLiteral("commandhistory"), encodeCommandHistory({command}));
        // Deleting the QSettings object writes out what it still holds, which has to happen before
        // the new window reads the store.
        store.reset();
        makeWindow();
        // A new window shows the latest command in its send line, and the size proves that it was
        // not cut on the way there.
        QCOMPARE(cbSend->currentText().size(), command.size());
    }
    openDevice();
    auto *macros = window->findChild<QTableView *>(QStringLiteral("tvMacros"));
    if (!fromHistory) {
        click(window->findChild<QAbstractButton *>(QStringLiteral("pbAddMacro")));
        macros->setCurrentIndex(macros->model()->index(0, 0));
        auto *data = window->findChild<QLineEdit *>(QStringLiteral("leMacroData"));
        data->setFocus();
        // Pasting puts the whole command in at once, as a user would. Ctrl+A comes before Ctrl+V
        // so that it replaces whatever the field holds.
        QGuiApplication::clipboard()->setText(command);
        QTest::keyClick(data, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(data, Qt::Key_V, Qt::ControlModifier);
        // The model is asked before the send, so a command cut by the field shows here and not as
        // missing bytes at the device.
        QCOMPARE(qobject_cast<MacrosViewModel *>(macros->model())->macros.at(0).data.size(),
                 command.size());
    }

    // A message handler is a plain function pointer, so the lambda can capture nothing and counts
    // in a static. That keeps its value from row to row and has to be set back by hand.
    static int debugLines = 0;
    debugLines = 0;
    // The handler is in place just for the send and swallows what it counts. The old one returns
    // before the comparisons.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &) {
            debugLines += type == QtDebugMsg;
        });
    if (fromHistory) {
        pressEnter(cbSend);
    } else {
        // The send button sits in a widget laid over the table's cell, so it is reached through
        // the view and not through the model.
        QWidget *send = macros->indexWidget(macros->model()->index(0, MacrosViewModel::SendColumn));
        click(send->findChild<QAbstractButton *>());
    }
    qInstallMessageHandler(previous);
    QCOMPARE(debugLines, 0);
    QCOMPARE(device->readAtLeast(wire.size(), 60000), wire);
}

void TestTerminal::portPathWithSpace_data()
{
    QTest::addColumn<bool>("absentAtExit");
    QTest::newRow("device there at exit") << false;
    QTest::newRow("device unplugged at exit") << true;
}

// A typed path is taken whole, space and all, and comes back whole at the next start, also
// when its device is gone when the window closes; it was cut at the space, and the cut path
// was saved.
void TestTerminal::portPathWithSpace()
{
    QFETCH(bool, absentAtExit);

    device.reset(new PtyDevice);
    QVERIFY(device->isValid());
    // The link gives the device a path with a space in it, which its own name does not have.
    const QString link = env->path() + QStringLiteral("/my board");
    QVERIFY(QFile::link(device->path(), link));
    openOn(link);
    QVERIFY(window->serialPort().isOpen());
    type(cbSend, QStringLiteral("x"));
    pressEnter(cbSend);
    QCOMPARE(device->readAtLeast(1), QByteArray("x"));
    if (absentAtExit) {
        // The open port keeps its hold on the device, so only the path is missing when the window
        // closes and saves it.
        QVERIFY(QFile::remove(link));
    }

    window->close();
    window.reset();
    makeWindow();
    // Compared while the device is still absent in the second row: the saved text must not depend
    // on whether the path exists.
    QCOMPARE(cbPort->currentText(), link);
    if (absentAtExit) {
        // The link returns before the name and the path are read, so both rows make these checks
        // with the device in place.
        QVERIFY(QFile::link(device->path(), link));
    }
    QCOMPARE(cbPort->portWord(), link);
    QCOMPARE(cbPort->portPath(), link);
}

QTEST_MAIN(TestTerminal)
#include "tst_terminal.moc"
