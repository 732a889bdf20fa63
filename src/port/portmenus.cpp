#include "portmenus.h"

#include "filesender.h"
#include "linesettingsdialog.h"
#include "modemlines.h"
#include "networkaddress.h"
#include "port.h"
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
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

namespace {

// The store's word for each line ending, in the order of the menu.
const struct
{
    const char *name;
    const char *text;
    const char *word;
    const char *bytes;
    const char *tip;
} txEndings[] = {
    {"actionTxEolNone", "None", "none", "", "Send the line as typed"},
    {"actionTxEolCr", "CR", "cr", "\r", "Add a carriage return (\\r) to each line sent"},
    {"actionTxEolLf", "LF", "lf", "\n", "Add a line feed (\\n) to each line sent"},
    {"actionTxEolCrLf", "CR LF", "crlf", "\r\n", "Add \\r\\n to each line sent"},
};

} // namespace

PortMenus::PortMenus(Port &port, QMainWindow *window, QAbstractButton *openButton,
                     SerialCombo *ports)
    : QObject(window)
    , port(port)
    , window(window)
    , ports(ports)
    , control(new PortControl(port, this))
    , waiter(new ReconnectWaiter(this))
    , modemLines(new ModemLines(window))
    , sender(new FileSender(port, this))
    , watcher(new PortWatcher(this))
    , lineLabel(new QLabel(window))
    , progressTimer(new QTimer(this))
{
    QMenu *portMenu = window->menuBar()->addMenu(tr("&Port"));
    portMenu->setObjectName(QStringLiteral("menuPort"));
    buildPortMenu(portMenu, openButton);
    QMenu *sendMenu = window->menuBar()->addMenu(tr("&Send"));
    sendMenu->setObjectName(QStringLiteral("menuSend"));
    buildSendMenu(sendMenu);

    lineLabel->setObjectName(QStringLiteral("lblLineSettings"));
    lineLabel->setToolTip(tr("Rate, data bits, parity, stop bits and flow control of the line"));
    window->statusBar()->addPermanentWidget(lineLabel);
    window->statusBar()->addPermanentWidget(modemLines);
    modemLines->setReader([&port](Port::ModemLineSet &lines) { return port.modemLines(&lines); });
    connect(&port, &Port::modemLinesChanged, modemLines, &ModemLines::refresh);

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
    showPortState(false);
}

QAction *PortMenus::addAction(QMenu *menu, const char *name, const QString &text,
                              const QString &tip)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(tip);
    action->setStatusTip(tip);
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
    for (const auto &ending : txEndings) {
        QAction *action =
            addAction(menu, ending.name, QLatin1String(ending.text), tr(ending.tip));
        action->setCheckable(true);
        action->setData(QByteArray(ending.bytes));
        lineEndings->addAction(action);
    }
    lineEndings->actions().first()->setChecked(true);
    menu->addSeparator();

    actionSendFile = addAction(menu, "actionSendFile", QStringLiteral("Send File…"),
                               tr("Send a file's bytes as they are"));
    connect(actionSendFile, &QAction::triggered, this, &PortMenus::chooseFile);
}

void PortMenus::restore(const QSettings &store)
{
    control->restore(store);
    actionDtr->setChecked(control->dataTerminalReady());
    actionRts->setChecked(control->requestToSend());
    actionRts->setEnabled(control->rtsByHand());
    actionReconnect->setChecked(
        storedValue(store, QStringLiteral("reconnect"), QMetaType::Bool, true).toBool());
    recentAddresses.clear();
    const QStringList stored = storedValue(store, QStringLiteral("recentAddresses"),
                                           QMetaType::QStringList).toStringList();
    for (const QString &address : stored) {
        const NetworkAddress parsed = NetworkAddress::parse(address);
        if (parsed.kind != NetworkAddress::Local && parsed.problem.isEmpty()
            && !recentAddresses.contains(address) && recentAddresses.size() < 10) {
            recentAddresses.append(address);
        }
    }
    ports->setExtraItems(recentAddresses);
    const QString word = store.value(QStringLiteral("txeol")).toString();
    const QList<QAction *> endings = lineEndings->actions();
    for (int i = 0; i < endings.size(); ++i) {
        if (word == QLatin1String(txEndings[i].word)) {
            endings.at(i)->setChecked(true);
        }
    }
}

void PortMenus::save(QSettings *store) const
{
    control->save(store);
    store->setValue(QStringLiteral("reconnect"), actionReconnect->isChecked());
    store->setValue(QStringLiteral("recentAddresses"), recentAddresses);
    const int ending = lineEndings->actions().indexOf(lineEndings->checkedAction());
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
    showPortState(true);
    rememberAddress(path);
}

// Given at once, while a connection to a server is still being made: it takes them with it.
void PortMenus::portOpening()
{
    control->applyAtOpen();
    showLineControl(port.hasLineControl());
    if (port.hasLineControl()) {
        modemLines->start(!port.reportsModemLines());
    }
}

void PortMenus::rememberAddress(const QString &path)
{
    if (!NetworkAddress::isNetwork(path)) {
        return;
    }
    recentAddresses.removeAll(path);
    recentAddresses.prepend(path);
    while (recentAddresses.size() > 10) {
        recentAddresses.removeLast();
    }
    ports->setExtraItems(recentAddresses);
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
    lineControl = available;
    actionLineSettings->setEnabled(available);
    actionDtr->setEnabled(available);
    actionRts->setEnabled(available && control->rtsByHand());
    actionBreak->setEnabled(available && portOpen);
    if (!available) {
        modemLines->stop(why);
    }
}

bool PortMenus::portVanished()
{
    return startWaiting(openedPath);
}

// An adapter not plugged in yet, named on the command line or typed before plugging it.
bool PortMenus::openFailed(const QString &path, Port::Error error)
{
    return error == Port::NotFoundError && startWaiting(path);
}

bool PortMenus::startWaiting(const QString &path)
{
    if (!actionReconnect->isChecked() || path.isEmpty()) {
        return false;
    }
    lastFailure.clear();
    waiter->start(path);
    emit message(QStringLiteral("Waiting for ") + path + QStringLiteral("…\n"));
    return true;
}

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
    question.setDefaultButton(qobject_cast<QPushButton *>(keep));
    question.setEscapeButton(keep);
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
    actionBreak->setEnabled(open && lineControl);
    actionSendFile->setEnabled(open && !sender->isSending());
    if (!open) {
        // Closed, every kind of port may be chosen next: its settings can be made ready.
        showLineControl(true);
        modemLines->stop();
    }
    showLineSettings();
}

void PortMenus::showRate(int rate)
{
    chosenRate = rate;
    showLineSettings();
}

// What the line runs with while the port is open (a setting the driver refused is not in
// force), and what the next open asks for while it is closed: "115200 8N1 RTS/CTS".
void PortMenus::showLineSettings()
{
    const bool open = portOpen && port.isOpen();
    const LineSettings line = open ? LineSettings{port.dataBits(), port.parity(),
                                                  port.stopBits(), port.flowControl()}
                                   : control->lineSettings();
    const int rate = open ? int(port.baudRate()) : chosenRate;
    const char parities[] = {'N', '?', 'E', 'O', 'S', 'M'}; // in the order of the parity values
    const int parity = int(line.parity);
    QString text = rate > 0 ? QString::number(rate) + QLatin1Char(' ') : QString();
    text += QString::number(int(line.dataBits))
        + QLatin1Char(parity >= 0 && parity < 6 ? parities[parity] : '?')
        + (line.stopBits == Port::OneAndHalfStop ? QStringLiteral("1.5")
                                                        : QString::number(int(line.stopBits)));
    if (line.flowControl == Port::HardwareControl) {
        text += QStringLiteral(" RTS/CTS");
    } else if (line.flowControl == Port::SoftwareControl) {
        text += QStringLiteral(" XON/XOFF");
    }
    lineLabel->setText(text);
}

void PortMenus::chooseLineSettings()
{
    auto *dialog = new LineSettingsDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setSettings(control->lineSettings());
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        control->setLineSettings(dialog->settings());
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
    progress->setRange(0, 1000);
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    connect(progress, &QProgressDialog::canceled, sender, &FileSender::cancel);
    sendClock.start();
    sendRate.restart(0);
    lastShown = -1;
    showProgress(0, sender->total());
    progress->show();
    progressTimer->start();
}

void PortMenus::showProgress(qint64 sent, qint64 total)
{
    if (!progress || total <= 0) {
        return;
    }
    // A fast port reports every few kilobytes; the label changes ten times a second.
    const qint64 now = sendClock.elapsed();
    if (lastShown >= 0 && now - lastShown < 100 && sent < total) {
        return;
    }
    lastShown = now;
    sendRate.record(now, sent);
    const QLocale locale;
    const QString rate = sendRate.stalled(now)
        ? tr("stalled")
        : tr("%1/s").arg(locale.formattedDataSize(sendRate.bytesPerSecond(now)));
    progress->setLabelText(tr("%1 of %2 bytes (%3 %), %4")
                               .arg(locale.toString(sent), locale.toString(total))
                               .arg(sent * 100 / total)
                               .arg(rate));
    progress->setValue(int(sent * 1000 / total));
}

void PortMenus::refreshProgress()
{
    showProgress(sender->sent(), sender->total());
}

void PortMenus::fileFinished(int outcome, qint64 sent, const QString &reason)
{
    progressTimer->stop();
    const QString name = QFileInfo(sender->fileName()).fileName();
    const QLocale locale;
    const QString of = locale.toString(sent) + QStringLiteral(" of ")
        + locale.toString(sender->total()) + QStringLiteral(" bytes");
    if (progress) {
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
    default:
        emit message(QStringLiteral("Sending ") + name + QStringLiteral(" failed after ") + of
                     + QStringLiteral(": ") + reason + QLatin1Char('\n'));
        break;
    }
    actionSendFile->setEnabled(portOpen);
}
