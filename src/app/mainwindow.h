#pragma once

#include "port.h"

#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QStringList>

namespace Ui { class MainWindow; }
class CommandHistory;
class MacroSources;
class MainMenus;
class MacrosViewModel;
class PortMenus;
class TransferMenus;
class ProgramWide;
class QLabel;
class QLineEdit;
class QSettings;
class QSignalMapper;
class RepeatHeader;
class ScriptMenu;
class SerialCombo;
class Session;
class SessionController;
struct StartOptions;

// Hosts one session, its controller and its menus, with the send line and the macro editor
// that act on it.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // `stateGroup` names the group of the store that holds this window's own state, for a
    // window brought back beside the first; empty for the keys of the first.
    explicit MainWindow(QWidget *parent = nullptr, const QString &stateGroup = QString());
    ~MainWindow() override;
    void applyStartOptions(const StartOptions &options);
    // The line the window talks to, for the tests to see it open and read its errors.
    const Port &serialPort() const { return port; }
    Session *session() const { return portSession; }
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
    QByteArray formatText(QByteArray data);
    void replaceStore();
    bool retrySave(const QString &file, QString reason);
    int currentMacroRow() const;
    void showMacroRepeat(bool active);
    void showKeyInUse();
    void macroRepeated(int index);
    void showRepeat(int row, bool on);
    void pauseRepeats(bool waiting);
    void resumeRepeats();
    void updateTitle();
    void applyAppearance();
    void showSettings();
    void restoreWindowState();
    void saveWindowState();
    void macroChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void saveOwnState(QSettings *to);
    void buildMenus();

    ProgramWide *program = nullptr;
    Session *portSession = nullptr;
    Port &port;
    SerialCombo *serialCombo = nullptr;
    CommandHistory *commandHistory = nullptr;
    QSettings *store = nullptr;
    QString stateGroup;
    MacrosViewModel *macrosModel = nullptr;
    QSignalMapper *triggerMapper = nullptr;
    QSignalMapper *timerMapper = nullptr;
    QLineEdit *selectionHex = nullptr;
    QLineEdit *selectionText = nullptr;
    PortMenus *portMenus = nullptr;
    TransferMenus *transferMenus = nullptr;
    MacroSources *macroSources = nullptr;
    Ui::MainWindow *ui = nullptr;
    MainMenus *menus = nullptr;
    SessionController *controller = nullptr;
    ScriptMenu *scriptMenu = nullptr;
    QLabel *keyInUseLabel = nullptr;
    RepeatHeader *repeatHeader = nullptr;
};
