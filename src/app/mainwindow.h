#pragma once

#include "anyport.h"
#include "sendfailures.h"

#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QStringList>

namespace Ui { class MainWindow; }
class CommandHistory;
class FindBar;
class LogFile;
class MacroSources;
class MainMenus;
class MacrosViewModel;
class PlotDock;
class PortMenus;
class Program;
class QLabel;
class QLineEdit;
class QSettings;
class QSignalMapper;
class QTimer;
class ReadingTools;
class ReceiveView;
class SerialCombo;
struct StartOptions;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;
    void applyStartOptions(const StartOptions &options);
    // The line the window talks to, for the tests to see it open and read its errors.
    const Port &serialPort() const { return port; }
    // The port as it was given to open, while it is open.
    QString openedPort() const { return port.isOpen() ? portPath : QString(); }
    // Whether the macro in `row` repeats in this window (or waits for its device to return).
    bool repeats(int row) const;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void parseUartHex();
    void parseUartAscii();
    bool open();
    void applySettings();
    void changeMode();
    void sendData();
    void sendMacro(QString string);
    void removeSelectedMacros();
    void macrosUpdated();
    void macrosAdded(const QModelIndex &parent, int first, int last);
    void macrosRemoved(const QModelIndex &parent, int first, int last);
    void macroActivated(int index);
    void macroSelected(const QModelIndex &current);
    void macroNameChanged(const QString &text);
    void macroDataChanged(const QString &text);
    void macroKeyChanged(const QKeySequence &keys);
    void macroRepeatChanged(bool on, int index = -1);
    void macroIntervalChanged(int value);
    void logSelected();

private:
    void appendLog(QString text);
    QByteArray readReceived();
    QByteArray formatText(QByteArray data);
    void replaceStore();
    bool retrySave(const QString &file, QString reason);
    int currentMacroRow() const;
    void showMacroRepeat(bool active);
    void showKeyInUse();
    void transmit(const QString &text, const QByteArray &ending = QByteArray(),
                  bool repeated = false);
    void macroRepeated(int index);
    void endSendFailures();
    void showRepeat(int row, bool on);
    void pauseRepeats(bool waiting);
    void resumeRepeats();
    QString openPort(const QString &path);
    void reopen(const QString &path);
    void closePort(const QString &reason);
    void portOpened();
    void giveLineSettings();
    void portFailed(Port::Error error);
    void updateOpenIcon();
    void updateTitle();
    void applyBaudRate();
    void applyAppearance();
    void showSettings();
    void restoreWindowState();
    void saveWindowState();
    void buildMenus();
    void saveView();
    void logToFile(bool on);
    void logStopped(const QString &reason);
    void setPaused(bool on);
    void showPaused();
    void chooseLineEnding(QAction *action);
    void chooseScrollback();
    void restoreViewOptions();
    void saveViewOptions();

    Program *program = nullptr;
    AnyPort port;
    QString portPath;
    // The port being opened: a connection to a server is made in the background.
    QString openingPath;
    bool openingInBackground = false;
    bool reopening = false;
    SerialCombo *serialCombo = nullptr;
    CommandHistory *commandHistory = nullptr;
    QSettings *store = nullptr;
    MacrosViewModel *macrosModel = nullptr;
    QSignalMapper *triggerMapper = nullptr;
    QSignalMapper *timerMapper = nullptr;
    QLineEdit *selectionHex = nullptr;
    QLineEdit *selectionText = nullptr;
    ReceiveView *receiveView = nullptr;
    PortMenus *portMenus = nullptr;
    MacroSources *macroSources = nullptr;
    Ui::MainWindow *ui = nullptr;
    MainMenus *menus = nullptr;
    FindBar *findBar = nullptr;
    ReadingTools *readingTools = nullptr;
    LogFile *logFile = nullptr;
    PlotDock *plotDock = nullptr;
    QLabel *logLabel = nullptr;
    QLabel *pausedLabel = nullptr;
    QLabel *keyInUseLabel = nullptr;
    QTimer *pausedTimer = nullptr;
    SendFailures sendFailures;
};
