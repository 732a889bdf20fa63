#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "baudrate.h"
#include "commandhistory.h"
#include "commandline.h"
#include "escapes.h"
#include "filterbar.h"
#include "findbar.h"
#include "hexdump.h"
#include "macrosources.h"
#include "mainmenus.h"
#include "macrosviewmodel.h"
#include "portlist.h"
#include "portmenus.h"
#include "programwide.h"
#include "receiveview.h"
#include "repeatheader.h"
#include "scriptmenu.h"
#include "serialcombo.h"
#include "session.h"
#include "sessioncontroller.h"
#ifndef TARNWICK_NO_SCRIPT
#include "sessionscript.h"
#endif
#include "settings.h"
#include "storefile.h"
#include "transfermenus.h"
#include "textchunk.h"
#include "windowfit.h"
#include "windowstate.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QScopedPointer>
#include <QScreen>
#include <QSettings>
#include <QSignalMapper>
#include <QStringListModel>
#include <QStyle>

#include <limits>

MainWindow::MainWindow(QWidget *parent, const QString &stateGroup)
    : QMainWindow(parent)
    , program(ProgramWide::instance())
    , portSession(new Session(this))
    , port(portSession->port())
    , stateGroup(stateGroup)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    portSession->setObjectName(QStringLiteral("session"));
    updateTitle();
    // The macros, the history and the rates are the program's, shared by all its windows;
    // the first window fills them from the store.
    replaceStore();
    program->join(this, *store);

    serialCombo = new SerialCombo(this);
    serialCombo->setSource(systemPortSource());
    ui->gridLayout->addWidget(serialCombo, 0, 1);

    triggerMapper = new QSignalMapper(this);
    triggerMapper->setObjectName(QStringLiteral("triggerMapper"));
    timerMapper = new QSignalMapper(this);
    timerMapper->setObjectName(QStringLiteral("timerMapper"));

    macrosModel = program->macrosModel();
    repeatHeader = new RepeatHeader([this](int row) { return repeats(row); }, ui->tvMacros);
    repeatHeader->setObjectName(QStringLiteral("repeatHeader"));
    ui->tvMacros->setVerticalHeader(repeatHeader);
    ui->tvMacros->setModel(macrosModel);
    // Scrolled by whole rows, the thumb stood a row's share off the rows shown, and at the
    // bottom the bar named a top row that was half hidden: by pixels the two cannot differ.
    ui->tvMacros->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    macroSources = new MacroSources(macrosModel, ui->tvMacros, triggerMapper, timerMapper, this);
    macroSources->setObjectName(QStringLiteral("macroSources"));

    // A port set to 0 baud hangs up a modem line; text that is no rate cannot be typed.
    ui->cbBaud->setValidator(
        new QRegularExpressionValidator(QRegularExpression(baudRatePattern), ui->cbBaud));
    ui->cbBaud->setModel(program->bauds());

    // A line edit keeps 32,767 characters unless told otherwise: a longer command from the
    // history or a long macro went out cut. The send line sizes itself by the window rather
    // than by its longest item, which could make the window wider than the screen.
    const int anyLength = std::numeric_limits<int>::max();
    ui->cbSend->lineEdit()->setMaxLength(anyLength);
    ui->cbSend->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    commandHistory = program->commandHistory();
    ui->cbSend->setModel(commandHistory);
    // A drop-down list that measured each of a long history's entries took seconds to open.
    if (auto *list = qobject_cast<QListView *>(ui->cbSend->view())) {
        list->setUniformItemSizes(true);
    }
    ui->leMacroName->setMaxLength(anyLength);
    ui->leMacroData->setMaxLength(anyLength);

    selectionHex = new QLineEdit;
    selectionHex->setObjectName(QStringLiteral("leSelectionHex"));
    selectionHex->setPlaceholderText(tr("selection as hex"));
    statusBar()->addWidget(selectionHex);
    selectionText = new QLineEdit;
    selectionText->setObjectName(QStringLiteral("leSelectionText"));
    selectionText->setPlaceholderText(tr("selection as text"));
    statusBar()->addWidget(selectionText);

    portMenus = new PortMenus(portSession, this, ui->pbOpen, serialCombo);
    portMenus->setRecentAddresses(program->recentAddresses());
    transferMenus = new TransferMenus(portSession, this, ui->cbSend);
    connect(portSession, &Session::vanished, this, &MainWindow::pauseRepeats);
    connect(portSession, &Session::reconnected, this, &MainWindow::resumeRepeats);
    connect(portSession, &Session::stateChanged, this, &MainWindow::updateTitle);

    // A new macro is the one the user goes on to fill in: what is typed next is its name.
    connect(ui->pbAddMacro, &QAbstractButton::clicked, this, [this] {
        macrosModel->newMacro();
        ui->tvMacros->setCurrentIndex(macrosModel->index(macrosModel->rowCount() - 1, 0));
        ui->leMacroName->setFocus(Qt::OtherFocusReason);
        ui->leMacroName->selectAll();
    });
    connect(ui->pbDelMacro, &QAbstractButton::clicked, this, &MainWindow::removeSelectedMacros);
    connect(macrosModel, &MacrosViewModel::updated, this, &MainWindow::macrosUpdated);
    connect(macrosModel, &QAbstractItemModel::rowsInserted, this, &MainWindow::macrosAdded);
    connect(macrosModel, &QAbstractItemModel::rowsRemoved, this, &MainWindow::macrosRemoved);
    connect(macrosModel, &QAbstractItemModel::dataChanged, this, &MainWindow::macroChanged);

    ui->pbClear->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogResetButton));
    ui->pbRefresh->setIcon(QApplication::style()->standardIcon(QStyle::SP_BrowserReload));
    // The buttons show only an icon; the tip says what each one does.
    ui->pbRefresh->setToolTip(tr("Refresh port list"));
    ui->pbOpen->setToolTip(tr("Open/close port"));
    ui->pbClear->setToolTip(tr("Clear view"));
    ui->pbShowMacros->setToolTip(tr("Show macros"));
    ui->pbSettings->setToolTip(tr("Settings"));
    ui->pbRepeat->setToolTip(tr("Start/stop repeat"));
    // Without an icon before the first macro is picked, the button looked like an empty box.
    showMacroRepeat(false);

    connect(ui->pbOpen, &QAbstractButton::clicked, this, &MainWindow::open);
    connect(ui->pbSettings, &QAbstractButton::clicked, this, &MainWindow::showSettings);
    connect(Settings::instance(), &Settings::updated, this, &MainWindow::applySettings);
    connect(ui->pbClear, &QAbstractButton::clicked, ui->log, &QPlainTextEdit::clear);
    connect(ui->pbRefresh, &QAbstractButton::clicked, serialCombo, &SerialCombo::refresh);
    // clicked(), not toggled(): checking a mode from code must not re-attach the reader.
    connect(ui->rbAscii, &QAbstractButton::clicked, this, &MainWindow::changeMode);
    connect(ui->rbHex, &QAbstractButton::clicked, this, &MainWindow::changeMode);
    connect(ui->pbSend, &QAbstractButton::clicked, this, &MainWindow::sendData);
    connect(triggerMapper, &QSignalMapper::mappedInt, this, &MainWindow::macroActivated);
    // A repeat sends as a trigger does, but its failures are counted rather than each told.
    connect(timerMapper, &QSignalMapper::mappedInt, this, [this](int row) { macroRepeated(row); });
    connect(ui->tvMacros->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &MainWindow::macroSelected);
    connect(ui->leMacroName, &QLineEdit::textEdited, this, &MainWindow::macroNameChanged);
    connect(ui->leMacroData, &QLineEdit::textEdited, this, &MainWindow::macroDataChanged);
    connect(ui->ksMacroKey, &QKeySequenceEdit::keySequenceChanged, this,
            &MainWindow::macroKeyChanged);
    connect(ui->sbRepeat, qOverload<int>(&QSpinBox::valueChanged), this,
            &MainWindow::macroIntervalChanged);
    // The button drives the one-argument form: -1 stands for the current row.
    connect(ui->pbRepeat, SIGNAL(clicked(bool)), this, SLOT(macroRepeatChanged(bool)));
    // The dock reports its hiding while the window is being destroyed, after `ui` is
    // gone, so these two hold the widgets themselves and check that the button still lives.
    QPointer<QDockWidget> dock = ui->dockMacros;
    QPointer<QToolButton> showMacros = ui->pbShowMacros;
    connect(ui->pbShowMacros, &QAbstractButton::clicked, ui->pbShowMacros,
            [dock](bool checked) {
                if (dock) {
                    dock->setVisible(checked);
                }
            },
            Qt::DirectConnection);
    connect(ui->dockMacros, &QDockWidget::visibilityChanged, ui->dockMacros,
            [showMacros](bool visible) {
                if (showMacros) {
                    showMacros->setChecked(visible);
                }
            },
            Qt::DirectConnection);
    // Enter sends what was typed: a completion from the history would send another command.
    ui->cbSend->setCompleter(nullptr);
    connect(ui->cbSend->lineEdit(), &QLineEdit::returnPressed, this, &MainWindow::sendData);
    connect(ui->log, &QPlainTextEdit::selectionChanged, this, &MainWindow::logSelected);
    buildMenus();
    setUsableMinimumSize(ui->log, ui->cbSend);
    // As the form reads: port, rate, mode and view options, the view, the send line, macros.
    chainTabOrder({serialCombo, ui->pbRefresh, ui->cbBaud, ui->pbOpen, ui->rbHex, ui->rbAscii,
                   ui->cbTimestamp, ui->pbClear, ui->pbShowMacros, ui->pbSettings, ui->log,
                   ui->cbSend, ui->pbSend, ui->pbAddMacro, ui->pbDelMacro,
                   ui->tvMacros, ui->leMacroName, ui->ksMacroKey, ui->leMacroData,
                   ui->sbRepeat, ui->pbRepeat, selectionHex, selectionText});

    restoreWindowState();
    ui->tvMacros->setCurrentIndex(macrosModel->index(0, 0));
    // From the store just read: opening it a second time took as long again with a long history.
    applyAppearance();
    delete store;
    store = nullptr;
    changeMode();
}

MainWindow::~MainWindow()
{
    program->leave(this);
    delete store;
    delete ui;
}

// The command line's choices go on top of the restored state and are saved with it; a port
// it names is opened as a click on pbOpen would, with the same messages.
void MainWindow::applyStartOptions(const StartOptions &options)
{
    if (options.baud > 0) {
        const QString rate = QString::number(options.baud);
        int index = ui->cbBaud->findText(rate);
        if (index < 0) {
            // As a rate typed into the box and confirmed: it joins the list.
            ui->cbBaud->addItem(rate);
            index = ui->cbBaud->count() - 1;
        }
        ui->cbBaud->setCurrentIndex(index);
    }
    if (options.hex) {
        (*options.hex ? ui->rbHex : ui->rbAscii)->click();
    }
    if (options.timestamps) {
        ui->cbTimestamp->setChecked(*options.timestamps);
    }
    if (!options.port.isEmpty()) {
        serialCombo->setEditText(options.port);
        ui->pbOpen->click();
    }
}

void MainWindow::replaceStore()
{
    delete store;
    store = Settings::instance()->openStore(Detect);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!portMenus->mayClose() || !transferMenus->mayClose()) {
        event->ignore();
        return;
    }
    // A log file that is complete once the window is gone, whenever the process ends.
    if (portSession->isCapturing()) {
        menus->logToFile->trigger();
    }
    if (!program->savesOnClose(this)) {
        // Quit: the last window writes the store for all of them, once, with this one's.
        QSettings *state = memoryStore();
        saveOwnState(state);
        program->keepWindowState(state);
        return;
    }
    // Written now rather than when the window goes, so that a failure can still be told and
    // tried again. The state goes into a copy of the store in memory, which is written whole
    // or not at all: a failed try leaves the file as it was, and nothing of it waits in
    // QSettings to reach the file later, so Discard discards.
    for (;;) {
        replaceStore();
        QScopedPointer<QSettings> target(store);
        store = memoryCopy(*target);
        saveWindowState();
        const QString reason = saveStore(target.data(), *store);
        const QString file =
            storeFileName(*target).isEmpty() ? target->fileName() : storeFileName(*target);
        if (reason.isEmpty()) {
            program->storeSaved(file);
            break;
        }
        if (!retrySave(file, reason)) {
            break;
        }
    }
    delete store;
    store = nullptr;
    // An open settings window would keep the program running with no main window; closing
    // it is its Cancel.
    if (program->isLastOpen(this)) {
        Settings::instance()->close();
    }
}

// The settings window has no parent, so the window system would put it anywhere: it opens
// centred over the main window, moved as far as needed to lie wholly on that screen.
void MainWindow::showSettings()
{
    Settings *settings = Settings::instance();
    if (!settings->isVisible()) {
        settings->adjustSize();
        QRect frame = settings->frameGeometry();
        frame.moveCenter(frameGeometry().center());
        const QScreen *screen = QGuiApplication::screenAt(frameGeometry().center());
        const QRect available = (screen ? screen : this->screen())->availableGeometry();
        frame.moveRight(qMin(frame.right(), available.right()));
        frame.moveBottom(qMin(frame.bottom(), available.bottom()));
        frame.moveLeft(qMax(frame.left(), available.left()));
        frame.moveTop(qMax(frame.top(), available.top()));
        settings->move(frame.topLeft());
    }
    settings->show();
    settings->raise();
    settings->activateWindow();
}

bool MainWindow::retrySave(const QString &file, QString reason)
{
    if (reason.isEmpty()) {
        reason = QStringLiteral("The file could not be written.");
    }
    const QString text = QStringLiteral("The settings of this session could not be saved to "
                                        "%1:\n%2")
                             .arg(QDir::toNativeSeparators(file), reason);
    return QMessageBox::warning(this, QStringLiteral("Tarnwick"), text,
                                QMessageBox::Retry | QMessageBox::Discard, QMessageBox::Retry)
           == QMessageBox::Retry;
}

void MainWindow::restoreWindowState()
{
    if (!stateGroup.isEmpty()) {
        store->beginGroup(stateGroup);
    }
    const WindowState saved = readWindowState(*store);
    QMainWindow::restoreState(saved.state, 0);
    const bool sized = restoreGeometry(saved.geometry);
    // The window is not shown yet; the dock's visibilityChanged checks the button once it is.
    ui->pbShowMacros->setChecked(ui->dockMacros->isVisible());
    controller->restore(*store);
    // The last command comes back, ready to send again, in the window a start opens first;
    // in another window Enter would send it to another port.
    if (program->isLastOpen(this)) {
        ui->cbSend->setCurrentIndex(0);
    } else {
        ui->cbSend->setCurrentIndex(-1);
        ui->cbSend->clearEditText();
    }

    // The shared list was filled before this window was wired to it.
    const int macroCount = macrosModel->rowCount();
    if (macroCount > 0) {
        macrosAdded(QModelIndex(), 0, macroCount - 1);
        macrosUpdated();
    }
    portMenus->restore();
    if (!stateGroup.isEmpty()) {
        store->endGroup();
    }
    if (!sized) {
        fitToScreen(this);
    }
}

void MainWindow::saveWindowState()
{
    program->save(store);
    saveOwnState(store);
}

void MainWindow::saveOwnState(QSettings *to)
{
    writeWindowState(to, {saveState(0), saveGeometry()});
    controller->save(to);
}

void MainWindow::appendLog(QString text)
{
    controller->view()->appendMessage(text);
}

// The bytes of a transfer are the protocol's: the view is given none of them, to the last.
void MainWindow::parseUartHex()
{
    const bool shown = !portSession->transfer();
    const QByteArray bytes = portSession->read();
    if (shown) {
        controller->view()->receiveHex(bytes);
    }
}

void MainWindow::parseUartAscii()
{
    const bool shown = !portSession->transfer();
    const QByteArray bytes = portSession->read();
    if (shown) {
        controller->view()->receiveText(bytes);
    }
}

bool MainWindow::open()
{
    // Repeats paused by a vanished device go on only when the port comes back by itself.
    macroSources->dropPaused();
    if (portSession->stopWaiting()) {
        // The click ends the wait for a vanished device; the port stays closed.
    } else if (portSession->isOpening()) {
        portSession->cancelOpening();
    } else if (portSession->isOpen()) {
        portSession->close();
    } else {
        portSession->open(serialCombo->portPath());
    }
    return port.isOpen();
}

void MainWindow::applySettings()
{
    replaceStore();
    applyAppearance();
}

void MainWindow::applyAppearance()
{
    const Appearance appearance = readAppearance(*store);
    QFont font = ui->log->font();
    font.setFamily(appearance.family);
    ui->log->setFont(font);
    QPalette palette = ui->log->palette();
    palette.setColor(QPalette::Base, appearance.backColor);
    palette.setColor(QPalette::Text, appearance.textColor);
    ui->log->setPalette(palette);
}

void MainWindow::changeMode()
{
    disconnect(&port, &QIODevice::readyRead, nullptr, nullptr);
    if (ui->rbAscii->isChecked()) {
        connect(&port, &QIODevice::readyRead, this, &MainWindow::parseUartAscii);
    } else {
        // Text received after switching back starts its own paragraph.
        controller->view()->endLine();
        connect(&port, &QIODevice::readyRead, this, &MainWindow::parseUartHex);
    }
}

void MainWindow::sendData()
{
    const QString text = ui->cbSend->currentText();
    // Enter on an empty line wakes a prompt when an ending is chosen; without one it has
    // nothing to send.
    portSession->transmit(text, Session::Line);
    if (text.isEmpty()) {
        return;
    }
    commandHistory->add(text);
    // The command stays in the line as the history's first item, so Enter sends it again.
    ui->cbSend->setCurrentIndex(0);
    ui->cbSend->setEditText(text);
}

void MainWindow::sendMacro(QString string)
{
    if (!string.isEmpty()) {
        portSession->transmit(string, Session::Macro);
    }
}

QByteArray MainWindow::formatText(QByteArray data)
{
    return expandEscapes(data);
}

void MainWindow::removeSelectedMacros()
{
    const QModelIndexList selected = ui->tvMacros->selectionModel()->selectedRows(0);
    if (selected.isEmpty()) {
        return;
    }
    // Only the rows selected: ctrl-clicks may leave rows between them that are not.
    QList<int> rows;
    rows.reserve(selected.size());
    for (const QModelIndex &index : selected) {
        rows << index.row();
    }
    macrosModel->deleteRows(rows);
}

void MainWindow::macrosUpdated()
{
    ui->tvMacros->resizeRowsToContents();
    ui->tvMacros->resizeColumnsToContents();
    macroSources->updateShortcuts();
    showKeyInUse();
}

void MainWindow::macrosAdded(const QModelIndex &, int first, int last)
{
    macroSources->addRows(first, last);
}

void MainWindow::macrosRemoved(const QModelIndex &, int first, int last)
{
    macroSources->removeRows(first, last);
}

void MainWindow::macroActivated(int index)
{
    if (index >= 0 && index < macrosModel->macros.size()) {
        sendMacro(macrosModel->macros.at(index).data);
    }
}

void MainWindow::macroSelected(const QModelIndex &current)
{
    const int row = current.isValid() ? current.row() : -1;
    if (row < 0 || row >= macrosModel->macros.size()) {
        // The last macro was removed: the editor goes back to its empty start, and the
        // clear() and setValue() write-backs find no current macro to write to.
        ui->leMacroName->clear();
        ui->leMacroData->clear();
        ui->ksMacroKey->clear();
        showMacroRepeat(false);
        ui->sbRepeat->setValue(0);
        return;
    }
    // A copy: showing the key and the interval writes them back into the list.
    const Macro_t macro = macrosModel->macros.at(row);
    ui->leMacroName->setText(macro.name);
    ui->leMacroData->setText(macro.data);
    ui->ksMacroKey->setKeySequence(macro.keys);
    showMacroRepeat(macroSources->shownOn(row));
    ui->sbRepeat->setValue(macro.interval);
    showKeyInUse();
}

namespace {

// The cursor stays where the user was typing: another window's change must not move it.
void showText(QLineEdit *edit, const QString &text)
{
    if (edit->text() == text) {
        return;
    }
    const int at = edit->cursorPosition();
    edit->setText(text);
    edit->setCursorPosition(qMin(at, text.size()));
}

} // namespace

// The macros are the program's: another window may change the one this editor shows, and an
// editor left stale would write its old name or data back over that change.
void MainWindow::macroChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    const int row = currentMacroRow();
    if (row < topLeft.row() || row > bottomRight.row()) {
        return;
    }
    // A copy: showing the key and the interval writes them back into the list.
    const Macro_t macro = macrosModel->macros.at(row);
    showText(ui->leMacroName, macro.name);
    showText(ui->leMacroData, macro.data);
    if (ui->ksMacroKey->keySequence() != macro.keys) {
        ui->ksMacroKey->setKeySequence(macro.keys);
    }
    if (ui->sbRepeat->value() != macro.interval) {
        ui->sbRepeat->setValue(macro.interval);
    }
}

void MainWindow::macroNameChanged(const QString &text)
{
    macrosModel->setName(currentMacroRow(), text);
}

void MainWindow::macroDataChanged(const QString &text)
{
    macrosModel->setMacroData(currentMacroRow(), text);
}

void MainWindow::macroKeyChanged(const QKeySequence &keys)
{
    macrosModel->setKeys(currentMacroRow(), keys);
}

void MainWindow::macroRepeatChanged(bool on, int index)
{
    const int row = index == -1 ? currentMacroRow() : index;
    if (row < 0 || row >= macrosModel->macros.size()) {
        if (index == -1) {
            ui->pbRepeat->setChecked(false); // no macro is current, so nothing repeats
        }
        return;
    }
    showRepeat(row, on);
    macroSources->setRepeat(row, on);
    if (macroSources->repeating() == 0) {
        portSession->endSendFailures();
    }
}

void MainWindow::macroIntervalChanged(int value)
{
    macrosModel->setInterval(currentMacroRow(), value);
}

void MainWindow::logSelected()
{
    // In a dump, the bytes of the rows selected.
    const QByteArray dumped =
        HexDump::selectedBytes(ui->log->textCursor(), &ReceiveView::dumpStampLength);
    if (!dumped.isEmpty()) {
        selectionHex->setText(QString::fromLatin1(dumped.toHex()));
        selectionText->setText(decodeText(dumped));
        return;
    }
    QString selected = ui->log->textCursor().selectedText();
    // The view shows a received zero byte as the symbol for null, a backspace as the symbol
    // for backspace; their bytes are the control characters.
    selected.replace(QChar(0x2400), QChar(0));
    selected.replace(QChar(0x2408), QChar(8));
    const QByteArray bytes = selected.toLocal8Bit();
    selectionHex->setText(QString::fromLatin1(bytes.toHex()));
    selectionText->setText(decodeText(QByteArray::fromHex(bytes)));
}

void MainWindow::macroRepeated(int index)
{
    if (index >= 0 && index < macrosModel->macros.size()) {
        const QString data = macrosModel->macros.at(index).data;
        if (!data.isEmpty()) {
            portSession->transmit(data, Session::Repeat);
        }
    }
}

bool MainWindow::repeats(int row) const
{
    return macroSources && macroSources->shownOn(row);
}

void MainWindow::showRepeat(int row, bool on)
{
    macroSources->setShownOn(row, on);
    program->showRepeats(row);
    // The shared mark may stay as it was while this window's changed.
    repeatHeader->headerDataChanged(Qt::Vertical, row, row);
    if (row == currentMacroRow()) {
        showMacroRepeat(on);
    }
}

namespace {

QString repeatingMacros(int count)
{
    return count == 1 ? QStringLiteral("1 repeating macro")
                      : QStringLiteral("%1 repeating macros").arg(QLocale().toString(count));
}

} // namespace

// Repeats on a device that went away would only fail: they pause, shown as stopped, and go
// on when the port opens again by itself. Without a wait for the device they stop.
void MainWindow::pauseRepeats(bool waiting)
{
    const QList<int> rows = macroSources->pauseRepeats();
    portSession->endSendFailures();
    if (rows.isEmpty()) {
        return;
    }
    for (int row : rows) {
        showRepeat(row, false);
    }
    if (waiting) {
        appendLog(QStringLiteral("Paused ") + repeatingMacros(rows.size())
                  + QStringLiteral(" until the port is back\n"));
    } else {
        macroSources->dropPaused();
        appendLog(QStringLiteral("Stopped ") + repeatingMacros(rows.size()) + QLatin1Char('\n'));
    }
}

void MainWindow::resumeRepeats()
{
    const QList<int> rows = macroSources->resumeRepeats();
    for (int row : rows) {
        showRepeat(row, true);
    }
    if (!rows.isEmpty()) {
        appendLog(QStringLiteral("Resumed ") + repeatingMacros(rows.size()) + QLatin1Char('\n'));
    }
}

// With several windows, the task bar tells them apart by the port.
void MainWindow::updateTitle()
{
    setWindowTitle(port.isOpen() ? QStringLiteral("Tarnwick \u2014 ") + portSession->path()
                                 : QStringLiteral("Tarnwick"));
}

// The row the editor works on, or -1 while no macro is current.
int MainWindow::currentMacroRow() const
{
    const QModelIndex current = ui->tvMacros->currentIndex();
    return current.isValid() && current.row() < macrosModel->macros.size() ? current.row() : -1;
}

void MainWindow::showMacroRepeat(bool active)
{
    ui->pbRepeat->setChecked(active);
    ui->pbRepeat->setIcon(QIcon(active ? QStringLiteral("://icons/img/stopmacro.png")
                                       : QStringLiteral("://icons/img/play.png")));
}

// Only the first macro with a key fires by it, and a macro takes its key from a menu action;
// the editor's key tells which macro or action also has it.
void MainWindow::showKeyInUse()
{
    QString text;
    const int row = currentMacroRow();
    const QKeySequence keys = row >= 0 ? macrosModel->macros.at(row).keys : QKeySequence();
    const QList<int> rows = macrosModel->rowsWithKeys(keys);
    const QString actions = macroSources->actionsWithKeys(keys).join(QStringLiteral(", "));
    if (row >= 0 && (rows.size() > 1 || !actions.isEmpty())) {
        const bool fires = rows.first() == row;
        const QString key = keys.toString(QKeySequence::NativeText);
        QString name;
        if (rows.size() > 1) {
            // A name has no length limit and would widen the window.
            name = keyInUseLabel->fontMetrics().elidedText(
                macrosModel->macros.at(fires ? rows.at(1) : rows.first()).name.simplified(),
                Qt::ElideRight, 20 * keyInUseLabel->fontMetrics().averageCharWidth());
        }
        if (!fires) {
            text = tr("Key %1 is already used by \"%2\"; it fires that macro").arg(key, name);
        } else if (rows.size() == 1) {
            text = tr("Key %1 is also %2; it fires this macro").arg(key, actions);
        } else if (actions.isEmpty()) {
            text = tr("Key %1 is also used by \"%2\"; it fires this macro").arg(key, name);
        } else {
            text = tr("Key %1 is also used by \"%2\" and %3; it fires this macro")
                       .arg(key, name, actions);
        }
    }
    keyInUseLabel->setText(text);
    keyInUseLabel->setVisible(!text.isEmpty());
    ui->ksMacroKey->setToolTip(text);
}

// The menus, the view's context menu, and the session's controller with what it shows: the
// find bar under the view, the plot dock and the status of logging and pausing.
void MainWindow::buildMenus()
{
    menus = new MainMenus(this);
    menus->addContextActions(ui->log);
    SessionWidgets widgets;
    widgets.log = ui->log;
    widgets.openButton = ui->pbOpen;
    widgets.hexMode = ui->rbHex;
    widgets.textMode = ui->rbAscii;
    widgets.timestamps = ui->cbTimestamp;
    widgets.baud = ui->cbBaud;
    widgets.ports = serialCombo;
    SessionActions actions;
    actions.logToFile = menus->logToFile;
    actions.pause = menus->pause;
    actions.plot = menus->plot;
    actions.deviceColours = menus->ansiColours;
    actions.lineEnding = menus->lineEnding;
    actions.timestampFormat = menus->timestampFormat;
    actions.reading = {menus->highlight, menus->highlights, menus->filter, menus->hexDump,
                       menus->hexGap};
    actions.terminal = menus->terminal;
    actions.copy = menus->copy;
    actions.find = menus->find;
    widgets.highlightRules = program->highlightRules();
    controller = new SessionController(portSession, widgets, actions, this);
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->log) + 1,
                                     controller->findBar());
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(controller->findBar()) + 1,
                                     controller->filterBar());
    if (QWidget *screen = controller->terminalWidget()) {
        const int at = ui->verticalLayout->indexOf(ui->log);
        ui->verticalLayout->insertWidget(at + 1, screen, ui->verticalLayout->stretch(at));
    }
    // The status line of the port's rate follows the session, which has taken the rate first.
    connect(ui->cbBaud, qOverload<int>(&QComboBox::activated), portMenus, &PortMenus::showRate);
    connect(ui->cbBaud, &QComboBox::currentTextChanged, portMenus, &PortMenus::showRate);

    statusBar()->addPermanentWidget(controller->logLabel());
    keyInUseLabel = new QLabel(this);
    keyInUseLabel->setObjectName(QStringLiteral("lblKeyInUse"));
    keyInUseLabel->hide();
    statusBar()->addPermanentWidget(keyInUseLabel);
    statusBar()->addPermanentWidget(controller->pausedLabel());
    statusBar()->addPermanentWidget(controller->pauseButton());

    menus->copy->setEnabled(false);
    connect(ui->log, &QPlainTextEdit::copyAvailable, menus->copy, &QAction::setEnabled);
    connect(menus->copy, &QAction::triggered, ui->log, &QPlainTextEdit::copy);
    connect(menus->copy, &QAction::triggered, controller, &SessionController::copyTerminal);
    connect(menus->terminal, &QAction::toggled, controller, &SessionController::setTerminalMode);
    connect(menus->selectAll, &QAction::triggered, ui->log, &QPlainTextEdit::selectAll);
    connect(menus->find, &QAction::triggered, controller->findBar(), &FindBar::start);
    connect(controller->findBar(), &FindBar::hidden, ui->cbSend,
            [this] { ui->cbSend->setFocus(); });
    connect(controller->filterBar(), &FilterBar::hidden, ui->cbSend,
            [this] { ui->cbSend->setFocus(); });
    connect(menus->saveView, &QAction::triggered, controller, &SessionController::saveView);
    // triggered(), not toggled(): unchecking it when the user cancels must not ask again.
    connect(menus->logToFile, &QAction::triggered, controller, &SessionController::logToFile);
    connect(menus->pause, &QAction::toggled, controller, &SessionController::setPaused);
    connect(menus->lineEnding, &QActionGroup::triggered, controller,
            &SessionController::chooseLineEnding);
    connect(menus->scrollback, &QAction::triggered, controller,
            &SessionController::chooseScrollback);
    connect(menus->ansiColours, &QAction::toggled, controller->view(),
            &ReceiveView::setDeviceColours);
    connect(menus->timestampFormat, &QActionGroup::triggered, controller,
            &SessionController::chooseStampFormat);
    connect(menus->newWindow, &QAction::triggered, this, [this] { program->openWindow(); });
    connect(menus->closeWindow, &QAction::triggered, this, &QWidget::close);
    connect(menus->quit, &QAction::triggered, this, [this] { program->quitFrom(this); });
    connect(menus->clear, &QAction::triggered, ui->pbClear, &QAbstractButton::click);

    scriptMenu = new ScriptMenu(portSession, controller->view(), this);
    scriptMenu->setRecentScripts(program->recentScripts());
#ifndef TARNWICK_NO_SCRIPT
    // A rate a script sets shows where the user sets it.
    connect(portSession->script(), &SessionScript::lineChanged, this, [this] {
        const QString rate = QString::number(portSession->baudRate());
        if (ui->cbBaud->currentText() != rate) {
            ui->cbBaud->setCurrentText(rate);
        }
        portMenus->showRate();
    });
#endif
}
