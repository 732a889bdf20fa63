#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "baudrate.h"
#include "commandhistory.h"
#include "commandline.h"
#include "escapes.h"
#include "filterbar.h"
#include "findbar.h"
#include "hexdump.h"
#include "logfile.h"
#include "macrosources.h"
#include "mainmenus.h"
#include "plotdock.h"
#include "macrosviewmodel.h"
#include "portmenus.h"
#include "program.h"
#include "readingtools.h"
#include "receiveview.h"
#include "serialcombo.h"
#include "settings.h"
#include "storefile.h"
#include "textchunk.h"
#include "windowfit.h"
#include "windowstate.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QScopedPointer>
#include <QScreen>
#include <QSettings>
#include <QSignalMapper>
#include <QStringListModel>
#include <QStyle>
#include <QTimer>

#include <limits>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , program(Program::instance())
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    updateTitle();
    // The macros, the history and the rates are the program's, shared by all its windows;
    // the first window fills them from the store.
    replaceStore();
    program->join(this, *store);

    serialCombo = new SerialCombo(this);
    ui->gridLayout->addWidget(serialCombo, 0, 1);

    triggerMapper = new QSignalMapper(this);
    triggerMapper->setObjectName(QStringLiteral("triggerMapper"));
    timerMapper = new QSignalMapper(this);
    timerMapper->setObjectName(QStringLiteral("timerMapper"));

    macrosModel = program->macrosModel();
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

    receiveView = new ReceiveView(ui->log, this);
    receiveView->setObjectName(QStringLiteral("receiveView"));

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

    portMenus = new PortMenus(port, this, ui->pbOpen, serialCombo);
    connect(portMenus, &PortMenus::message, this, &MainWindow::appendLog);
    connect(portMenus, &PortMenus::reopenRequested, this, &MainWindow::reopen);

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
    // Picking a rate from the list and confirming a typed one with Enter both activate it.
    connect(ui->cbBaud, qOverload<int>(&QComboBox::activated), this, &MainWindow::applyBaudRate);
    connect(ui->cbBaud, &QComboBox::currentTextChanged, portMenus,
            [this](const QString &text) { portMenus->showRate(baudRate(text)); });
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
    // The switch counts at every entry, as the view shows it.
    connect(ui->cbTimestamp, &QAbstractButton::toggled, receiveView, &ReceiveView::setTimestamps);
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
    if (!portMenus->mayClose()) {
        event->ignore();
        return;
    }
    // A log file that is complete once the window is gone, whenever the process ends.
    if (logFile->isActive()) {
        menus->logToFile->trigger();
    }
    if (!program->savesOnClose(this)) {
        return; // Quit: the last window writes the store for all of them, once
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
        program->settings()->close();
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
    const WindowState saved = readWindowState(*store);
    QMainWindow::restoreState(saved.state, 0);
    const bool sized = restoreGeometry(saved.geometry);
    // The window is not shown yet; the dock's visibilityChanged checks the button once it is.
    ui->pbShowMacros->setChecked(ui->dockMacros->isVisible());

    // The shared list leaves out entries that are no rate; the saved index still names the
    // rate it named. An index past the list would leave no rate at all: the first one serves.
    const QStringList &stored = saved.bauds;
    const QStringList bauds = program->bauds()->stringList();
    const int baud = saved.currentBaud;
    ui->cbBaud->setCurrentIndex(
        baud >= 0 && baud < stored.size() ? qMax(0, bauds.indexOf(stored.at(baud))) : 0);

    if (saved.hex) {
        ui->rbHex->setChecked(true);
    } else {
        ui->rbAscii->setChecked(true);
    }

    ui->cbSend->setCurrentIndex(0);

    ui->cbTimestamp->setChecked(saved.timestamp);
    const QString &port = saved.port;
    serialCombo->selectPort(port);
    // A typed device path (a pseudo-terminal, a by-id link) is never in the system's list;
    // put it back in the line so that the next open uses it again.
    if (port.contains(QLatin1Char('/')) && serialCombo->portWord() != port) {
        serialCombo->setEditText(port);
    }

    // The shared list was filled before this window was wired to it.
    const int macroCount = macrosModel->rowCount();
    if (macroCount > 0) {
        macrosAdded(QModelIndex(), 0, macroCount - 1);
        macrosUpdated();
    }
    portMenus->restore(*store);
    restoreViewOptions();
    if (!sized) {
        fitToScreen(this);
    }
}

void MainWindow::saveWindowState()
{
    WindowState s;
    s.state = saveState(0);
    s.geometry = saveGeometry();
    s.hex = ui->rbHex->isChecked();
    s.bauds.clear();
    for (int i = 0; i < ui->cbBaud->count(); ++i) {
        s.bauds << ui->cbBaud->itemText(i);
    }
    s.currentBaud = ui->cbBaud->currentIndex();
    s.timestamp = ui->cbTimestamp->isChecked();
    s.port = serialCombo->storedPort();
    s.commandHistory = commandHistory->entries();
    s.macros = macrosModel->macros;
    writeWindowState(store, s);
    portMenus->save(store);
    saveViewOptions();
}

void MainWindow::appendLog(QString text)
{
    receiveView->appendMessage(text);
}

void MainWindow::parseUartHex()
{
    receiveView->receiveHex(readReceived());
}

void MainWindow::parseUartAscii()
{
    receiveView->receiveText(readReceived());
}

// What the port holds, in one allocation: readAll grows its result in steps and shrinks it,
// several reallocations a read.
QByteArray MainWindow::readReceived()
{
    const QByteArray bytes = port.read(port.bytesAvailable());
    logFile->write(bytes);
    plotDock->receive(bytes);
    return bytes;
}

bool MainWindow::open()
{
    // Repeats paused by a vanished device go on only when the port comes back by itself.
    macroSources->dropPaused();
    if (portMenus->stopWaiting()) {
        // The click ends the wait for a vanished device; the port stays closed.
    } else if (port.isOpening()) {
        port.close();
        openingInBackground = false;
        appendLog(QStringLiteral("Port open cancelled\n"));
    } else if (port.isOpen()) {
        closePort(QString());
    } else {
        reopening = false;
        const QString path = serialCombo->portPath();
        const QString failure = openPort(path);
        if (!failure.isEmpty()) {
            appendLog(QStringLiteral("Port open fail\n") + failure);
            portMenus->openFailed(path, port.error());
        }
    }
    updateOpenIcon();
    return port.isOpen();
}

// Opens `path` as a click does; returns why it failed, or an empty string. A port on the
// network goes on opening in the background and ends in portOpened() or portFailed().
QString MainWindow::openPort(const QString &path)
{
    port.clearError(); // what is left from an earlier try must not tell why this one failed
    if (baudRate(ui->cbBaud->currentText()) == 0) {
        // The validator lets only an empty line through to here.
        return QStringLiteral("Invalid baud rate");
    }
    const QString refused = portMenus->checkBeforeOpen();
    if (!refused.isEmpty()) {
        return refused;
    }
    // Two windows reading one line would each get a share of its bytes.
    if (const MainWindow *other = program->windowWithPort(path, this)) {
        return QStringLiteral("%1 is open in another window: window %2 (%3)")
            .arg(path)
            .arg(program->windowNumber(other))
            .arg(other->windowTitle());
    }
    // A device that goes away keeps reporting its error until the port is closed.
    connect(&port, &Port::errorOccurred, this, &MainWindow::portFailed, Qt::UniqueConnection);
    connect(&port, &Port::opened, this, &MainWindow::portOpened, Qt::UniqueConnection);
    port.setPortName(path);
    portPath = path;
    if (!port.open(QIODevice::ReadWrite)) {
        return port.errorString();
    }
    openingPath = path;
    if (port.isOpening()) {
        // The server gets the line settings with the connection.
        openingInBackground = true;
        giveLineSettings();
    } else {
        portOpened();
    }
    return QString();
}

void MainWindow::portOpened()
{
    const bool settingsGiven = openingInBackground;
    openingInBackground = false;
    endSendFailures();
    receiveView->markOpened();
    appendLog(QStringLiteral("Port open ok\n"));
    plotDock->portOpened();
    if (!settingsGiven) {
        giveLineSettings();
    }
    portMenus->portOpened(openingPath);
    if (reopening) {
        reopening = false;
        resumeRepeats();
    }
    updateOpenIcon();
}

void MainWindow::giveLineSettings()
{
    portMenus->portOpening();
    applyBaudRate();
}

void MainWindow::reopen(const QString &path)
{
    if (port.isOpening() || port.isOpen()) {
        return; // the last try is still going
    }
    reopening = true;
    const QString failure = openPort(path);
    if (!failure.isEmpty()) {
        reopening = false;
        portMenus->reopenFailed(failure);
    }
    updateOpenIcon();
}

// While the port is open, a rate takes effect as soon as it is chosen, as the user expects.
void MainWindow::applyBaudRate()
{
    const int rate = baudRate(ui->cbBaud->currentText());
    if ((port.isOpen() || port.isOpening()) && rate > 0 && !port.setBaudRate(rate)) {
        appendLog(port.errorString()); // the driver refused the rate
    }
    portMenus->showRate(rate);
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
        receiveView->endLine();
        connect(&port, &QIODevice::readyRead, this, &MainWindow::parseUartHex);
    }
}

void MainWindow::sendData()
{
    const QString text = ui->cbSend->currentText();
    const QByteArray ending = portMenus->lineEnding();
    // Enter on an empty line wakes a prompt when an ending is chosen; without one it has
    // nothing to send.
    if (text.isEmpty()) {
        if (!ending.isEmpty()) {
            transmit(text, ending);
        }
        return;
    }
    transmit(text, ending);
    commandHistory->add(text);
    // The command stays in the line as the history's first item, so Enter sends it again.
    ui->cbSend->setCurrentIndex(0);
    ui->cbSend->setEditText(text);
}

void MainWindow::sendMacro(QString string)
{
    if (!string.isEmpty()) {
        transmit(string);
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
        endSendFailures();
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

// The ending goes on the wire only; the echo shows what was typed.
void MainWindow::transmit(const QString &text, const QByteArray &ending, bool repeated)
{
    const QByteArray bytes = formatText(text.toLocal8Bit()) + ending;
    const bool fileGoing = portMenus->sendingFile();
    // A repeat does not try a closed port: every try would also print Qt's warning.
    if (fileGoing || (repeated && !port.isOpen())
        || port.write(bytes.constData(), bytes.size()) == -1) {
        // A port closed by a click says "No error", which reads as if the send went out.
        const QString reason = fileGoing ? QStringLiteral("Not sent: a file is being sent")
            : port.isOpen()              ? port.errorString()
                                         : QStringLiteral("Port not open");
        const QStringList lines = repeated ? sendFailures.failed(reason) : QStringList{reason};
        for (const QString &line : lines) {
            appendLog(line);
        }
        return;
    }
    if (repeated) {
        endSendFailures();
    }
    appendLog(QStringLiteral("Send: ") + text);
}

void MainWindow::macroRepeated(int index)
{
    if (index >= 0 && index < macrosModel->macros.size()) {
        const QString data = macrosModel->macros.at(index).data;
        if (!data.isEmpty()) {
            transmit(data, QByteArray(), true);
        }
    }
}

void MainWindow::endSendFailures()
{
    const QString sum = sendFailures.end();
    if (!sum.isEmpty()) {
        appendLog(sum);
    }
}

bool MainWindow::repeats(int row) const
{
    return macroSources->shownOn(row);
}

void MainWindow::showRepeat(int row, bool on)
{
    macroSources->setShownOn(row, on);
    program->showRepeats(row);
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
    endSendFailures();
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

void MainWindow::closePort(const QString &reason)
{
    // What came in but is not shown yet, such as the start of a character that the device
    // never finished, goes to the view before the port closes.
    if (receiveView->holdsBytes() || port.bytesAvailable() > 0) {
        if (ui->rbAscii->isChecked()) {
            receiveView->finishText(readReceived());
        } else {
            parseUartHex();
        }
    }
    port.close();
    if (!reason.isEmpty()) {
        appendLog(reason);
    }
    appendLog(QStringLiteral("Port closed\n"));
}

void MainWindow::portFailed(Port::Error error)
{
    if (openingInBackground && error == Port::OpenError) {
        openingInBackground = false;
        if (reopening) {
            reopening = false;
            portMenus->reopenFailed(port.errorString());
        } else {
            appendLog(QStringLiteral("Port open fail\n") + port.errorString());
        }
        updateOpenIcon();
        return;
    }
    if (port.isOpen() && error == Port::GoneError) {
        closePort(port.errorString());
        pauseRepeats(portMenus->portVanished());
        updateOpenIcon();
    }
}

void MainWindow::updateOpenIcon()
{
    const bool busy = port.isOpen() || port.isOpening();
    ui->pbOpen->setIcon(QIcon(busy ? QStringLiteral("://icons/img/stop.png")
                                   : QStringLiteral("://icons/img/start.png")));
    // Reaching a server takes a while; the button says so, and a click gives up.
    ui->pbOpen->setToolTip(port.isOpening() ? tr("Opening %1… click to cancel").arg(openingPath)
                                            : tr("Open/close port"));
    updateTitle();
}

// With several windows, the task bar tells them apart by the port.
void MainWindow::updateTitle()
{
    setWindowTitle(port.isOpen() ? QStringLiteral("Tarnwick \u2014 ") + portPath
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

// The menus, the view's context menu, the find bar under the view and the status of logging.
void MainWindow::buildMenus()
{
    menus = new MainMenus(this);
    menus->addContextActions(ui->log);
    findBar = new FindBar(ui->log, ui->centralWidget);
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->log) + 1, findBar);
    readingTools = new ReadingTools(receiveView, program->highlightRules(),
                                    {menus->highlight, menus->highlights, menus->filter,
                                     menus->hexDump, menus->hexGap},
                                    ui->centralWidget);
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(findBar) + 1,
                                     readingTools->filterBar());
    connect(readingTools->filterBar(), &FilterBar::filterChanged, findBar, &FindBar::recount);
    connect(readingTools->filterBar(), &FilterBar::hidden, ui->cbSend,
            [this] { ui->cbSend->setFocus(); });
    logFile = new LogFile(this);
    plotDock = new PlotDock(menus->plot, this);
    connect(plotDock, &PlotDock::message, this, &MainWindow::appendLog);
    logLabel = new QLabel(this);
    logLabel->setObjectName(QStringLiteral("lblLogFile"));
    logLabel->hide();
    statusBar()->addPermanentWidget(logLabel);
    keyInUseLabel = new QLabel(this);
    keyInUseLabel->setObjectName(QStringLiteral("lblKeyInUse"));
    keyInUseLabel->hide();
    statusBar()->addPermanentWidget(keyInUseLabel);
    pausedLabel = new QLabel(this);
    pausedLabel->setObjectName(QStringLiteral("lblPaused"));
    pausedLabel->hide();
    statusBar()->addPermanentWidget(pausedLabel);
    auto *pauseButton = new QToolButton(this);
    pauseButton->setObjectName(QStringLiteral("pbPause"));
    pauseButton->setDefaultAction(menus->pause);
    pauseButton->setAutoRaise(true);
    statusBar()->addPermanentWidget(pauseButton);
    // A flood brings thousands of reads a second; the count of held bytes needs no more than
    // a few updates.
    pausedTimer = new QTimer(this);
    pausedTimer->setInterval(250);

    menus->copy->setEnabled(false);
    connect(ui->log, &QPlainTextEdit::copyAvailable, menus->copy, &QAction::setEnabled);
    connect(menus->copy, &QAction::triggered, ui->log, &QPlainTextEdit::copy);
    connect(menus->selectAll, &QAction::triggered, ui->log, &QPlainTextEdit::selectAll);
    connect(menus->find, &QAction::triggered, findBar, &FindBar::start);
    connect(findBar, &FindBar::hidden, ui->cbSend, [this] { ui->cbSend->setFocus(); });
    connect(menus->saveView, &QAction::triggered, this, &MainWindow::saveView);
    // triggered(), not toggled(): unchecking it when the user cancels must not ask again.
    connect(menus->logToFile, &QAction::triggered, this, &MainWindow::logToFile);
    // Queued: the failure comes from inside a read, whose bytes go to the view first.
    connect(logFile, &LogFile::failed, this, &MainWindow::logStopped, Qt::QueuedConnection);
    connect(logFile, &LogFile::writtenChanged, logLabel, [this](qint64 written) {
        logLabel->setText(tr("Logging to %1: %2 bytes")
                              .arg(QFileInfo(logFile->fileName()).fileName(),
                                   QLocale().toString(written)));
    });
    connect(menus->newWindow, &QAction::triggered, program, [this] { program->newWindow(); });
    connect(menus->quit, &QAction::triggered, this, [this] { program->quit(this); });
    connect(menus->clear, &QAction::triggered, ui->pbClear, &QAbstractButton::click);
    connect(menus->pause, &QAction::toggled, this, &MainWindow::setPaused);
    connect(pausedTimer, &QTimer::timeout, this, &MainWindow::showPaused);
    connect(menus->lineEnding, &QActionGroup::triggered, this, &MainWindow::chooseLineEnding);
    connect(menus->scrollback, &QAction::triggered, this, &MainWindow::chooseScrollback);
    connect(menus->ansiColours, &QAction::toggled, receiveView, &ReceiveView::setDeviceColours);
    connect(menus->timestampFormat, &QActionGroup::triggered, receiveView, [this](QAction *a) {
        receiveView->setStampFormat(StampFormat(a->data().toInt()));
    });
}

void MainWindow::saveView()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save View As"), QString(),
                                                      tr("Text files (*.txt);;All files (*)"));
    if (path.isEmpty()) {
        return;
    }
    // Text mode writes the platform's line endings; the file appears only once complete.
    QSaveFile file(path);
    const bool saved = file.open(QIODevice::WriteOnly | QIODevice::Text)
        && receiveView->writeText(&file) && file.commit();
    if (!saved) {
        QMessageBox::warning(this, tr("Save View As"),
                             tr("The view could not be saved to %1:\n%2")
                                 .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

void MainWindow::logToFile(bool on)
{
    if (!on) {
        logFile->stop();
        logStopped(QString());
        return;
    }
    menus->logToFile->setChecked(false); // until a file is open
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Log to File"), QString(), tr("Log files (*.log *.bin);;All files (*)"),
        nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty()) {
        return;
    }
    bool append = false;
    // A pipe or a device has no end to add to.
    if (QFileInfo(path).isFile()) {
        QMessageBox question(QMessageBox::Question, tr("Log to File"),
                             tr("%1 already exists. Add to its end or replace it?")
                                 .arg(QDir::toNativeSeparators(path)),
                             QMessageBox::Cancel, this);
        QAbstractButton *addButton = question.addButton(tr("Append"), QMessageBox::AcceptRole);
        QAbstractButton *replaceButton =
            question.addButton(tr("Replace"), QMessageBox::DestructiveRole);
        question.setDefaultButton(qobject_cast<QPushButton *>(addButton));
        question.exec();
        if (question.clickedButton() != addButton && question.clickedButton() != replaceButton) {
            return;
        }
        append = question.clickedButton() == addButton;
    }
    if (!logFile->start(path, append)) {
        QMessageBox::warning(this, tr("Log to File"),
                             tr("%1 could not be opened for logging:\n%2")
                                 .arg(QDir::toNativeSeparators(path), logFile->errorString()));
        return;
    }
    menus->logToFile->setChecked(true);
    logLabel->show();
    appendLog(tr("Logging to %1").arg(QDir::toNativeSeparators(path)));
}

void MainWindow::logStopped(const QString &reason)
{
    menus->logToFile->setChecked(false);
    logLabel->hide();
    if (!reason.isEmpty()) {
        appendLog(reason);
    }
    appendLog(tr("Logging stopped: %1 bytes").arg(QLocale().toString(logFile->written())));
}

void MainWindow::setPaused(bool on)
{
    receiveView->setPaused(on);
    pausedLabel->setVisible(on);
    if (on) {
        pausedTimer->start();
        showPaused();
    } else {
        pausedTimer->stop();
    }
}

void MainWindow::showPaused()
{
    pausedLabel->setText(
        tr("Paused: %1 bytes held").arg(QLocale().toString(receiveView->heldCount())));
}

namespace {

struct EndingName
{
    LineEnding ending;
    const char *name;      // in the store
    const char *action;
};

const EndingName endingNames[] = {
    {LineEnding::Lf, "lf", "actionEolLf"},
    {LineEnding::Cr, "cr", "actionEolCr"},
    {LineEnding::CrLf, "crlf", "actionEolCrLf"},
    {LineEnding::Any, "any", "actionEolAuto"},
};

} // namespace

void MainWindow::chooseLineEnding(QAction *action)
{
    for (const EndingName &entry : endingNames) {
        if (action->objectName() == QLatin1String(entry.action)) {
            receiveView->setLineEnding(entry.ending);
        }
    }
}

void MainWindow::chooseScrollback()
{
    bool ok = false;
    const int limit = QInputDialog::getInt(
        this, tr("Scrollback Limit"),
        tr("The most paragraphs the view keeps; the oldest go first (0: no limit):"),
        receiveView->scrollback(), 0, std::numeric_limits<int>::max(), 1000, &ok);
    if (ok) {
        receiveView->setScrollback(limit);
    }
}

// An unknown line ending or a limit that is no number leaves the default.
void MainWindow::restoreViewOptions()
{
    const QString ending = store->value(QStringLiteral("lineending")).toString();
    for (const EndingName &entry : endingNames) {
        if (ending == QLatin1String(entry.name)) {
            QAction *action = findChild<QAction *>(QLatin1String(entry.action));
            action->setChecked(true);
            chooseLineEnding(action);
        }
    }
    bool ok = false;
    const int limit = store->value(QStringLiteral("scrollback")).toInt(&ok);
    receiveView->setScrollback(ok ? limit : ReceiveView::defaultScrollback);
    menus->ansiColours->setChecked(store->value(QStringLiteral("ansicolours"), false).toBool());
    const QString stamp = store->value(QStringLiteral("timestampformat")).toString();
    for (QAction *action : menus->timestampFormat->actions()) {
        if (action->property("storeName").toString() == stamp) {
            action->trigger();
        }
    }
    plotDock->restore(*store);
    readingTools->restore(*store);
}

void MainWindow::saveViewOptions()
{
    for (const EndingName &entry : endingNames) {
        if (receiveView->lineEnding() == entry.ending) {
            store->setValue(QStringLiteral("lineending"), QLatin1String(entry.name));
        }
    }
    store->setValue(QStringLiteral("scrollback"), receiveView->scrollback());
    store->setValue(QStringLiteral("ansicolours"), menus->ansiColours->isChecked());
    store->setValue(QStringLiteral("timestampformat"),
                    menus->timestampFormat->checkedAction()->property("storeName"));
    plotDock->save(store);
    readingTools->save(store);
}
