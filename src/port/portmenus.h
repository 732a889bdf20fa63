#pragma once

#include "transferrate.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class FileSender;
class ModemLines;
class PortControl;
class PortWatcher;
class QAbstractButton;
class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;
class QProgressDialog;
class QSerialPort;
class QSettings;
class QTimer;
class ReconnectWaiter;
class SerialCombo;

// The Port and Send menus on the window's menu bar and the modem lines in its status bar,
// with what stands behind them. The window opens and closes the port itself and tells this
// object around it.
class PortMenus : public QObject
{
    Q_OBJECT

public:
    PortMenus(QSerialPort &port, QMainWindow *window, QAbstractButton *openButton,
              SerialCombo *ports);

    void restore(const QSettings &store);
    void save(QSettings *store) const;

    // Appended to what the send line sends.
    QByteArray lineEnding() const;

    // Why the port must not be opened now, or an empty string.
    QString checkBeforeOpen() const;
    void portOpened(const QString &path);
    // The device went away: wait for it when the user wants that. True when it waits.
    bool portVanished();
    // A click on the open button while waiting ends the wait: true when it did.
    bool stopWaiting();
    void reopenFailed(const QString &reason);

    // What the window sends meanwhile would land inside the file on the wire.
    bool sendingFile() const;
    // Whether the window may close: while a file is being sent the user is asked, and the
    // send is cancelled when they go on.
    bool mayClose();

signals:
    void message(const QString &text);
    // The port that went away may be back: the window opens it as for a click.
    void reopenRequested(const QString &path);

private:
    QAction *addAction(QMenu *menu, const char *name, const QString &text, const QString &tip);
    void buildPortMenu(QMenu *menu, QAbstractButton *openButton);
    void buildSendMenu(QMenu *menu);
    void showPortState(bool open);
    void chooseLineSettings();
    void chooseFile();
    void sendFile(const QString &fileName);
    void showProgress(qint64 sent, qint64 total);
    void refreshProgress();
    void fileFinished(int outcome, qint64 sent, const QString &reason);

    QMainWindow *window = nullptr;
    PortControl *control = nullptr;
    ReconnectWaiter *waiter = nullptr;
    ModemLines *modemLines = nullptr;
    FileSender *sender = nullptr;
    PortWatcher *watcher = nullptr;
    QAction *actionOpenPort = nullptr;
    QAction *actionDtr = nullptr;
    QAction *actionRts = nullptr;
    QAction *actionBreak = nullptr;
    QAction *actionReconnect = nullptr;
    QAction *actionSendFile = nullptr;
    QActionGroup *lineEndings = nullptr;
    QPointer<QProgressDialog> progress;
    QElapsedTimer sendClock;
    TransferRate sendRate;
    QTimer *progressTimer = nullptr;
    qint64 lastShown = -1;
    bool portOpen = false;
    QString openedPath;
    QString lastFailure;
};
