#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "commandhistory.h"
#include "macrosviewmodel.h"
#include "macrostore.h"
#include "serialcombo.h"
#include "settings.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>
#include <QShortcut>
#include <QSignalMapper>
#include <QStyle>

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
    ui->cbBaud->setCurrentIndex(store->value(QStringLiteral("currentBaud")).toInt());

    if (store->value(QStringLiteral("hex"), true).toBool()) {
        ui->rbHex->setChecked(true);
    } else {
        ui->rbAscii->setChecked(true);
    }

    commandHistory = decodeCommandHistory(
        store->value(QStringLiteral("commandhistory"), "").toString().toUtf8());
    ui->cbSend->addItems(commandHistory);

    ui->cbTimestamp->setChecked(store->value(QStringLiteral("timestamp"), true).toBool());
    serialCombo->selectPort(store->value(QStringLiteral("port"), "COM").toString());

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
    ui->log->appendPlainText(text);
}

void MainWindow::parseUartHex()
{
}

void MainWindow::parseUartAscii()
{
}

bool MainWindow::open()
{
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
        connect(&port, &QSerialPort::readyRead, this, &MainWindow::parseUartHex);
    }
}

void MainWindow::sendData()
{
}

void MainWindow::sendMacro(QString)
{
}

QByteArray MainWindow::formatText(QByteArray data)
{
    return data;
}

void MainWindow::removeSelectedMacros()
{
}

void MainWindow::macrosUpdated()
{
}

void MainWindow::macrosAdded(const QModelIndex &, int, int)
{
}

void MainWindow::macrosRemoved(const QModelIndex &, int, int)
{
}

void MainWindow::macroActivated(int)
{
}

void MainWindow::macroSelected(const QModelIndex &)
{
}

void MainWindow::macroNameChanged(const QString &)
{
}

void MainWindow::macroDataChanged(const QString &)
{
}

void MainWindow::macroKeyChanged(const QKeySequence &)
{
}

void MainWindow::macroRepeatChanged(bool, int)
{
}

void MainWindow::macroIntervalChanged(int)
{
}

void MainWindow::logSelected()
{
}
