#pragma once

#include <QObject>
#include <QPointer>
#include <QVector>

class QAction;
class QComboBox;
class QLabel;
class QMainWindow;
class QMenu;
class Session;
class Transfer;
class TransferProgress;

// The file transfers (XMODEM, YMODEM and ZMODEM, both ways) and the pacing in the Send menu,
// the progress of a transfer or of a paced send, "Paced" in the status bar, and lines pasted
// into the send line, which go out as lines.
class TransferMenus : public QObject
{
    Q_OBJECT

public:
    TransferMenus(Session *session, QMainWindow *window, QComboBox *sendLine);

    // Whether the window may close: while a transfer or a paced send runs the user is asked,
    // and it is cancelled when they go on.
    bool mayClose();

private:
    void buildMenu(QMenu *menu);
    void choose(int kind);
    void start(int kind, const QStringList &paths);
    void transferStarted(Transfer *transfer);
    void transferFinished();
    void askExisting(const QString &path);
    void pacedStarted(bool file);
    void pacedFinished();
    void choosePacing();
    void showPacing();
    void textEdited(const QString &text);
    void showProgress();
    void updateActions();

    Session *session = nullptr;
    QMainWindow *window = nullptr;
    QComboBox *sendLine = nullptr;
    QVector<QAction *> transferActions;
    QVector<bool> available; // lrzsz's programs are looked for once
    QAction *actionPacing = nullptr;
    QLabel *pacedLabel = nullptr;
    QPointer<TransferProgress> progress;
    QPointer<Transfer> transfer;
    // The send line's text before something was pasted into it.
    QString typed;
};
