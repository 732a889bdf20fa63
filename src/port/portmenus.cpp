/*
 * Puts the Port and Send menus, the modem line display and the file progress dialog on the main
 * window and joins them to the objects that do the work. Line settings, DTR, RTS and break go
 * through PortControl, the wait for a lost port through ReconnectWaiter, and a file's bytes
 * through FileSender. Callers report the port's fate with portOpened(), portVanished() and
 * reopenFailed(); its closing is seen from aboutToClose(). What the user should read leaves by
 * message().
 */
#include "portmenus.h"

#include "filesender.h"
#include "linesettingsdialog.h"
#include "modemlines.h"
#include "portcontrol.h"
#include "portwatcher.h"
#include "reconnectwaiter.h"
#include "serialcombo.h"
#include "storefile.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSerialPort>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

namespace {

// The store's word for each line ending, in the order of the menu.
const struct
{
    const char *name;
    const char *text;
    // Saved in the settings and matched there by restore(), so changing a word loses the choice of
    // whoever saved the old one.
    const char *word;
    // Copied into a QByteArray up to the first zero byte, so an ending cannot contain one; None
    // gives an empty array.
    const char *bytes;
    const char *tip;
} txEndings[] = {
    {"actionTxEolNone", "None", "none", "", "Send the line as typed"},
    {"actionTxEolCr", "CR", "cr", "\r", "Add a carriage return (\\r) to each line sent"},
    {"actionTxEolLf", "LF", "lf", "\n", "Add a line feed (\\n) to each line sent"},
    {"actionTxEolCrLf", "CR LF", "crlf", "\r\n", "Add \\r\\n to each line sent"},
};

} // namespace

// The helpers are children of this object or of the window, so Qt deletes them along with it. The
// port is only referred to, by the reader below among others, and has to outlive them.
PortMenus::PortMenus(QSerialPort &port, QMainWindow *window, QAbstractButton *openButton,
                     SerialCombo *ports)
    : QObject(window)
    , window(window)
    , control(new PortControl(port, this))
    , waiter(new ReconnectWaiter(this))
    , modemLines(new ModemLines(window))
    , sender(new FileSender(port, this))
    , watcher(new PortWatcher(this))
    , progressTimer(new QTimer(this))
{
    QMenu *portMenu = window->menuBar()->addMenu(tr("&Port"));
    portMenu->setObjectName(QStringLiteral("menuPort"));
    buildPortMenu(portMenu, openButton);
    QMenu *sendMenu = window->menuBar()->addMenu(tr("&Send"));
    sendMenu->setObjectName(QStringLiteral("menuSend"));
    buildSendMenu(sendMenu);

    window->statusBar()->addPermanentWidget(modemLines);
    modemLines->setReader([&port](QSerialPort::PinoutSignals &lines) {
        // An error left from earlier would pass for a failure of this read, so it goes first. An
        // error of the read itself is cleared too, and the false result reports it instead.
        if (port.error() != QSerialPort::NoError) {
            port.clearError();
        }
        lines = port.pinoutSignals();
        if (port.error() == QSerialPort::NoError) {
            return true;
        }
        port.clearError();
        return false;
    });

    connect(control, &PortControl::message, this, &PortMenus::message);
    connect(waiter, &ReconnectWaiter::attempt, this, &PortMenus::reopenRequested);
    connect(&port, &QIODevice::aboutToClose, this, [this] { showPortState(false); });
    connect(sender, &FileSender::progressed, this, &PortMenus::showProgress);
    connect(sender, &FileSender::finished, this, &PortMenus::fileFinished);
    // A device that reads nothing reports no progress: the rate still falls and "stalled"
    // shows.
    progressTimer->setInterval(500);
    connect(progressTimer, &QTimer::timeout, this, &PortMenus::refreshProgress);

    connect(watcher, &PortWatcher::portsChanged, ports, &SerialCombo::followPorts);
#ifdef Q_OS_LINUX
    // Device nodes of serial adapters come and go in /dev itself.
    watcher->watch(QStringLiteral("/dev"));
#endif
    // Comes last because it touches the actions and the modem line display made above.
    showPortState(false);
}

QAction *PortMenus::addAction(QMenu *menu, const char *name, const QString &text,
                              const QString &tip)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(tip);
    action->setStatusTip(tip);
    return action;
}

void PortMenus::buildPortMenu(QMenu *menu, QAbstractButton *openButton)
{
    // A QMenu shows no tool tips for its actions unless told to.
    menu->setToolTipsVisible(true);
    actionOpenPort = addAction(menu, "actionOpenPort", QStringLiteral("Open"),
                               tr("Open or close the port chosen in COM"));
    // Not F5 or another function key: those are what users give their macros.
    actionOpenPort->setShortcut(QKeySequence::Open);
    // Goes through the window's button, so menu, shortcut and button take one path; click() does
    // nothing while the button is disabled.
    connect(actionOpenPort, &QAction::triggered, openButton, &QAbstractButton::click);

    QAction *lineSettings = addAction(menu, "actionLineSettings",
                                      QStringLiteral("Line Settings…"),
                                      tr("Data bits, parity, stop bits and flow control"));
    connect(lineSettings, &QAction::triggered, this, &PortMenus::chooseLineSettings);
    menu->addSeparator();

    // triggered(), not toggled(): restoring the saved state checks them from code, which
    // must not reach the port.
    actionDtr = addAction(menu, "actionDtr", QStringLiteral("DTR"),
                          tr("Data Terminal Ready; many boards reset when it drops"));
    actionDtr->setCheckable(true);
    // Qt has already flipped the check mark when this runs. If the open port refuses, control
    // keeps its old value, and reading it back restores the mark: with DTR on and a refused drop,
    // the mark returns to on.
    connect(actionDtr, &QAction::triggered, this, [this](bool on) {
        control->setDataTerminalReady(on);
        actionDtr->setChecked(control->dataTerminalReady());
    });
    actionRts = addAction(menu, "actionRts", QStringLiteral("RTS"),
                          tr("Request To Send; driven by the driver under RTS/CTS flow control"));
    actionRts->setCheckable(true);
    connect(actionRts, &QAction::triggered, this, [this](bool on) {
        control->setRequestToSend(on);
        actionRts->setChecked(control->requestToSend());
    });
    actionBreak = addAction(menu, "actionBreak", QStringLiteral("Send Break"),
                            tr("Hold the line in the break state for 250 ms"));
    connect(actionBreak, &QAction::triggered, control, &PortControl::sendBreak);
    menu->addSeparator();

    actionReconnect = addAction(menu, "actionReconnect", QStringLiteral("Reconnect Automatically"),
                                tr("Open the port again when its device comes back"));
    actionReconnect->setCheckable(true);
    actionReconnect->setChecked(true);
    // Turning this off ends a wait in progress. Turning it on starts none, as a wait begins only
    // in portVanished().
    connect(actionReconnect, &QAction::triggered, this, [this](bool on) {
        if (!on) {
            stopWaiting();
        }
    });
}

void PortMenus::buildSendMenu(QMenu *menu)
{
    menu->setToolTipsVisible(true);
    menu->addSection(tr("Line Ending"));
    lineEndings = new QActionGroup(this);
    lineEndings->setExclusive(true);
    // The group keeps the order of txEndings, and restore() and save() use an action's position as
    // the index into that table, so no other action may join the group.
    for (const auto &ending : txEndings) {
        QAction *action =
            addAction(menu, ending.name, QLatin1String(ending.text), tr(ending.tip));
        action->setCheckable(true);
        action->setData(QByteArray(ending.bytes));
        lineEndings->addAction(action);
    }
    // An exclusive group starts with nothing checked, and lineEnding() uses the checked action
    // without testing for null.
    lineEndings->actions().first()->setChecked(true);
    menu->addSeparator();

    actionSendFile = addAction(menu, "actionSendFile", QStringLiteral("Send File…"),
                               tr("Send a file's bytes as they are"));
    connect(actionSendFile, &QAction::triggered, this, &PortMenus::chooseFile);
}

// Fills control first and then copies its values to the check marks. Nothing is sent to the port
// here.
void PortMenus::restore(const QSettings &store)
{
    control->restore(store);
    actionDtr->setChecked(control->dataTerminalReady());
    actionRts->setChecked(control->requestToSend());
    actionRts->setEnabled(control->rtsByHand());
    actionReconnect->setChecked(
        storedValue(store, QStringLiteral("reconnect"), QMetaType::Bool, true).toBool());
    const QString word = store.value(QStringLiteral("txeol")).toString();
    const QList<QAction *> endings = lineEndings->actions();
    for (int i = 0; i < endings.size(); ++i) {
        // A missing or unknown word matches no entry and leaves the present choice checked, which
        // is None after construction. The word "lf" matches entry 2 and checks LF.
        if (word == QLatin1String(txEndings[i].word)) {
            endings.at(i)->setChecked(true);
        }
    }
}

void PortMenus::save(QSettings *store) const
{
    control->save(store);
    store->setValue(QStringLiteral("reconnect"), actionReconnect->isChecked());
    const int ending = lineEndings->actions().indexOf(lineEndings->checkedAction());
    // indexOf() gives -1 when nothing is checked, and qMax() turns that into entry 0, "none". With
    // CR LF checked the index is 3 and "crlf" is stored.
    store->setValue(QStringLiteral("txeol"), QLatin1String(txEndings[qMax(0, ending)].word));
}

QByteArray PortMenus::lineEnding() const
{
    return lineEndings->checkedAction()->data().toByteArray();
}

QString PortMenus::checkBeforeOpen() const
{
    return control->checkBeforeOpen();
}

void PortMenus::portOpened(const QString &path)
{
    // `path` may be the waiter's own, which stop() clears: the port then had no path to wait
    // for when it went away a second time.
    openedPath = path;
    waiter->stop();
    // The port has to be open by now, as the settings kept while it was closed are given to it
    // here.
    control->applyAtOpen();
    showPortState(true);
    modemLines->start();
}

// True when a wait has begun. False, without a message, when reconnecting is switched off or no
// path was recorded by portOpened().
bool PortMenus::portVanished()
{
    if (!actionReconnect->isChecked() || openedPath.isEmpty()) {
        return false;
    }
    // Lets a new wait show its first reason even if the previous wait ended with the same one.
    lastFailure.clear();
    waiter->start(openedPath);
    emit message(QStringLiteral("Waiting for ") + openedPath + QStringLiteral("…\n"));
    return true;
}

// True only when a wait was running. Otherwise it does nothing and says nothing, so callers need
// not check first.
bool PortMenus::stopWaiting()
{
    if (!waiter->isWaiting()) {
        return false;
    }
    const QString path = waiter->path();
    waiter->stop();
    emit message(QStringLiteral("Stopped waiting for ") + path + QLatin1Char('\n'));
    return true;
}

// A device node appears before it gets its group and permissions, and a path may come back
// as something else: each reason shows once, not at every try.
void PortMenus::reopenFailed(const QString &reason)
{
    // Only the latest reason is remembered: tries failing with A, A, B, A give three messages.
    if (reason != lastFailure) {
        lastFailure = reason;
        emit message(QStringLiteral("Still waiting for ") + waiter->path()
                     + QStringLiteral(": ") + reason + QLatin1Char('\n'));
    }
}

bool PortMenus::sendingFile() const
{
    return sender->isSending();
}

// Asks only while a file is being sent. True means the port may close, and a send the user gave up
// has then been cancelled already.
bool PortMenus::mayClose()
{
    if (!sender->isSending()) {
        return true;
    }
    const QLocale locale;
    QMessageBox question(QMessageBox::Question, tr("Send File"),
                         tr("%1 is still being sent (%2 of %3 bytes). Cancel sending it?")
                             .arg(QFileInfo(sender->fileName()).fileName(),
                                  locale.toString(sender->sent()),
                                  locale.toString(sender->total())),
                         QMessageBox::NoButton, window);
    question.setObjectName(QStringLiteral("sendFileQuestion"));
    QAbstractButton *stop = question.addButton(tr("Cancel Send and Close"),
                                               QMessageBox::DestructiveRole);
    QAbstractButton *keep = question.addButton(tr("Keep Sending"), QMessageBox::RejectRole);
    // Enter and Escape both choose to keep sending; only a deliberate press of the other button
    // drops the file.
    question.setDefaultButton(qobject_cast<QPushButton *>(keep));
    question.setEscapeButton(keep);
    // exec() runs an event loop of its own, so sending goes on behind the question while the byte
    // counts in its text stand still.
    question.exec();
    if (question.clickedButton() != stop) {
        return false;
    }
    sender->cancel(); // a no-op when the file ended while the question was open
    return true;
}

void PortMenus::showPortState(bool open)
{
    // Told while the port is about to close, when it still reports itself open.
    portOpen = open;
    actionOpenPort->setText(open ? QStringLiteral("Close") : QStringLiteral("Open"));
    actionBreak->setEnabled(open);
    // One file at a time: if a send is still running the action stays off, and fileFinished() sets
    // it again.
    actionSendFile->setEnabled(open && !sender->isSending());
    if (!open) {
        modemLines->stop();
    }
}

void PortMenus::chooseLineSettings()
{
    auto *dialog = new LineSettingsDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setSettings(control->lineSettings());
    // open() returns at once, so the choice is taken here. The dialog can still be read, since
    // WA_DeleteOnClose deletes it later from the event loop.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        control->setLineSettings(dialog->settings());
        // The port may refuse part of the choice, so this follows the flow control that control
        // ended up with, not the one picked in the dialog.
        actionRts->setEnabled(control->rtsByHand());
    });
    dialog->open();
}

void PortMenus::chooseFile()
{
    auto *dialog = new QFileDialog(window, tr("Send File"));
    dialog->setObjectName(QStringLiteral("sendFileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // A cancelled dialog emits no fileSelected(), so nothing is sent.
    connect(dialog, &QFileDialog::fileSelected, this, &PortMenus::sendFile);
    dialog->open();
}

void PortMenus::sendFile(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    if (!sender->start(fileName)) {
        emit message(QStringLiteral("Cannot send ") + name + QStringLiteral(": ")
                     + sender->errorString() + QLatin1Char('\n'));
        return;
    }
    actionSendFile->setEnabled(false);
    progress = new QProgressDialog(window);
    progress->setObjectName(QStringLiteral("sendFileProgress"));
    progress->setWindowTitle(tr("Sending %1").arg(name));
    // The bar counts in int, which a large file's size in bytes would overflow, so it runs in
    // thousandths: 2500 of 10000 bytes is 250.
    progress->setRange(0, 1000);
    progress->setMinimumDuration(0);
    // Otherwise the dialog would reset and hide itself on reaching 1000, before the outcome is
    // known; fileFinished() closes it.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    connect(progress, &QProgressDialog::canceled, sender, &FileSender::cancel);
    sendClock.start();
    sendRate.restart(0);
    // A negative value lets the first showProgress() past its time limit, so the label is filled
    // in before the dialog shows.
    lastShown = -1;
    showProgress(0, sender->total());
    progress->show();
    progressTimer->start();
}

void PortMenus::showProgress(qint64 sent, qint64 total)
{
    // An empty file has a total of 0, which the divisions below could not take.
    if (!progress || total <= 0) {
        return;
    }
    // A fast port reports every few kilobytes; the label changes ten times a second.
    const qint64 now = sendClock.elapsed();
    // Reports at 0, 40 and 120 ms show the first and the third. The last one, with sent equal to
    // total, passes at any time so that the bar ends full. Skipped reports do not reach sendRate
    // either.
    if (lastShown >= 0 && now - lastShown < 100 && sent < total) {
        return;
    }
    lastShown = now;
    sendRate.record(now, sent);
    const QLocale locale;
    const QString rate = sendRate.stalled(now)
        ? tr("stalled")
        : tr("%1/s").arg(locale.formattedDataSize(sendRate.bytesPerSecond(now)));
    // The division rounds down, so 999 of 1000 bytes reads 99 % and 100 % appears only when all
    // bytes are counted.
    progress->setLabelText(tr("%1 of %2 bytes (%3 %), %4")
                               .arg(locale.toString(sent), locale.toString(total))
                               .arg(sent * 100 / total)
                               .arg(rate));
    progress->setValue(int(sent * 1000 / total));
}

// Falls under the same 100 ms limit, so a tick just after a report changes nothing.
void PortMenus::refreshProgress()
{
    showProgress(sender->sent(), sender->total());
}

// The one place where a send ends, whether done, cancelled or failed: it takes down the dialog,
// tells the outcome and gives the menu action back.
void PortMenus::fileFinished(int outcome, qint64 sent, const QString &reason)
{
    progressTimer->stop();
    const QString name = QFileInfo(sender->fileName()).fileName();
    const QLocale locale;
    const QString of = locale.toString(sent) + QStringLiteral(" of ")
        + locale.toString(sender->total()) + QStringLiteral(" bytes");
    if (progress) {
        // Closing a QProgressDialog emits canceled(), which would reach the sender as a request to
        // cancel a send that is already over.
        disconnect(progress, nullptr, sender, nullptr);
        progress->close();
        progress->deleteLater();
    }
    switch (outcome) {
    case FileSender::Done:
        emit message(QStringLiteral("Sent ") + locale.toString(sent)
                     + QStringLiteral(" bytes from ") + name + QLatin1Char('\n'));
        break;
    case FileSender::Cancelled:
        emit message(QStringLiteral("Sending ") + name + QStringLiteral(" cancelled after ")
                     + of + QLatin1Char('\n'));
        break;
    // Each outcome other than done or cancelled counts as a failure, and only then is the reason
    // shown.
    default:
        emit message(QStringLiteral("Sending ") + name + QStringLiteral(" failed after ") + of
                     + QStringLiteral(": ") + reason + QLatin1Char('\n'));
        break;
    }
    // Takes the state last given to showPortState(), as a port about to close still reports itself
    // open.
    actionSendFile->setEnabled(portOpen);
}
