#pragma once

#include "transferrate.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>

class ModemLines;
class PortWatcher;
class QAbstractButton;
class QAction;
class QActionGroup;
class QLabel;
class QMainWindow;
class QMenu;
class QProgressDialog;
class QStringListModel;
class QTimer;
class SerialCombo;
class Session;

// The Port and Send menus on the window's menu bar and the line settings and modem lines in
// its status bar, for the session's port; the network addresses used lately, listed in the
// port selector; and the progress of a file being sent.
class PortMenus : public QObject
{
    Q_OBJECT

public:
    PortMenus(Session *session, QMainWindow *window, QAbstractButton *openButton,
              SerialCombo *ports);

    // The session restores its own settings first; the menus show them.
    void restore();

    // The rate chosen for the next open changed; the status bar shows it with the line
    // settings.
    void showRate();

    // The network addresses opened lately, the latest first, shared with the other windows;
    // listed in the port selector after the local ports.
    void setRecentAddresses(QStringListModel *list);

    // Whether the window may close: while a file is being sent the user is asked, and the
    // send is cancelled when they go on.
    bool mayClose();

private:
    QAction *addAction(QMenu *menu, const char *name, const QString &text, const QString &tip);
    void buildPortMenu(QMenu *menu, QAbstractButton *openButton);
    void buildSendMenu(QMenu *menu);
    void showPortState(bool open);
    void portOpening();
    void showLineSettings();
    void showLineControl(bool available);
    void rememberAddress(const QString &path);
    void chooseLineSettings();
    void chooseFile();
    void sendFile(const QString &fileName);
    void showProgress(qint64 sent, qint64 total);
    void refreshProgress();
    void fileFinished();

    Session *session = nullptr;
    QMainWindow *window = nullptr;
    SerialCombo *ports = nullptr;
    ModemLines *modemLines = nullptr;
    PortWatcher *watcher = nullptr;
    QLabel *lineLabel = nullptr;
    QAction *actionOpenPort = nullptr;
    QAction *actionLineSettings = nullptr;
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
    bool lineControl = true;
    QStringListModel *recentAddresses = nullptr;
};
