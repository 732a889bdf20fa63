/*
 * Builds a window's Port and Send menus and its status bar fields, and keeps them in step with the
 * session's port. What the user picks goes from the actions to the session, its PortControl or its
 * FileSender; their signals and the port's come back to set check marks, enabled states and the
 * label. The handlers share two flags, portOpen from showPortState() and lineControl from
 * showLineControl(), and the label is redrawn from them, so they must be set first. A file send
 * runs from chooseFile() through sendFile() to fileFinished(), with a progress dialog open in
 * between.
 */
#include "portmenus.h"

#include "filesender.h"
#include "linesettingsdialog.h"
#include "modemlines.h"
#include "portcontrol.h"
#include "portname.h"
#include "portwatcher.h"
#include "serialcombo.h"
#include "session.h"
#include "transferprogress.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QStringListModel>
#include <QTimer>

namespace {

// The line endings of the send line, in the order of the menu; the session keeps them in the
// store by name.
const struct
{
    // Becomes the action's object name.
    const char *name;
    // Shown as it stands, while the tip goes through tr().
    const char *text;
    // Carried as the action's data. It is read up to its terminating zero, so an ending that holds
    // a zero byte would be cut short here.
    const char *bytes;
    const char *tip;
} txEndings[] = {
    {"actionTxEolNone", "None", "", "Send the line as typed"},
    {"actionTxEolCr", "CR", "\r", "Add a carriage return (\\r) to each line sent"},
    {"actionTxEolLf", "LF", "\n", "Add a line feed (\\n) to each line sent"},
    {"actionTxEolCrLf", "CR LF", "\r\n", "Add \\r\\n to each line sent"},
};

} // namespace

// The menus and the label must exist before the signals are connected and before showPortState()
// runs at the end, since the handlers use the actions without a null check.
PortMenus::PortMenus(Session *session, QMainWindow *window, QAbstractButton *openButton,
                     SerialCombo *ports)
    : QObject(window)
    , session(session)
    , window(window)
    , ports(ports)
    , modemLines(new ModemLines(window))
    , watcher(new PortWatcher(this))
    , lineLabel(new QLabel(window))
{
    QMenu *portMenu = window->menuBar()->addMenu(tr("&Port"));
    portMenu->setObjectName(QStringLiteral("menuPort"));
    buildPortMenu(portMenu, openButton);
    QMenu *sendMenu = window->menuBar()->addMenu(tr("&Send"));
    sendMenu->setObjectName(QStringLiteral("menuSend"));
    buildSendMenu(sendMenu);

    lineLabel->setObjectName(QStringLiteral("lblLineSettings"));
    window->statusBar()->addPermanentWidget(lineLabel);
    window->statusBar()->addPermanentWidget(modemLines);
    Port &port = session->port();
    // The reader keeps a reference to the port, not a copy, so the port must live as long as
    // modemLines may call it.
    modemLines->setReader([&port](Port::ModemLineSet &lines) { return port.modemLines(&lines); });
    connect(&port, &Port::modemLinesChanged, modemLines, &ModemLines::refresh);
    connect(&port, &Port::lineConfirmed, this, &PortMenus::showLineSettings);

    connect(session, &Session::lineSettingsGiven, this, &PortMenus::portOpening);
    // A script changes the line too.
    connect(session->control(), &PortControl::changed, this, [this] {
        // setChecked() does not emit triggered(), so showing the new state here does not send it
        // back to the control.
        PortControl *control = this->session->control();
        actionDtr->setChecked(control->dataTerminalReady());
        actionRts->setChecked(control->requestToSend());
        // RTS can be switched only when the port has line control and the flow control leaves the
        // line to the user.
        actionRts->setEnabled(lineControl && control->rtsByHand());
        showLineSettings();
    });
    connect(session, &Session::opened, this, [this] {
        showPortState(true);
        rememberAddress(this->session->path());
    });
    // Told while the port is about to close, when it still reports itself open.
    connect(&port, &QIODevice::aboutToClose, this, [this] { showPortState(false); });
    FileSender *sender = session->fileSender();
    connect(sender, &FileSender::progressed, this, [this](qint64 sent, qint64 total) {
        if (progress) {
            progress->showProgress(sent, total);
        }
    });
    connect(sender, &FileSender::finished, this, &PortMenus::fileFinished);

    // The port selector is the receiver, so the list follows the devices without passing through
    // this class.
    connect(watcher, &PortWatcher::portsChanged, ports, &SerialCombo::followPorts);
#ifdef Q_OS_LINUX
    // Device nodes of serial adapters come and go in /dev itself.
    watcher->watch(QStringLiteral("/dev"));
#endif
    // Starts from the closed state, which enables the line actions, disables Send Break and Send
    // File, and draws the label for the first time.
    showPortState(false);
}

QAction *PortMenus::addAction(QMenu *menu, const char *name, const QString &text,
                              const QString &tip)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(tip);
    action->setStatusTip(tip);
    // Keeps the normal tip on the action itself, so that showLineControl() can bring it back after
    // replacing it with the reason the action is greyed.
    action->setProperty("usualTip", tip);
    return action;
}

void PortMenus::buildPortMenu(QMenu *menu, QAbstractButton *openButton)
{
    menu->setToolTipsVisible(true);
    actionOpenPort = addAction(menu, "actionOpenPort", QStringLiteral("Open"),
                               tr("Open or close the port chosen in COM"));
    // Not F5 or another function key: those are what users give their macros.
    actionOpenPort->setShortcut(QKeySequence::Open);
    // Goes through the button, so menu, shortcut and button share one way to open and close. A
    // disabled button ignores click(), and the action then does nothing.
    connect(actionOpenPort, &QAction::triggered, openButton, &QAbstractButton::click);

    actionLineSettings = addAction(menu, "actionLineSettings", QStringLiteral("Line Settings…"),
                                   tr("Data bits, parity, stop bits and flow control"));
    connect(actionLineSettings, &QAction::triggered, this, &PortMenus::chooseLineSettings);
    menu->addSeparator();

    // triggered(), not toggled(): restoring the saved state checks them from code, which
    // must not reach the port.
    actionDtr = addAction(menu, "actionDtr", QStringLiteral("DTR"),
                          tr("Data Terminal Ready; many boards reset when it drops"));
    actionDtr->setCheckable(true);
    connect(actionDtr, &QAction::triggered, this, [this](bool on) {
        session->control()->setDataTerminalReady(on);
        // The click has already flipped the check mark. Reading the state back puts the mark right
        // if the control did not take the change.
        actionDtr->setChecked(session->control()->dataTerminalReady());
    });
    actionRts = addAction(menu, "actionRts", QStringLiteral("RTS"),
                          tr("Request To Send; driven by the driver under RTS/CTS flow control"));
    actionRts->setCheckable(true);
    connect(actionRts, &QAction::triggered, this, [this](bool on) {
        session->control()->setRequestToSend(on);
        actionRts->setChecked(session->control()->requestToSend());
    });
    actionBreak = addAction(menu, "actionBreak", QStringLiteral("Send Break"),
                            tr("Hold the line in the break state for 250 ms"));
    connect(actionBreak, &QAction::triggered, session->control(), &PortControl::sendBreak);
    menu->addSeparator();

    actionReconnect = addAction(menu, "actionReconnect", QStringLiteral("Reconnect Automatically"),
                                tr("Open the port again when its device comes back"));
    actionReconnect->setCheckable(true);
    // Only the mark until restore() replaces it with the session's setting; the session is not
    // told of it here.
    actionReconnect->setChecked(true);
    connect(actionReconnect, &QAction::triggered, session, &Session::setReconnect);
}

void PortMenus::buildSendMenu(QMenu *menu)
{
    menu->setToolTipsVisible(true);
    menu->addSection(tr("Line Ending"));
    lineEndings = new QActionGroup(this);
    // Exclusive, so checking one ending unchecks the one before, which restore() relies on.
    lineEndings->setExclusive(true);
    for (const auto &ending : txEndings) {
        QAction *action =
            addAction(menu, ending.name, QLatin1String(ending.text), tr(ending.tip));
        action->setCheckable(true);
        action->setData(QByteArray(ending.bytes));
        lineEndings->addAction(action);
    }
    // Marks the first entry without telling the session, as only triggered() is connected. It
    // stays marked if restore() finds no ending equal to the session's.
    lineEndings->actions().first()->setChecked(true);
    connect(lineEndings, &QActionGroup::triggered, session, [this](QAction *action) {
        session->setLineEnding(action->data().toByteArray());
    });
    menu->addSeparator();

    actionSendFile = addAction(menu, "actionSendFile", QStringLiteral("Send File…"),
                               tr("Send a file's bytes as they are"));
    connect(actionSendFile, &QAction::triggered, this, &PortMenus::chooseFile);
}

void PortMenus::restore()
{
    const PortControl *control = session->control();
    actionDtr->setChecked(control->dataTerminalReady());
    actionRts->setChecked(control->requestToSend());
    actionRts->setEnabled(control->rtsByHand());
    actionReconnect->setChecked(session->reconnects());
    for (QAction *action : lineEndings->actions()) {
        // Compares the bytes, not the names, so the session's ending is found whatever the order
        // of the table.
        if (action->data().toByteArray() == session->lineEnding()) {
            action->setChecked(true);
        }
    }
    // The session took its rate from the window after the label was first drawn.
    showLineSettings();
}

void PortMenus::setRecentAddresses(QStringListModel *list)
{
    recentAddresses = list;
    // Reads the member at each call and replaces the selector's extra items as a whole, so it does
    // not matter which rows changed.
    const auto show = [this] { ports->setExtraItems(recentAddresses->stringList()); };
    connect(list, &QAbstractItemModel::dataChanged, ports, show);
    // setStringList() resets the model, so an address remembered by one window reaches the
    // selectors of all windows that share the list through this signal.
    connect(list, &QAbstractItemModel::modelReset, ports, show);
    connect(list, &QAbstractItemModel::rowsInserted, ports, show);
    connect(list, &QAbstractItemModel::rowsRemoved, ports, show);
    show();
}

void PortMenus::portOpening()
{
    const Port &port = session->port();
    showLineControl(port.hasLineControl());
    if (port.hasLineControl()) {
        // Skipped for a port without line control, where showLineControl() has just stopped the
        // display with a reason. The argument is true for a port that does not report its modem
        // lines itself.
        modemLines->start(!port.reportsModemLines());
    }
    showLineSettings();
}

void PortMenus::rememberAddress(const QString &path)
{
    // Does nothing before setRecentAddresses() was called, and keeps local ports out of the list.
    if (!recentAddresses || !PortName::isNetwork(path)) {
        return;
    }
    QStringList list = recentAddresses->stringList();
    // Removed before it is put in front, so an address opened again moves to the top instead of
    // being listed twice.
    list.removeAll(path);
    list.prepend(path);
    // Keeps ten: with ten in the list, a new address makes eleven and the oldest drops out, while
    // one already listed leaves it at ten.
    recentAddresses->setStringList(list.mid(0, 10));
}

// A raw TCP port carries bytes only: what would act on the line is greyed, and says why.
void PortMenus::showLineControl(bool available)
{
    const QString why = tr("A raw TCP port has no line control");
    for (QAction *action : {actionLineSettings, actionDtr, actionRts, actionBreak}) {
        const QString tip = available ? action->property("usualTip").toString() : why;
        action->setToolTip(tip);
        action->setStatusTip(tip);
    }
    // Remembered for showPortState() and for the handler of the control's changes, which enable
    // actions later without asking the port again.
    lineControl = available;
    actionLineSettings->setEnabled(available);
    actionDtr->setEnabled(available);
    actionRts->setEnabled(available && session->control()->rtsByHand());
    // Unlike the other three, a break needs an open port, so it stays grey while the port is
    // closed.
    actionBreak->setEnabled(available && portOpen);
    if (!available) {
        modemLines->stop(why);
    }
}

bool PortMenus::mayClose()
{
    FileSender *sender = session->fileSender();
    if (!sender->isSending()) {
        return true;
    }
    const QLocale locale;
    // The three values go in with one arg() call, so a file name that itself contains "%2" is not
    // taken for a placeholder. The byte counts are those at the time of asking.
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
    question.setDefaultButton(qobject_cast<QPushButton *>(keep));
    // Escape and closing the box count as Keep Sending, so the send is dropped only by a
    // deliberate click.
    question.setEscapeButton(keep);
    // Runs an event loop of its own, so the send goes on and may end while the question is shown.
    question.exec();
    if (question.clickedButton() != stop) {
        return false;
    }
    sender->cancel(); // a no-op when the file ended while the question was open
    return true;
}

void PortMenus::showPortState(bool open)
{
    // Set first, because showLineControl() and showLineSettings() below read it.
    portOpen = open;
    actionOpenPort->setText(open ? QStringLiteral("Close") : QStringLiteral("Open"));
    // The lineControl flag keeps this grey on an open raw TCP port.
    actionBreak->setEnabled(open && lineControl);
    actionSendFile->setEnabled(open && !session->fileSender()->isSending());
    if (!open) {
        // Closed, every kind of port may be chosen next: its settings can be made ready.
        showLineControl(true);
        modemLines->stop();
    }
    showLineSettings();
}

void PortMenus::showRate()
{
    showLineSettings();
}

// What the line runs with while the port is open, as far as the far end confirmed it (a
// setting the driver or the server refused is not in force), and what the next open asks
// for while it is closed: "115200 8N1 RTS/CTS". A setting not confirmed shows as "?"; a raw
// TCP port has no line settings to show.
void PortMenus::showLineSettings()
{
    const Port &port = session->port();
    // Both are needed: during aboutToClose() the port still says it is open, but portOpen is
    // already false, so the label changes to the settings for the next open.
    const bool open = portOpen && port.isOpen();
    if (open && !port.hasLineControl()) {
        lineLabel->clear();
        lineLabel->hide();
        return;
    }
    Port::ConfirmedLine line;
    if (open) {
        line = port.confirmedLine();
    } else {
        const LineSettings asked = session->control()->lineSettings();
        // Marked as all known, so the closed state shows neither a "?" nor the text for an
        // unconfirmed line.
        line = {Port::ConfirmedLine::AllKnown, session->baudRate(), asked.dataBits,
                asked.parity, asked.stopBits, asked.flowControl};
    }
    if (line.known == 0) {
        // A server that has not answered yet, or never does.
        lineLabel->setText(tr("line not confirmed"));
        lineLabel->setToolTip(tr("The server has confirmed none of the line's settings"));
        lineLabel->show();
        return;
    }
    using Known = Port::ConfirmedLine::Known;
    const QString unknown = QStringLiteral("?");
    const char parities[] = {'N', '?', 'E', 'O', 'S', 'M'}; // in the order of the parity values
    // Used as an index: 0 gives N, 2 gives E and 3 gives O. The value 1 has no letter, and the
    // range check below turns anything outside 0 to 5 into "?" as well.
    const int parity = int(line.parity);
    QString text;
    // A confirmed rate of zero or less is left out altogether. With the rate unconfirmed and 7
    // data bits, even parity and 2 stop bits confirmed, the text becomes "? 7E2".
    if (!line.has(Known::BaudRateKnown)) {
        text = unknown + QLatin1Char(' ');
    } else if (line.baudRate > 0) {
        text = QString::number(line.baudRate) + QLatin1Char(' ');
    }
    text += !line.has(Known::DataBitsKnown) ? unknown : QString::number(int(line.dataBits));
    text += !line.has(Known::ParityKnown) ? unknown
        : QString(QLatin1Char(parity >= 0 && parity < 6 ? parities[parity] : '?'));
    // One and a half is spelled out because the value converted to int can only print as a whole
    // number.
    text += !line.has(Known::StopBitsKnown)       ? unknown
        : line.stopBits == Port::OneAndHalfStop ? QStringLiteral("1.5")
                                                : QString::number(int(line.stopBits));
    if (!line.has(Known::FlowControlKnown)) {
        text += QStringLiteral(" flow ?");
    } else if (line.flowControl == Port::HardwareControl) {
        text += QStringLiteral(" RTS/CTS");
    } else if (line.flowControl == Port::SoftwareControl) {
        text += QStringLiteral(" XON/XOFF");
    }
    lineLabel->setText(text);
    lineLabel->setToolTip(line.known == Port::ConfirmedLine::AllKnown
                              ? tr("Rate, data bits, parity, stop bits and flow control of the "
                                   "line")
                              : tr("Rate, data bits, parity, stop bits and flow control of the "
                                   "line; ? marks what the server has not confirmed"));
    lineLabel->show();
}

void PortMenus::chooseLineSettings()
{
    auto *dialog = new LineSettingsDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setSettings(session->control()->lineSettings());
    // Runs later, as open() returns at once. The settings are read inside the handler, since the
    // dialog deletes itself after closing.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        PortControl *control = session->control();
        control->setLineSettings(dialog->settings());
        // The new flow control may take RTS out of the user's hands or give it back.
        actionRts->setEnabled(control->rtsByHand());
        showLineSettings();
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
    // Emitted only when a file is accepted, so cancelling the dialog sends nothing.
    connect(dialog, &QFileDialog::fileSelected, this, &PortMenus::sendFile);
    dialog->open();
}

void PortMenus::sendFile(const QString &fileName)
{
    // A file sent paced shows the progress of paced sends.
    if (!session->sendFile(fileName) || !session->fileSender()->isSending()) {
        return;
    }
    FileSender *sender = session->fileSender();
    const QString name = QFileInfo(fileName).fileName();
    // Stays grey until fileFinished(), so a second file cannot be chosen from the menu during a
    // send.
    actionSendFile->setEnabled(false);
    progress = new TransferProgress(window);
    progress->setObjectName(QStringLiteral("sendFileProgress"));
    progress->setWindowTitle(tr("Sending %1").arg(name));
    connect(progress, &QProgressDialog::canceled, sender, &FileSender::cancel);
    progress->showProgress(0, sender->total());
    progress->show();
}

void PortMenus::fileFinished()
{
    if (progress) {
        // Closing a QProgressDialog emits canceled(), which would call cancel() on the sender, so
        // the two are disconnected before close().
        disconnect(progress, nullptr, session->fileSender(), nullptr);
        progress->close();
        // Deleted once control is back in the event loop. The QPointer then turns null by itself,
        // which the check in the progressed() handler relies on.
        progress->deleteLater();
    }
    // The port may have closed during the send, so the action comes back only if it is still open.
    actionSendFile->setEnabled(portOpen);
}
