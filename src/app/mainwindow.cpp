#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "commandhistory.h"
#include "commandline.h"
#include "escapes.h"
#include "findbar.h"
#include "logdocument.h"
#include "logfile.h"
#include "mainmenus.h"
#include "macrostore.h"
#include "macrosviewmodel.h"
#include "macrowidget.h"
#include "portfailure.h"
#include "serialcombo.h"
#include "settings.h"
#include "textchunk.h"

#include <QAbstractTextDocumentLayout>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSaveFile>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSignalMapper>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <utility>

namespace {

// Writes one field of the macro in `row` and repaints the row.
template<typename T>
void storeMacroField(MacrosViewModel *model, int row, T Macro_t::*field, const T &value)
{
    model->macros[row].*field = value;
    emit model->dataChanged(model->index(row, 0),
                            model->index(row, MacrosViewModel::ColumnCount - 1));
}

// Registers `sender` under `id`. QSignalMapper::setMapping() adds a destroyed() connection
// on every call, so the old one goes first: renumbering a long list again and again would
// otherwise pile them up.
void remap(QSignalMapper *mapper, QObject *sender, int id)
{
    if (sender) {
        QObject::disconnect(sender, &QObject::destroyed, mapper, nullptr);
        mapper->setMapping(sender, id);
    }
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Tarnwick"));

    serialCombo = new SerialCombo(this);
    ui->gridLayout->addWidget(serialCombo, 0, 1);

    triggerMapper = new QSignalMapper(this);
    timerMapper = new QSignalMapper(this);

    macrosModel = new MacrosViewModel(this);
    ui->tvMacros->setModel(macrosModel);

    // Nobody can edit the view, so nothing is to be undone; the history would grow with
    // every read.
    ui->log->setUndoRedoEnabled(false);
    // Clearing the view clears what came in for it but is not in the document yet.
    connect(ui->log->document(), &QTextDocument::contentsChanged, this, [this] {
        if (ui->log->document()->isEmpty()) {
            pendingText.clear();
        }
    });
    repaintTimer = new QTimer(this);
    repaintTimer->setObjectName(QStringLiteral("repaintTimer"));
    repaintTimer->setSingleShot(true);
    repaintTimer->setInterval(16);

    selectionHex = new QLineEdit;
    statusBar()->addWidget(selectionHex);
    selectionText = new QLineEdit;
    statusBar()->addWidget(selectionText);

    connect(ui->pbAddMacro, &QAbstractButton::clicked, macrosModel,
            qOverload<>(&MacrosViewModel::newMacro));
    connect(ui->pbDelMacro, &QAbstractButton::clicked, this, &MainWindow::removeSelectedMacros);
    connect(macrosModel, &MacrosViewModel::updated, this, &MainWindow::macrosUpdated);
    connect(macrosModel, &QAbstractItemModel::rowsInserted, this, &MainWindow::macrosAdded);
    connect(macrosModel, &QAbstractItemModel::rowsRemoved, this, &MainWindow::macrosRemoved);

    ui->pbClear->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogResetButton));
    ui->pbRefresh->setIcon(QApplication::style()->standardIcon(QStyle::SP_BrowserReload));

    connect(ui->pbOpen, &QAbstractButton::clicked, this, &MainWindow::open);
    connect(ui->pbSettings, &QAbstractButton::clicked, Settings::instance(), &QWidget::show);
    connect(Settings::instance(), &Settings::updated, this, &MainWindow::applySettings);
    connect(ui->pbClear, &QAbstractButton::clicked, ui->log, &QPlainTextEdit::clear);
    connect(ui->pbRefresh, &QAbstractButton::clicked, serialCombo, &SerialCombo::refresh);
    // clicked(), not toggled(): checking a mode from code must not re-attach the reader.
    connect(ui->rbAscii, &QAbstractButton::clicked, this, &MainWindow::changeMode);
    connect(ui->rbHex, &QAbstractButton::clicked, this, &MainWindow::changeMode);
    connect(ui->pbSend, &QAbstractButton::clicked, this, &MainWindow::sendData);
    connect(triggerMapper, &QSignalMapper::mappedInt, this, &MainWindow::macroActivated);
    connect(timerMapper, &QSignalMapper::mappedInt, this, &MainWindow::macroActivated);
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
    connect(ui->cbSend->lineEdit(), &QLineEdit::returnPressed, this, &MainWindow::sendData);
    connect(ui->log, &QPlainTextEdit::selectionChanged, this, &MainWindow::logSelected);
    connect(repaintTimer, &QTimer::timeout, this, &MainWindow::showNewText);
    buildMenus();

    replaceStore();
    restoreWindowState();
    delete store;
    store = nullptr;

    ui->tvMacros->setCurrentIndex(macrosModel->index(0, 0));
    applySettings();
    changeMode();
}

MainWindow::~MainWindow()
{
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

void MainWindow::closeEvent(QCloseEvent *)
{
    // The store stays in `store`: the destructor deletes it, which writes it out.
    replaceStore();
    saveWindowState();
}

void MainWindow::restoreWindowState()
{
    QMainWindow::restoreState(store->value(QStringLiteral("state")).toByteArray(), 0);
    restoreGeometry(store->value(QStringLiteral("geometry")).toByteArray());
    // The window is not shown yet; the dock's visibilityChanged checks the button once it is.
    ui->pbShowMacros->setChecked(ui->dockMacros->isVisible());

    ui->cbBaud->addItems(store->value(QStringLiteral("bauds"), "9600").toString().split(';'));
    // An index past the list would leave the rate empty, and the port would open at 0 baud.
    const int baud = store->value(QStringLiteral("currentBaud")).toInt();
    ui->cbBaud->setCurrentIndex(baud >= 0 && baud < ui->cbBaud->count() ? baud : 0);

    if (store->value(QStringLiteral("hex"), true).toBool()) {
        ui->rbHex->setChecked(true);
    } else {
        ui->rbAscii->setChecked(true);
    }

    commandHistory = decodeCommandHistory(
        store->value(QStringLiteral("commandhistory"), "").toString().toUtf8());
    ui->cbSend->addItems(commandHistory);

    ui->cbTimestamp->setChecked(store->value(QStringLiteral("timestamp"), true).toBool());
    const QString port = store->value(QStringLiteral("port"), "COM").toString();
    serialCombo->selectPort(port);
    // A typed device path (a pseudo-terminal, a by-id link) is never in the system's list;
    // put it back in the line so that the next open uses it again.
    if (port.contains(QLatin1Char('/')) && serialCombo->portWord() != port) {
        serialCombo->setEditText(port);
    }

    macrosModel->appendMacros(readMacros(*store));
}

void MainWindow::saveWindowState()
{
    store->setValue(QStringLiteral("state"), saveState(0));
    store->setValue(QStringLiteral("geometry"), saveGeometry());
    store->setValue(QStringLiteral("hex"), ui->rbHex->isChecked());
    QStringList bauds;
    for (int i = 0; i < ui->cbBaud->count(); ++i) {
        bauds << ui->cbBaud->itemText(i);
    }
    store->setValue(QStringLiteral("bauds"), bauds.join(';'));
    store->setValue(QStringLiteral("currentBaud"), ui->cbBaud->currentIndex());
    store->setValue(QStringLiteral("timestamp"), ui->cbTimestamp->isChecked());
    store->setValue(QStringLiteral("port"), serialCombo->portWord());
    store->setValue(QStringLiteral("commandhistory"), encodeCommandHistory(commandHistory));
    writeMacros(store, macrosModel->macros);
}

void MainWindow::appendLog(QString text)
{
    appendParagraphs({text}, false);
    insertPending();
    lineOpen = false;
}

// The pieces become the paragraphs that appendPlainText would make of each, behind one
// timestamp; with `continues`, the first piece goes on in the last paragraph.
void MainWindow::appendParagraphs(const QStringList &pieces, bool continues)
{
    const QString stamp = ui->cbTimestamp->isChecked() ? timestamp() : QString();
    const int start = pendingText.size();
    // Like appendPlainText, a piece starts a paragraph only after something: appended to an
    // empty view, an empty piece leaves it empty.
    const bool empty = viewEmpty();
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0 || !continues) {
            if (!empty || pendingText.size() > start) {
                // Not a line feed: one after a piece's own carriage return would join the two.
                pendingText += QChar::ParagraphSeparator;
            }
            pendingText += stamp;
        }
        pendingText += pieces.at(i);
    }
    if (pendingText.isEmpty()) {
        return;
    }
    // Through a pseudo-terminal data can come faster than the view takes it; a frame's worth
    // would then take long to insert and keep the window from reacting.
    if (pendingText.size() >= 65536) {
        insertPending();
    }
    // A flood brings a read or more a millisecond, and each edit of the document, the layout
    // and painting after it cost more than the read's own text: reads go into the document
    // together once a frame, and the scroll bar and the screen follow.
    QScrollBar *bar = ui->log->verticalScrollBar();
    if (!repaintTimer->isActive()) {
        // Follow the end as appendPlainText does, so a user who scrolled back keeps the place.
        followEnd = bar->value() >= bar->maximum();
        frameTop = bar->value();
        ui->log->setUpdatesEnabled(false);
        repaintTimer->start();
    }
}

bool MainWindow::viewEmpty() const
{
    return pendingText.isEmpty() && ui->log->document()->isEmpty();
}

// Length of the paragraph at the end of the view, as the document will hold it once what
// waits is in.
int MainWindow::lastParagraphLength() const
{
    for (int i = pendingText.size() - 1; i >= 0; --i) {
        if (breaksParagraph(pendingText.at(i))) {
            return pendingText.size() - i - 1;
        }
    }
    return ui->log->document()->lastBlock().length() - 1 + pendingText.size();
}

void MainWindow::insertPending()
{
    if (pendingText.isEmpty()) {
        return;
    }
    const QString text = std::exchange(pendingText, QString());
    QTextDocument *document = ui->log->document();
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    const bool wasBlocked = layout->blockSignals(true);
    appendText(document, text);
    layout->blockSignals(wasBlocked);
}

void MainWindow::showNewText()
{
    insertPending();
    QPlainTextEdit *view = ui->log;
    QTextDocument *document = view->document();
    QScrollBar *bar = view->verticalScrollBar();
    const bool follow = followEnd && bar->value() == frameTop;
    const int last = document->blockCount() - 1;
    const int linesShown = view->viewport()->height() / view->fontMetrics().lineSpacing() + 2;
    const BlockSpan end = {qMax(0, last - linesShown), last};
    // The paragraphs at the end are laid out now and painted right after: keeping the glyphs
    // of the layout spares painting shaping the same text again.
    for (QTextBlock block = document->findBlockByNumber(end.first); block.isValid();
         block = block.next()) {
        block.layout()->setCacheEnabled(true);
    }
    // The view sizes its scroll bar, laying out the paragraphs at the end, when the layout
    // reports a new size; appendParagraphs held that back until now.
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
    if (follow) {
        bar->setValue(bar->maximum());
    }

    // A paragraph once laid out keeps its layout, shaped glyphs included, which takes more
    // memory than its text: at a slow pace every paragraph is shown once. Paragraphs laid out
    // at the last frame that left the screen and the end let theirs go; the view lays them
    // out again when it needs them. The scroll bar counts lines: its value is the top line
    // on the screen.
    const QTextBlock bottom = document->findBlockByLineNumber(bar->value() + linesShown);
    const BlockSpan shown = {document->findBlockByLineNumber(bar->value()).blockNumber(),
                             bottom.isValid() ? bottom.blockNumber() : last};
    for (const BlockSpan &before : {shownBlocks, endBlocks}) {
        QTextBlock block = document->findBlockByNumber(before.first);
        for (; block.isValid() && block.blockNumber() <= before.last; block = block.next()) {
            if (!shown.contains(block.blockNumber()) && !end.contains(block.blockNumber())) {
                releaseLayout(block);
            }
        }
    }
    shownBlocks = shown;
    endBlocks = end;
    view->setUpdatesEnabled(true);
}

// Formatting the time costs more than a line of text; a flood brings many lines a millisecond.
QString MainWindow::timestamp()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now != stampTime) {
        stampTime = now;
        // Local time looks at the time zone file on every call; the date and the seconds only
        // change once a second.
        const qint64 second = now / 1000;
        if (second != stampSecond) {
            stampSecond = second;
            stampPrefix = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(
                QStringLiteral("dd.MM hh.mm.ss."));
        }
        const int millis = int(now % 1000);
        stampText = stampPrefix;
        stampText += QChar('0' + millis / 100);
        stampText += QChar('0' + millis / 10 % 10);
        stampText += QChar('0' + millis % 10);
        stampText += QLatin1String(" > ");
    }
    return stampText;
}

void MainWindow::parseUartHex()
{
    // Bytes that text mode held back for an unfinished character belong to this read.
    const QByteArray chunk = heldBytes + readReceived();
    heldBytes.clear();
    appendParagraphs({QString::fromLatin1(chunk.toHex())}, false);
    lineOpen = false;
}

void MainWindow::parseUartAscii()
{
    showText(readReceived(), true);
}

// What the port holds, in one allocation: readAll grows its result in steps and shrinks it,
// several reallocations a read.
QByteArray MainWindow::readReceived()
{
    const QByteArray bytes = port.read(port.bytesAvailable());
    logFile->write(bytes);
    return bytes;
}

bool MainWindow::open()
{
    if (port.isOpen()) {
        closePort(QString());
    } else {
        // A device that goes away keeps reporting its error until the port is closed.
        connect(&port, &QSerialPort::errorOccurred, this, &MainWindow::portFailed,
                Qt::UniqueConnection);
        port.setPortName(serialCombo->portPath());
        if (port.open(QIODevice::ReadWrite)) {
            appendLog(QStringLiteral("Port open ok\n"));
            port.setBaudRate(ui->cbBaud->currentText().toInt());
            port.setDataBits(QSerialPort::Data8);
            port.setParity(QSerialPort::NoParity);
            port.setStopBits(QSerialPort::OneStop);
            port.setFlowControl(QSerialPort::NoFlowControl);
        } else {
            appendLog(QStringLiteral("Port open fail\n") + port.errorString());
        }
    }
    updateOpenIcon();
    return port.isOpen();
}

void MainWindow::applySettings()
{
    replaceStore();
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
    disconnect(&port, &QSerialPort::readyRead, nullptr, nullptr);
    if (ui->rbAscii->isChecked()) {
        connect(&port, &QSerialPort::readyRead, this, &MainWindow::parseUartAscii);
    } else {
        // Text received after switching back starts its own paragraph.
        lineOpen = false;
        connect(&port, &QSerialPort::readyRead, this, &MainWindow::parseUartHex);
    }
}

void MainWindow::sendData()
{
    const QString text = ui->cbSend->currentText();
    if (text.isEmpty()) {
        return;
    }
    transmit(text);
    ui->cbSend->setCurrentText(QString());
    ui->cbSend->clear();
    commandHistory.removeAll(text);
    commandHistory.prepend(text);
    ui->cbSend->insertItems(ui->cbSend->count(), commandHistory);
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
    // The list comes in the order the rows were selected: after ctrl-clicks from the bottom
    // up, the first entry lies below the last. The block between them goes either way.
    const int first = selected.first().row();
    const int last = selected.last().row();
    macrosModel->deleteSelected(qMin(first, last), qMax(first, last));
}

void MainWindow::macrosUpdated()
{
    ui->tvMacros->resizeRowsToContents();
    ui->tvMacros->resizeColumnsToContents();

    // Shortcut i fires row i. The objects are kept and given their row's key anew, because
    // deleting one costs a walk over every sender of the mapper: with many macros, making all
    // of them afresh on every change took seconds.
    const QList<Macro_t> &macros = macrosModel->macros;
    while (macroShortcuts.size() > macros.size()) {
        delete macroShortcuts.takeLast();
    }
    for (int row = 0; row < macros.size(); ++row) {
        if (row == macroShortcuts.size()) {
            auto *shortcut = new QShortcut(this);
            connect(shortcut, &QShortcut::activated, triggerMapper,
                    qOverload<>(&QSignalMapper::map));
            triggerMapper->setMapping(shortcut, row);
            macroShortcuts.append(shortcut);
        }
        macroShortcuts.at(row)->setKey(macros.at(row).keys);
    }
}

void MainWindow::macrosAdded(const QModelIndex &, int first, int last)
{
    for (int row = first; row <= last; ++row) {
        auto *button = new MacroWidget; // setIndexWidget() hands it to the view, which deletes it
        connect(button, &MacroWidget::send, triggerMapper, qOverload<>(&QSignalMapper::map));
        ui->tvMacros->setIndexWidget(macrosModel->index(row, MacrosViewModel::SendColumn), button);
        sendButtons.insert(row, button);
        repeatTimers.emplace(repeatTimers.begin() + row);
    }
    renumberMacroSources(first);
}

void MainWindow::macrosRemoved(const QModelIndex &, int first, int last)
{
    Q_ASSERT(last < sendButtons.size());
    for (int row = last; row >= first; --row) {
        // The view deletes the button only later; until then it must not fire as a row
        // that now belongs to another macro.
        if (MacroWidget *button = sendButtons.takeAt(row)) {
            disconnect(button, nullptr, triggerMapper, nullptr);
            triggerMapper->removeMappings(button);
        }
    }
    // Deleting a removed macro's timer stops it, and the mapper forgets it.
    repeatTimers.erase(repeatTimers.begin() + first, repeatTimers.begin() + last + 1);
    renumberMacroSources(first);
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
        ui->pbRepeat->setChecked(false);
        ui->pbRepeat->setIcon(QIcon());
        ui->sbRepeat->setValue(0);
        return;
    }
    // A copy: showing the key and the interval writes them back into the list.
    const Macro_t macro = macrosModel->macros.at(row);
    ui->leMacroName->setText(macro.name);
    ui->leMacroData->setText(macro.data);
    ui->ksMacroKey->setKeySequence(macro.keys);
    showMacroRepeat(macro.active);
    ui->sbRepeat->setValue(macro.interval);
}

void MainWindow::macroNameChanged(const QString &text)
{
    const int row = currentMacroRow();
    if (row >= 0) {
        storeMacroField(macrosModel, row, &Macro_t::name, text);
    }
}

void MainWindow::macroDataChanged(const QString &text)
{
    const int row = currentMacroRow();
    if (row >= 0) {
        storeMacroField(macrosModel, row, &Macro_t::data, text);
    }
}

void MainWindow::macroKeyChanged(const QKeySequence &keys)
{
    const int row = currentMacroRow();
    if (row >= 0) {
        storeMacroField(macrosModel, row, &Macro_t::keys, keys);
        emit macrosModel->updated();
    }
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
    Macro_t &macro = macrosModel->macros[row];
    macro.active = on;
    if (row == currentMacroRow()) {
        showMacroRepeat(on);
    }
    emit macrosModel->headerDataChanged(Qt::Vertical, row, row);

    // One timer per macro at most: switching on again starts afresh with the present interval.
    repeatTimers[row].reset();
    if (on && macro.interval > 0) {
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(macro.interval);
        connect(timer.get(), &QTimer::timeout, timerMapper, qOverload<>(&QSignalMapper::map));
        timerMapper->setMapping(timer.get(), row);
        timer->start();
        repeatTimers[row] = std::move(timer);
    }
}

void MainWindow::macroIntervalChanged(int value)
{
    const int row = currentMacroRow();
    if (row >= 0) {
        storeMacroField(macrosModel, row, &Macro_t::interval, value);
    }
}

void MainWindow::logSelected()
{
    const QByteArray selected = ui->log->textCursor().selectedText().toLocal8Bit();
    selectionHex->setText(QString::fromLatin1(selected.toHex()));
    selectionText->setText(QString::fromUtf8(QByteArray::fromHex(selected)));
}

void MainWindow::showText(const QByteArray &chunk, bool holdIncomplete)
{
    const TextChunk text =
        splitTextChunk(heldBytes.isEmpty() ? chunk : heldBytes + chunk, holdIncomplete);
    heldBytes = text.held;
    // A serial port hands over a few bytes per read, so lines arrive in pieces: a line that
    // is still open goes on in its paragraph, unless it has grown so long that it is more
    // likely noise than text. Clearing the view empties the document and ends the line.
    const bool continues = lineOpen && openLineLength < 200 && !viewEmpty();
    appendParagraphs(text.pieces, continues);
    lineOpen = text.lineOpen;
    openLineLength = lastParagraphLength();
}

void MainWindow::transmit(const QString &text)
{
    const QByteArray bytes = formatText(text.toLocal8Bit());
    if (port.write(bytes.constData(), bytes.size()) == -1) {
        appendLog(port.errorString());
    } else {
        appendLog(QStringLiteral("Send: ") + text);
    }
}

void MainWindow::closePort(const QString &reason)
{
    // What came in but is not shown yet, such as the start of a character that the device
    // never finished, goes to the view before the port closes.
    if (!heldBytes.isEmpty() || port.bytesAvailable() > 0) {
        if (ui->rbAscii->isChecked()) {
            showText(readReceived(), false);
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

void MainWindow::portFailed(QSerialPort::SerialPortError error)
{
    if (port.isOpen() && deviceGone(port, error)) {
        closePort(port.errorString());
        updateOpenIcon();
    }
}

void MainWindow::updateOpenIcon()
{
    ui->pbOpen->setIcon(QIcon(port.isOpen() ? QStringLiteral("://icons/img/stop.png")
                                            : QStringLiteral("://icons/img/start.png")));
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

// Mapper ids are row numbers: once rows come or go, the send buttons and repeat timers from
// `first` down are registered under their macros' present rows.
void MainWindow::renumberMacroSources(int first)
{
    Q_ASSERT(sendButtons.size() == int(repeatTimers.size()));
    for (int row = first; row < sendButtons.size(); ++row) {
        remap(triggerMapper, sendButtons.at(row), row);
        remap(timerMapper, repeatTimers[row].get(), row);
    }
}

// The menus, the view's context menu, the find bar under the view and the status of logging.
void MainWindow::buildMenus()
{
    menus = new MainMenus(this);
    menus->addContextActions(ui->log);
    findBar = new FindBar(ui->log, ui->centralWidget);
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->log) + 1, findBar);
    logFile = new LogFile(this);
    logLabel = new QLabel(this);
    logLabel->setObjectName(QStringLiteral("lblLogFile"));
    logLabel->hide();
    statusBar()->addPermanentWidget(logLabel);

    menus->copy->setEnabled(false);
    connect(ui->log, &QPlainTextEdit::copyAvailable, menus->copy, &QAction::setEnabled);
    connect(menus->copy, &QAction::triggered, ui->log, &QPlainTextEdit::copy);
    connect(menus->selectAll, &QAction::triggered, ui->log, &QPlainTextEdit::selectAll);
    connect(menus->find, &QAction::triggered, findBar, &FindBar::start);
    connect(findBar, &FindBar::hidden, ui->cbSend, [this] { ui->cbSend->setFocus(); });
    connect(menus->saveView, &QAction::triggered, this, &MainWindow::saveView);
    // triggered(), not toggled(): unchecking it when the user cancels must not ask again.
    connect(menus->logToFile, &QAction::triggered, this, &MainWindow::logToFile);
    connect(logFile, &LogFile::failed, this, &MainWindow::logStopped);
    connect(logFile, &LogFile::writtenChanged, logLabel, [this](qint64 written) {
        logLabel->setText(tr("Logging to %1: %2 bytes")
                              .arg(QFileInfo(logFile->fileName()).fileName(),
                                   QLocale().toString(written)));
    });
    connect(menus->quit, &QAction::triggered, this, &QWidget::close);
    connect(menus->clear, &QAction::triggered, ui->pbClear, &QAbstractButton::click);
}

void MainWindow::saveView()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save View As"), QString(),
                                                      tr("Text files (*.txt);;All files (*)"));
    if (path.isEmpty()) {
        return;
    }
    showNewText(); // what waits for the next frame belongs to the view
    // Text mode writes the platform's line endings; the file appears only once complete.
    QSaveFile file(path);
    const bool saved = file.open(QIODevice::WriteOnly | QIODevice::Text)
        && file.write(ui->log->toPlainText().toUtf8()) >= 0 && file.commit();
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
        logLabel->hide();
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
    if (QFileInfo::exists(path)) {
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
}

void MainWindow::logStopped(const QString &reason)
{
    menus->logToFile->setChecked(false);
    logLabel->hide();
    appendLog(reason);
}
