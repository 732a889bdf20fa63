#include "mainwindow.h"
#include "highlightmodel.h"
#include "program.h"

#include "process.h"
#include "ptydevice.h"
#include "smalldisk.h"
#include "testenv.h"
#include "windowdriver.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTableView>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The menus of the main window: saving the view, logging to a file, finding, pausing, line
// endings and the scrollback limit, against a pseudo-terminal that plays the device and
// real files in a temporary folder.
class TestMainMenus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void menusAndKeys();
    void saveView();
    void logFile_data();
    void logFile();
    void logToExisting_data();
    void logToExisting();
    void logStops_data();
    void logStops();
    void logToPipeWithoutReader();
    void findBarFromTheMenu();
    void viewOptionsKept();
    void deviceColoursFromTheMenu();
    void readingToolsFromTheMenu();

private:
    QAction *action(const char *name) const;
    // Answers the modal dialogs that come next, one function each, in order.
    void answerDialogs(const QList<std::function<void(QWidget *)>> &answers);
    static void chooseFile(QWidget *dialog, const QString &path);
    static void pressButton(QWidget *box, const QString &text);
    void makeWindow();
    void startLogging(const QString &path);
    void activate();
    void openDevice();
    QStringList paragraphs() const;
    QString path(const QString &name) const { return env->path() + QLatin1Char('/') + name; }

    QScopedPointer<TestEnvironment> env;
    QScopedPointer<MainWindow> window;
    QScopedPointer<PtyDevice> device;
    QPlainTextEdit *log = nullptr;
    QList<std::function<void(QWidget *)>> pendingAnswers;
    QTimer *dialogWatch = nullptr;
};

QAction *TestMainMenus::action(const char *name) const
{
    auto *found = window->findChild<QAction *>(QLatin1String(name));
    if (!found) {
        qWarning("no action %s", name);
    }
    return found;
}

void TestMainMenus::initTestCase()
{
    ignoreBrokenPipes(); // as the program does at its start
    env.reset(new TestEnvironment);
    dialogWatch = new QTimer(this);
    dialogWatch->setInterval(20);
    connect(dialogWatch, &QTimer::timeout, this, [this] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (dialog && dialog->isVisible() && !pendingAnswers.isEmpty()
            && !dialog->property("answered").toBool()) {
            dialog->setProperty("answered", true);
            // Answered from a timer of its own: the answer may open the next dialog, and a
            // timer does not fire again inside its own handler.
            QTimer::singleShot(0, dialog, [dialog, answer = pendingAnswers.takeFirst()] {
                answer(dialog);
            });
        }
        if (pendingAnswers.isEmpty()) {
            dialogWatch->stop();
        }
    });
}

void TestMainMenus::init()
{
    env->reset();
    makeWindow();
}

void TestMainMenus::makeWindow()
{
    window.reset(new MainWindow);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.data()));
    log = window->findChild<QPlainTextEdit *>(QStringLiteral("log"));
    QVERIFY(log);
    auto *cbTimestamp = window->findChild<QAbstractButton *>(QStringLiteral("cbTimestamp"));
    if (cbTimestamp->isChecked()) {
        QTest::mouseClick(cbTimestamp, Qt::LeftButton);
    }
    QTest::mouseClick(window->findChild<QRadioButton *>(QStringLiteral("rbAscii")),
                      Qt::LeftButton, {}, QPoint(4, 4));
}

void TestMainMenus::cleanup()
{
    QVERIFY2(pendingAnswers.isEmpty(), "a dialog that was expected never came");
    pendingAnswers.clear();
    if (window) {
        window->close();
    }
    window.reset();
    device.reset();
}

void TestMainMenus::answerDialogs(const QList<std::function<void(QWidget *)>> &answers)
{
    pendingAnswers = answers;
    dialogWatch->start();
}

// Types the path into the dialog's file name and presses Enter, as a user does.
void TestMainMenus::chooseFile(QWidget *dialog, const QString &path)
{
    auto *fileDialog = qobject_cast<QFileDialog *>(dialog);
    QVERIFY2(fileDialog, dialog->metaObject()->className());
    typeFileName(fileDialog, path);
}

void TestMainMenus::pressButton(QWidget *box, const QString &text)
{
    auto *messageBox = qobject_cast<QMessageBox *>(box);
    QVERIFY2(messageBox, box->metaObject()->className());
    const auto buttons = messageBox->findChildren<QAbstractButton *>();
    for (QAbstractButton *button : buttons) {
        if (button->text().remove(QLatin1Char('&')) == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    messageBox->reject(); // so that the test fails instead of waiting for ever
    QFAIL(qPrintable(QStringLiteral("no button ") + text));
}

void TestMainMenus::startLogging(const QString &file)
{
    answerDialogs({[file](QWidget *d) { chooseFile(d, file); }});
    action("actionLogToFile")->trigger();
    QVERIFY(action("actionLogToFile")->isChecked());
    activate();
}

// The window is active again once a dialog closed, as when the user clicks into it.
void TestMainMenus::activate()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.data()));
}

void TestMainMenus::openDevice()
{
    device.reset(new PtyDevice);
    QVERIFY(device->isValid());
    auto *cbPort = window->findChild<QComboBox *>(QStringLiteral("cbPort"));
    cbPort->setEditText(device->path());
    QTest::mouseClick(window->findChild<QToolButton *>(QStringLiteral("pbOpen")), Qt::LeftButton);
    const QStringList shown = paragraphs();
    QCOMPARE(shown.mid(shown.size() - 2), QStringList({"Port open ok", ""}));
}

QStringList TestMainMenus::paragraphs() const
{
    QStringList blocks;
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next()) {
        blocks << block.text();
    }
    return blocks;
}

// File, Edit and View come first in the bar; the standard keys reach the actions; the view's
// context menu holds the actions that concern it.
void TestMainMenus::menusAndKeys()
{
    const auto menus = window->menuBar()->actions();
    QVERIFY(menus.size() >= 3);
    QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
    QCOMPARE(menus[1]->text(), QStringLiteral("&Edit"));
    QCOMPARE(menus[2]->text(), QStringLiteral("&View"));

    QStringList context;
    for (QAction *entry : log->actions()) {
        context << (entry->isSeparator() ? QStringLiteral("-") : entry->objectName());
    }
    QCOMPARE(context, QStringList({"actionCopy", "actionSelectAll", "-", "actionFind",
                                   "actionFilter", "actionSaveView", "-", "actionClear",
                                   "actionPause"}));
    QCOMPARE(log->contextMenuPolicy(), Qt::ActionsContextMenu);

    // Keys pressed with the focus on the send line.
    auto *cbSend = window->findChild<QComboBox *>(QStringLiteral("cbSend"));
    cbSend->setFocus();
    QSignalSpy quit(action("actionQuit"), &QAction::triggered);
    QSignalSpy find(action("actionFind"), &QAction::triggered);
    QSignalSpy pause(action("actionPause"), &QAction::triggered);
    QTest::keyClick(cbSend, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(find.count(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_ScrollLock);
    QCOMPARE(pause.count(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quit.count(), 1);
    QTRY_VERIFY(!window->isVisible());
}

// What the view shows goes to a file as UTF-8, and a file that cannot be written is reported.
void TestMainMenus::saveView()
{
    openDevice();
    const QString text = QStringLiteral("Grüße aus Zürich ✓ 日本語\r\nnext line");
    QVERIFY(device->write(text.toUtf8() + '\n'));
    QTRY_VERIFY(paragraphs().contains(QStringLiteral("next line")));

    const QString file = path(QStringLiteral("view.txt"));
    answerDialogs({[file](QWidget *d) { chooseFile(d, file); }});
    QTest::keyClick(log, Qt::Key_S, Qt::ControlModifier);
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QCOMPARE(QString::fromUtf8(bytes), log->toPlainText());
    QVERIFY(bytes.contains(QStringLiteral("Grüße aus Zürich ✓ 日本語").toUtf8()));
    QCOMPARE(QDir(env->path()).entryList(QDir::Files), QStringList({"view.txt"}));

    // A file nobody may write: the message says why, and the view keeps its text.
    QString message;
    answerDialogs({[](QWidget *d) { chooseFile(d, QStringLiteral("/proc/version")); },
                   [](QWidget *d) { pressButton(d, QStringLiteral("Yes")); }, // replace it
                   [&message](QWidget *d) {
                       message = qobject_cast<QMessageBox *>(d)->text();
                       pressButton(d, QStringLiteral("OK"));
                   }});
    action("actionSaveView")->trigger();
    QVERIFY2(message.startsWith(QStringLiteral("The view could not be saved to /proc/version:\n"))
                 && message.size() > 47,
             qPrintable(message));
    QVERIFY(paragraphs().contains(QStringLiteral("next line")));
}

void TestMainMenus::logFile_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addRow("text") << "rbAscii";
    QTest::addRow("hex") << "rbHex";
}

// Every byte as it came, whatever the view makes of it: through a mode switch and a device
// that goes away and comes back.
void TestMainMenus::logFile()
{
    QFETCH(QString, mode);
    QTest::mouseClick(window->findChild<QRadioButton *>(mode), Qt::LeftButton, {}, QPoint(4, 4));
    openDevice();
    const QString file = path(QStringLiteral("capture.bin"));
    startLogging(file);
    QCOMPARE(paragraphs().last(), "Logging to " + file);
    auto *label = window->findChild<QLabel *>(QStringLiteral("lblLogFile"));
    QVERIFY(label && label->isVisible());

    QByteArray sent(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(4711);
    random.fillRange(reinterpret_cast<quint32 *>(sent.data()), sent.size() / 4);
    QVERIFY(device->write(sent.left(sent.size() / 2)));
    // The other mode for the second half.
    QTest::mouseClick(window->findChild<QRadioButton *>(mode == "rbHex" ? "rbAscii" : "rbHex"),
                      Qt::LeftButton, {}, QPoint(4, 4));
    auto fileBytes = [&file] {
        QFile read(file);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    };
    // Paused, the view holds still and the file goes on.
    QTRY_COMPARE_WITH_TIMEOUT(fileBytes().size(), sent.size() / 2, 30000);
    QTest::keyClick(log, Qt::Key_ScrollLock);
    QVERIFY(action("actionPause")->isChecked());
    const QString before = log->toPlainText();
    QVERIFY(device->write(sent.mid(sent.size() / 2)));
    QTRY_COMPARE_WITH_TIMEOUT(fileBytes().size(), sent.size(), 30000);
    QVERIFY(fileBytes() == sent);
    auto *paused = window->findChild<QLabel *>(QStringLiteral("lblPaused"));
    QVERIFY(paused && paused->isVisible());
    QTRY_COMPARE(paused->text(), QStringLiteral("Paused: %1 bytes held")
                                     .arg(QLocale().toString(sent.size() - sent.size() / 2)));
    QCOMPARE(log->toPlainText(), before);
    QTest::keyClick(log, Qt::Key_ScrollLock);
    QVERIFY(!paused->isVisible());
    QTRY_VERIFY(log->toPlainText().size() > before.size());
    QTRY_VERIFY(label->text().contains(QLocale().toString(sent.size())));
    QVERIFY(label->text().contains(QStringLiteral("capture.bin")));

    // The device goes: logging goes on for the next one, opened by a click.
    action("actionReconnect")->trigger();
    QVERIFY(!action("actionReconnect")->isChecked());
    device->closeMaster();
    QTRY_VERIFY(paragraphs().contains(QStringLiteral("Port closed")));
    QVERIFY(action("actionLogToFile")->isChecked());
    openDevice();
    QVERIFY(device->write(QByteArray("\0\r\n\xff tail", 9)));
    QTRY_COMPARE_WITH_TIMEOUT(fileBytes().size(), sent.size() + 9, 10000);
    QCOMPARE(fileBytes().mid(sent.size() - 16), sent.right(16) + QByteArray("\0\r\n\xff tail", 9));
    QVERIFY(fileBytes() == sent + QByteArray("\0\r\n\xff tail", 9));

    // Unchecked, it stops at once, with everything written.
    QVERIFY(device->write("more"));
    QTRY_VERIFY(log->toPlainText().contains(mode == "rbHex" ? "more" : "6d6f7265"));
    action("actionLogToFile")->trigger();
    QVERIFY(!action("actionLogToFile")->isChecked());
    QVERIFY(!label->isVisible());
    QCOMPARE(fileBytes(), sent + QByteArray("\0\r\n\xff tailmore", 13));
    QCOMPARE(paragraphs().last(),
             "Logging stopped: " + QLocale().toString(sent.size() + 13) + " bytes");
    QVERIFY(device->write("after"));
    QTRY_VERIFY(log->toPlainText().contains(mode == "rbHex" ? "after" : "6166746572"));
    QCOMPARE(fileBytes().size(), sent.size() + 13);
}

void TestMainMenus::logToExisting_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("logging");
    QTest::addRow("append") << "Append" << QByteArray("before|new") << true;
    QTest::addRow("replace") << "Replace" << QByteArray("new") << true;
    QTest::addRow("cancel") << "Cancel" << QByteArray("before|") << false;
}

void TestMainMenus::logToExisting()
{
    QFETCH(QString, answer);
    QFETCH(QByteArray, content);
    QFETCH(bool, logging);

    const QString file = path(QStringLiteral("old.log"));
    QFile old(file);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("before|");
    old.close();
    openDevice();
    answerDialogs({[file](QWidget *d) { chooseFile(d, file); },
                   [answer](QWidget *d) { pressButton(d, answer); }});
    action("actionLogToFile")->trigger();
    QCOMPARE(action("actionLogToFile")->isChecked(), logging);
    QVERIFY(device->write("new"));
    QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("new")));
    window.reset(); // the end of the program writes what waits
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), content);
}

void TestMainMenus::logStops_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    QTest::addRow("full device") << "/dev/full" << ""
                                 << "Logging to /dev/full stopped: No space left on device";
    // The count of bytes is what reached the disk.
    QTest::addRow("disk full in a write") << "small/full.log" << "small disk"
                                          << "Logging to %1 stopped: No space left on device";
    QTest::addRow("file removed") << "gone.log" << "remove"
                                  << "Logging to %1 stopped: the file was removed";
    // Made anew within the second between two writes, it was taken for the same file.
    QTest::addRow("file replaced") << "new.log" << "replace"
                                   << "Logging to %1 stopped: the file was replaced";
    // The program ended with SIGPIPE.
    QTest::addRow("reader of a pipe goes") << "pipe" << "reader goes"
                                           << "Logging to %1 stopped: its reader went away";
}

// The log stops with a message in the view and the count of bytes that reached the file;
// the view loses nothing.
void TestMainMenus::logStops()
{
    QFETCH(QString, file);
    QFETCH(QString, change);
    QFETCH(QString, message);

    if (!file.startsWith(QLatin1Char('/'))) {
        file = path(file);
        message = message.arg(file);
    }
    QScopedPointer<SmallDisk> disk;
    if (change == "small disk") {
        disk.reset(new SmallDisk(path("small"), 64));
        if (!disk->isMounted()) {
            QSKIP("This test needs to mount a small file system");
        }
        QVERIFY(disk->leaveRoom(10000));
    }
    int reader = -1;
    if (change == "reader goes") {
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        reader = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
    }
    openDevice();
    QVERIFY(device->write("a\n"));
    QTRY_VERIFY(paragraphs().contains(QStringLiteral("a")));
    if (QFileInfo(file).isFile()) {
        answerDialogs({[file](QWidget *d) { chooseFile(d, file); },
                       [](QWidget *d) { pressButton(d, QStringLiteral("Append")); }});
        action("actionLogToFile")->trigger();
        QVERIFY(action("actionLogToFile")->isChecked());
    } else {
        startLogging(file);
    }
    if (change == "remove" || change == "replace") {
        QVERIFY(QFile::remove(file));
    }
    if (change == "replace") {
        QFile again(file);
        QVERIFY(again.open(QIODevice::WriteOnly));
    }
    if (change == "reader goes") {
        QVERIFY(device->write("first\n"));
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                char buffer[64];
                const ssize_t count = ::read(reader, buffer, sizeof buffer);
                got += QByteArray(buffer, int(qMax<ssize_t>(count, 0)));
                return got.size() >= 6;
            }(),
            10000);
        QCOMPARE(got, QByteArray("first\n"));
        ::close(reader);
    }
    QByteArray lines;
    QString expected;
    for (int i = 0; i < 2000; ++i) {
        lines += "line " + QByteArray::number(i) + '\n';
        expected += QStringLiteral("line %1").arg(i);
    }
    QVERIFY(device->write(lines));
    QTRY_VERIFY_WITH_TIMEOUT(paragraphs().contains(message), 10000);
    QVERIFY(!action("actionLogToFile")->isChecked());
    QVERIFY(!window->findChild<QLabel *>(QStringLiteral("lblLogFile"))->isVisible());
    // What reached the pipe's reader, or the disk; nothing in the other cases.
    const qint64 count = change == "reader goes" ? 6
        : change == "small disk"                 ? QFileInfo(file).size()
                                                 : 0;
    QVERIFY(count > 0 || change != "small disk");
    const QString stopped =
        QStringLiteral("Logging stopped: %1 bytes").arg(QLocale().toString(count));
    const QStringList told = paragraphs();
    QVERIFY2(told.indexOf(stopped) == told.indexOf(message) + 1, qPrintable(told.join('|')));
    QTRY_VERIFY(paragraphs().contains(QStringLiteral("line 1999")));
    // The messages may come between two reads of a line; every byte is there around them.
    QStringList shown = paragraphs();
    shown.removeAll(message);
    shown.removeAll(stopped);
    const QString text = shown.join(QString());
    QCOMPARE(text.mid(text.indexOf(QStringLiteral("line 0")), expected.size()), expected);
}

// A pipe that nothing reads is refused at once: opening it waited for a reader, and the
// window hung until one came.
void TestMainMenus::logToPipeWithoutReader()
{
    const QString file = path(QStringLiteral("unread"));
    QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    QString told;
    answerDialogs({[file](QWidget *d) { chooseFile(d, file); },
                   [&told](QWidget *d) {
                       told = qobject_cast<QMessageBox *>(d)->text();
                       pressButton(d, QStringLiteral("OK"));
                   }});
    action("actionLogToFile")->trigger();
    QTRY_VERIFY(!told.isEmpty());
    QCOMPARE(told, file + " could not be opened for logging:\nNothing reads from it");
    QVERIFY(!action("actionLogToFile")->isChecked());
}

// Ctrl+F opens the bar on the view's text; Escape closes it and the send line has the focus.
void TestMainMenus::findBarFromTheMenu()
{
    openDevice();
    QVERIFY(device->write("first\nsecond match\nthird\n"));
    QTRY_VERIFY(paragraphs().contains(QStringLiteral("third")));
    auto *findBar = window->findChild<QWidget *>(QStringLiteral("findBar"));
    auto *leFind = window->findChild<QLineEdit *>(QStringLiteral("leFind"));
    QVERIFY(findBar && leFind && findBar->isHidden());
    QTest::keyClick(log, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(findBar->isVisible());
    QTRY_VERIFY(leFind->hasFocus());
    QTRY_VERIFY2(leFind->width() >= 20 * leFind->fontMetrics().averageCharWidth(),
                 "the find field has room for a few words");
    QTest::keyClicks(leFind, QStringLiteral("match"));
    QTRY_COMPARE(log->textCursor().selectedText(), QStringLiteral("match"));
    QTest::keyClick(leFind, Qt::Key_Escape);
    QVERIFY(findBar->isHidden());
    QTRY_VERIFY(window->findChild<QComboBox *>(QStringLiteral("cbSend"))->hasFocus());
}

// The line ending and the scrollback limit chosen in the menu hold for the next start.
void TestMainMenus::viewOptionsKept()
{
    action("actionEolCrLf")->trigger();
    answerDialogs({[](QWidget *d) {
        auto *spin = d->findChild<QSpinBox *>();
        QVERIFY(spin);
        QCOMPARE(spin->value(), 1000000); // the default
        spin->selectAll();
        QTest::keyClicks(spin, QStringLiteral("40"));
        QTest::keyClick(spin, Qt::Key_Return);
    }});
    action("actionScrollback")->trigger();
    window->close();
    window.reset();

    makeWindow();
    QVERIFY(action("actionEolCrLf")->isChecked());
    QVERIFY(!action("actionEolLf")->isChecked());
    openDevice();
    QByteArray lines;
    for (int i = 0; i < 100; ++i) {
        lines += "line " + QByteArray::number(i) + "\r\n";
    }
    QVERIFY(device->write(lines));
    const QString told = QStringLiteral("Scrollback limit reached: the oldest lines are dropped "
                                        "(View > Scrollback Limit)");
    QTRY_VERIFY(paragraphs().contains(QStringLiteral("line 99")));
    QStringList shown = paragraphs();
    QVERIFY2(shown.size() <= 40, qPrintable(QString::number(shown.size())));
    QVERIFY(shown.count(told) <= 1); // a later drop may take it too
    shown.removeAll(told);
    QCOMPARE(shown.last(), QStringLiteral("line 99"));
    QCOMPARE(shown.first(), QStringLiteral("line %1").arg(100 - shown.size()));
}

// View > Device Colours colours what the device sends and hides its sequences, the log file
// keeps the bytes as they came, and the option and the timestamp format hold for the next start.
void TestMainMenus::deviceColoursFromTheMenu()
{
    QVERIFY(!action("actionAnsiColours")->isChecked());
    QVERIFY(action("actionStampTimeOfDay")->isChecked());
    openDevice();
    startLogging(path("colours.log"));
    action("actionAnsiColours")->trigger();
    const QByteArray line = "\x1b[0;31mE (2980) mqtt: refused\x1b[0m \x1b]0;title\x07" "done\n";
    QVERIFY(device->write(line));
    QTRY_VERIFY(paragraphs().contains(QStringLiteral("E (2980) mqtt: refused done")));
    const int at = log->toPlainText().indexOf(QStringLiteral("E (2980)"));
    QTextCursor cursor(log->document());
    cursor.setPosition(at + 1);
    QCOMPARE(cursor.charFormat().foreground().color(), QColor(205, 0, 0));
    cursor.setPosition(log->toPlainText().indexOf(QStringLiteral("done")) + 1);
    QVERIFY(!cursor.charFormat().hasProperty(QTextFormat::ForegroundBrush));
    action("actionLogToFile")->trigger(); // stops
    QFile file(path("colours.log"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains(line));

    action("actionStampDelta")->trigger();
    window->close();
    window.reset();
    makeWindow();
    QVERIFY(action("actionAnsiColours")->isChecked());
    QVERIFY(action("actionStampDelta")->isChecked());
    QVERIFY(!action("actionStampTimeOfDay")->isChecked());
}

// The highlight rules edited in their dialog are the program's and kept; Highlight and the
// dump layout hold for the next start; the filter bar opens with its key.
void TestMainMenus::readingToolsFromTheMenu()
{
    HighlightModel *rules = Program::instance()->highlightRules();
    QCOMPARE(rules->rules(), Highlighter::logLevels()); // present from the first start
    answerDialogs({[](QWidget *d) {
        auto *table = d->findChild<QTableView *>(QStringLiteral("tvHighlights"));
        QVERIFY(table);
        QCOMPARE(table->model()->rowCount(), 10);
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("pbHighlightAdd")),
                          Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("boot"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        auto *box = d->findChild<QDialogButtonBox *>(QStringLiteral("bbHighlights"));
        QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }});
    action("actionHighlights")->trigger();
    activate();
    QCOMPARE(rules->rules().size(), 11);
    QCOMPARE(rules->rules().last().pattern, QStringLiteral("boot"));
    action("actionHighlight")->trigger();
    action("actionHexDump")->trigger();

    QTest::keyClick(window.data(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(window->findChild<QWidget *>(QStringLiteral("filterBar"))->isVisible());

    openDevice();
    QTest::mouseClick(window->findChild<QRadioButton *>(QStringLiteral("rbHex")),
                      Qt::LeftButton);
    QVERIFY(device->write("0123456789abcdefXY"));
    QTRY_VERIFY(paragraphs().join(QLatin1Char('\n')).contains(QLatin1String("|XY|")));
    window->close();
    window.reset();

    rules->setRules({});
    makeWindow();
    QVERIFY(action("actionHighlight")->isChecked());
    QVERIFY(action("actionHexDump")->isChecked());
    QScopedPointer<QSettings> store(Program::instance()->openStore());
    QCOMPARE(HighlightModel::read(*store).size(), 11);
}

QTEST_MAIN(TestMainMenus)
#include "tst_mainmenus.moc"
