#pragma once

#include "readingtools.h"

#include <QObject>

class FilterBar;
class FindBar;
class HighlightModel;
class PlotDock;
class QAbstractButton;
class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMainWindow;
class QPlainTextEdit;
class QSettings;
class QTimer;
class QToolButton;
class ReceiveView;
class SerialCombo;
class Session;
class TerminalView;
class QWidget;

// The widgets of a window's form that show a session and choose how it runs.
struct SessionWidgets
{
    QPlainTextEdit *log = nullptr;
    QAbstractButton *openButton = nullptr;
    QAbstractButton *hexMode = nullptr;
    QAbstractButton *textMode = nullptr;
    QAbstractButton *timestamps = nullptr;
    QComboBox *baud = nullptr;
    SerialCombo *ports = nullptr;
    // The rules are the program's, shared by every window; whether they apply is the view's.
    HighlightModel *highlightRules = nullptr;
};

// The window's actions whose state follows what the controller shows.
struct SessionActions
{
    QAction *logToFile = nullptr;
    QAction *pause = nullptr;
    QAction *plot = nullptr;
    QAction *deviceColours = nullptr;
    // Receive line endings, by the names of the actions.
    QActionGroup *lineEnding = nullptr;
    // Each action's data is a StampFormat, its "storeName" property the name in the store.
    QActionGroup *timestampFormat = nullptr;
    ReadingTools::Actions reading = {};
    // Terminal mode follows hex mode; copy and find follow what is shown.
    QAction *terminal = nullptr;
    QAction *copy = nullptr;
    QAction *find = nullptr;
};

// Binds one session to the widgets that show it: the view of what it receives and says, the
// plot, the find bar, the open button, the rate, and the status of logging and pausing; and
// holds the commands that act on them. The window places the widgets made here and connects
// its menus to the commands: the window wires, the controller acts.
class SessionController : public QObject
{
    Q_OBJECT

public:
    SessionController(Session *session, const SessionWidgets &widgets,
                      const SessionActions &actions, QMainWindow *window);

    Session *session() const { return portSession; }
    ReceiveView *view() const { return receiveView; }
    FindBar *findBar() const { return finder; }
    FilterBar *filterBar() const { return reading->filterBar(); }
    PlotDock *plotDock() const { return plot; }
    QLabel *logLabel() const { return captureLabel; }
    QLabel *pausedLabel() const { return heldLabel; }
    QToolButton *pauseButton() const { return pauseTool; }
    // The terminal screen that takes the view's place in terminal mode; null in a build
    // without libvterm.
    TerminalView *terminalView() const { return terminal; }
    QWidget *terminalWidget() const;

    // The session's keys and those of its view.
    void restore(const QSettings &store);
    void save(QSettings *store) const;

public slots:
    void saveView();
    void logToFile(bool on);
    void setPaused(bool on);
    void chooseLineEnding(QAction *action);
    void chooseStampFormat(QAction *action);
    void chooseScrollback();
    void setTerminalMode(bool on);
    // Copies what is selected in the terminal while it shows.
    void copyTerminal();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sendKeys(const QByteArray &bytes);
    void setScrollback(int limit);
    void finishReceiving();
    void showPortState();
    void showCapture(bool on);
    void showPaused();

    Session *portSession = nullptr;
    SessionWidgets widgets;
    SessionActions actions;
    QMainWindow *window = nullptr;
    ReceiveView *receiveView = nullptr;
    FindBar *finder = nullptr;
    ReadingTools *reading = nullptr;
    PlotDock *plot = nullptr;
    QLabel *captureLabel = nullptr;
    QLabel *heldLabel = nullptr;
    QToolButton *pauseTool = nullptr;
    TerminalView *terminal = nullptr;
    // A flood brings thousands of reads a second; the count of held bytes needs no more than
    // a few updates.
    QTimer *pausedTimer = nullptr;
};
