#pragma once

#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <QSerialPort>
#include <QStringList>

#include <memory>
#include <vector>

namespace Ui { class MainWindow; }
class FindBar;
class LogFile;
class MacroWidget;
class MainMenus;
class MacrosViewModel;
class QLabel;
class QLineEdit;
class QSettings;
class QShortcut;
class QSignalMapper;
class QTimer;
class SerialCombo;
struct StartOptions;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;
    void applyStartOptions(const StartOptions &options);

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
    void appendParagraphs(const QStringList &pieces, bool continues);
    void showNewText();
    void insertPending();
    QByteArray readReceived();
    bool viewEmpty() const;
    int lastParagraphLength() const;
    QString timestamp();
    QByteArray formatText(QByteArray data);
    void replaceStore();
    int currentMacroRow() const;
    void showMacroRepeat(bool active);
    void renumberMacroSources(int first);
    void showText(const QByteArray &chunk, bool holdIncomplete);
    void transmit(const QString &text);
    void closePort(const QString &reason);
    void portFailed(QSerialPort::SerialPortError error);
    void updateOpenIcon();
    void restoreWindowState();
    void saveWindowState();
    void buildMenus();
    void saveView();
    void logToFile(bool on);
    void logStopped(const QString &reason);

    QSerialPort port;
    SerialCombo *serialCombo = nullptr;
    QStringList commandHistory;
    QSettings *store = nullptr;
    QList<QShortcut *> macroShortcuts;
    MacrosViewModel *macrosModel = nullptr;
    QSignalMapper *triggerMapper = nullptr;
    QSignalMapper *timerMapper = nullptr;
    QLineEdit *selectionHex = nullptr;
    QLineEdit *selectionText = nullptr;
    QTimer *repaintTimer = nullptr;
    Ui::MainWindow *ui = nullptr;
    MainMenus *menus = nullptr;
    FindBar *findBar = nullptr;
    LogFile *logFile = nullptr;
    QLabel *logLabel = nullptr;
    // Each macro's send button and repeat timer, in row order, so their mapper ids follow
    // the rows when macros are removed and a removed macro's timer goes with it.
    QList<QPointer<MacroWidget>> sendButtons;
    std::vector<std::unique_ptr<QTimer>> repeatTimers;

    // Text mode: the paragraph the next read may continue, and a character cut by a read.
    bool lineOpen = false;
    int openLineLength = 0;
    QByteArray heldBytes;
    QString pendingText; // received, goes into the document at the next frame
    bool followEnd = false; // the view showed the end when the text of this frame began
    int frameTop = 0;
    // Paragraphs, by number, that the view laid out at the last frame.
    struct BlockSpan
    {
        int first = 0;
        int last = -1;
        bool contains(int block) const { return block >= first && block <= last; }
    };
    BlockSpan shownBlocks;
    BlockSpan endBlocks;
    qint64 stampTime = -1;
    QString stampText;
    qint64 stampSecond = -1;
    QString stampPrefix;

    friend class TestTerminal;
    friend class TestTorture;
};
