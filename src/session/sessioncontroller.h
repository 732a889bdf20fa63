#pragma once

#include <QObject>

class FindBar;
class MainMenus;
class PlotDock;
class QAbstractButton;
class QAction;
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
};

// Binds one session to the widgets that show it: the view of what it receives and says, the
// plot, the find bar, the open button, the rate, and the status of logging and pausing; and
// holds the commands that act on them. The window places the widgets it makes and connects
// the menus' actions; this object acts.
class SessionController : public QObject
{
    Q_OBJECT

public:
    SessionController(Session *session, const SessionWidgets &widgets, MainMenus *menus,
                      QMainWindow *window);

    Session *session() const { return portSession; }
    ReceiveView *view() const { return receiveView; }
    FindBar *findBar() const { return finder; }
    PlotDock *plotDock() const { return plot; }
    QLabel *logLabel() const { return captureLabel; }
    QLabel *pausedLabel() const { return heldLabel; }
    QToolButton *pauseButton() const { return pauseTool; }

    // The session's keys and those of its view.
    void restore(const QSettings &store);
    void save(QSettings *store) const;

public slots:
    void saveView();
    void logToFile(bool on);
    void setPaused(bool on);
    void chooseLineEnding(QAction *action);
    void chooseScrollback();

private:
    void finishReceiving();
    void showPortState();
    void showCapture(bool on);
    void showPaused();

    Session *portSession = nullptr;
    SessionWidgets widgets;
    MainMenus *menus = nullptr;
    QMainWindow *window = nullptr;
    ReceiveView *receiveView = nullptr;
    FindBar *finder = nullptr;
    PlotDock *plot = nullptr;
    QLabel *captureLabel = nullptr;
    QLabel *heldLabel = nullptr;
    QToolButton *pauseTool = nullptr;
    // A flood brings thousands of reads a second; the count of held bytes needs no more than
    // a few updates.
    QTimer *pausedTimer = nullptr;
};
