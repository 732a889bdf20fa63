/*
 * Puts six file transfer actions and the pacing choice into the Send menu and keeps a progress
 * window in step with what is being sent or received. A chosen action opens a file dialog, whose
 * answer builds a Transfer and hands it to the Session; the progress window then follows the
 * signals of the Session, the Transfer and the Pacer rather than the click. Transfers and paced
 * sends share `progress`, and `transfer` being set tells which of them it shows. Text pasted with
 * line breaks is split and sent as lines, and closing asks first while something runs.
 */
#include "transfermenus.h"

#include "pacer.h"
#include "pacingdialog.h"
#include "session.h"
#include "transferprogress.h"
#include "xmodemreceiver.h"
#include "xmodemsender.h"
#include "zmodemrunner.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

namespace {

// The values index `kinds`, `transferActions` and `available`, and the loops run from the first to
// the last, so a new kind needs its row in `kinds` at the same place. The sending kinds must stay
// ahead of the receiving ones, because sends() only compares with SendZmodem.
enum Kind { SendXmodem, SendYmodem, SendZmodem, ReceiveXmodem, ReceiveYmodem, ReceiveZmodem };

const struct
{
    const char *name;
    const char *text;
    const char *tip;
    const char *dialog;
} kinds[] = {
    {"actionSendXmodem", "Send File with XMODEM…",
     "Send a file to a receiver that asks for XMODEM, such as a bootloader's loadx",
     "sendXmodemDialog"},
    {"actionSendYmodem", "Send Files with YMODEM…",
     "Send files with their names and sizes to a receiver such as loady or rb",
     "sendYmodemDialog"},
    {"actionSendZmodem", "Send Files with ZMODEM…",
     "Send files with lrzsz's sz to a receiver such as rz", "sendZmodemDialog"},
    {"actionReceiveXmodem", "Receive File with XMODEM…",
     "Receive a file from a sender such as sx, into a file you choose", "receiveXmodemDialog"},
    {"actionReceiveYmodem", "Receive Files with YMODEM…",
     "Receive files from a sender such as sb, into a folder you choose", "receiveYmodemDialog"},
    {"actionReceiveZmodem", "Receive Files with ZMODEM…",
     "Receive files with lrzsz's rz from a sender such as sz, into a folder you choose",
     "receiveZmodemDialog"},
};

bool sends(int kind)
{
    return kind <= SendZmodem;
}

bool zmodem(int kind)
{
    return kind == SendZmodem || kind == ReceiveZmodem;
}

// More lines than this, pasted into the send line, are sent only when the user says so.
constexpr int linesWithoutAsking = 5;

} // namespace

// The window must already have `menuSend` in its menu bar, and the combo box must be editable,
// since lineEdit() is null otherwise. As a child of the window this object goes with it.
TransferMenus::TransferMenus(Session *session, QMainWindow *window, QComboBox *sendLine)
    : QObject(window)
    , session(session)
    , window(window)
    , sendLine(sendLine)
    , pacedLabel(new QLabel(tr("Paced"), window))
{
    auto *menu = window->menuBar()->findChild<QMenu *>(QStringLiteral("menuSend"));
    Q_ASSERT(menu);
    buildMenu(menu);
    pacedLabel->setObjectName(QStringLiteral("lblPaced"));
    window->statusBar()->addPermanentWidget(pacedLabel);
    showPacing();

    connect(session, &Session::pacingChanged, this, &TransferMenus::showPacing);
    connect(session, &Session::stateChanged, this, &TransferMenus::updateActions);
    connect(session, &Session::closed, this, &TransferMenus::updateActions);
    connect(session, &Session::transferStarted, this, &TransferMenus::transferStarted);
    connect(session, &Session::transferFinished, this, &TransferMenus::transferFinished);
    Pacer *pacer = session->pacedSender();
    connect(session, &Session::pacedSendStarted, this, &TransferMenus::pacedStarted);
    connect(pacer, &Pacer::progressed, this, &TransferMenus::showProgress);
    connect(pacer, &Pacer::waitingForPrompt, this, &TransferMenus::showProgress);
    connect(pacer, &Pacer::finished, this, &TransferMenus::pacedFinished);
    // textEdited reports the user's edits but not setText() or clear(), so the slot can change the
    // line itself without being called again.
    connect(sendLine->lineEdit(), &QLineEdit::textEdited, this, &TransferMenus::textEdited);
    updateActions();
}

void TransferMenus::buildMenu(QMenu *menu)
{
    menu->addSeparator();
    for (int kind = SendXmodem; kind <= ReceiveZmodem; ++kind) {
        if (kind == ReceiveXmodem) {
            menu->addSeparator();
        }
        auto *action = menu->addAction(QString::fromUtf8(kinds[kind].text));
        action->setObjectName(QLatin1String(kinds[kind].name));
        action->setToolTip(tr(kinds[kind].tip));
        // lrzsz is run, never linked (it is GPL): without it, the action says what to install.
        available << (!zmodem(kind) || !ZmodemRunner::program(sends(kind)).isEmpty());
        if (!available.last()) {
            action->setToolTip(tr("Needs %1 from the package lrzsz, which is not installed")
                                   .arg(sends(kind) ? QStringLiteral("sz")
                                                    : QStringLiteral("rz")));
        }
        connect(action, &QAction::triggered, this, [this, kind] { choose(kind); });
        transferActions << action;
    }
    menu->addSeparator();
    actionPacing = menu->addAction(QStringLiteral("Pacing…"));
    actionPacing->setObjectName(QStringLiteral("actionPacing"));
    actionPacing->setToolTip(tr("Delays after each byte and line, and text to wait for"));
    connect(actionPacing, &QAction::triggered, this, &TransferMenus::choosePacing);
    // Whether the line is free is asked when the menu opens: a file being sent holds it too.
    connect(menu, &QMenu::aboutToShow, this, &TransferMenus::updateActions);
}

// An action needs an open session, an empty busy() and, for ZMODEM, its program. The pacing action
// is not touched here, so it stays enabled whatever the session does.
void TransferMenus::updateActions()
{
    const bool free = session->isOpen() && session->busy().isEmpty();
    for (int kind = SendXmodem; kind <= ReceiveZmodem; ++kind) {
        transferActions.at(kind)->setEnabled(free && available.at(kind));
    }
}

void TransferMenus::choose(int kind)
{
    // chopped(1) drops the ellipsis, which is one character: "Send File with XMODEM…" gives the
    // title "Send File with XMODEM".
    auto *dialog = new QFileDialog(window, transferActions.at(kind)->text().chopped(1));
    dialog->setObjectName(QLatin1String(kinds[kind].dialog));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    switch (kind) {
    case SendXmodem:
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case SendYmodem:
    case SendZmodem:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        break;
    case ReceiveXmodem:
        // The dialog asks before a file is replaced.
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        break;
    default:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    connect(dialog, &QFileDialog::filesSelected, this,
            [this, kind](const QStringList &paths) { start(kind, paths); });
    // open() returns at once. start() runs from filesSelected, which is emitted only when the
    // dialog is accepted, so cancelling it starts nothing.
    dialog->open();
}

// Sending takes the whole list of paths, while the XMODEM and YMODEM receivers take one, a file
// for XMODEM and a folder for YMODEM. value(0) gives an empty string rather than failing if the
// list is empty.
void TransferMenus::start(int kind, const QStringList &paths)
{
    Transfer *started = nullptr;
    switch (kind) {
    case SendXmodem:
        started = new XmodemSender(Transfer::Xmodem, paths);
        break;
    case SendYmodem:
        started = new XmodemSender(Transfer::Ymodem, paths);
        break;
    case ReceiveXmodem:
        started = new XmodemReceiver(Transfer::Xmodem, paths.value(0));
        break;
    case ReceiveYmodem: {
        auto *receiver = new XmodemReceiver(Transfer::Ymodem, paths.value(0));
        connect(receiver, &XmodemReceiver::existingFile, this, &TransferMenus::askExisting);
        started = receiver;
        break;
    }
    default:
        started = new ZmodemRunner(sends(kind), paths);
        break;
    }
    session->startTransfer(started);
}

void TransferMenus::transferStarted(Transfer *started)
{
    // Set before the signals are connected, because showProgress() and the lambda below read it;
    // while it is null, showProgress() shows the Pacer's counts instead.
    transfer = started;
    progress = new TransferProgress(window);
    progress->setObjectName(QStringLiteral("transferProgress"));
    const QString way = started->isSending() ? tr("Sending with %1") : tr("Receiving with %1");
    progress->setWindowTitle(way.arg(started->protocolName()));
    progress->setLabelText(tr("Waiting for the device to begin…"));
    connect(progress, &QProgressDialog::canceled, started, &Transfer::cancel);
    connect(started, &Transfer::fileStarted, progress, [this](const QString &name) {
        progress->restart(name);
        progress->setWindowTitle((transfer->isSending() ? tr("Sending %1 with %2")
                                                        : tr("Receiving %1 with %2"))
                                     .arg(name, transfer->protocolName()));
    });
    connect(started, &Transfer::progressed, this, &TransferMenus::showProgress);
    connect(started, &Transfer::retried, this, &TransferMenus::showProgress);
    progress->show();
    updateActions();
}

void TransferMenus::transferFinished()
{
    // The window may be gone already, and then the QPointer is null. deleteLater() keeps it alive
    // until control is back in the event loop, so a signal that it is just emitting can finish
    // first.
    if (progress) {
        progress->close();
        progress->deleteLater();
    }
    // A question about a file that is not coming any more.
    if (auto *question =
            window->findChild<QMessageBox *>(QStringLiteral("existingFileQuestion"))) {
        question->close();
    }
    transfer = nullptr;
    updateActions();
}

void TransferMenus::showProgress()
{
    if (!progress) {
        return;
    }
    if (transfer) {
        progress->showProgress(transfer->fileDone(), transfer->fileSize(), transfer->retries());
        return;
    }
    const Pacer *pacer = session->pacedSender();
    // Above 0 this is the line after which the Pacer waits, named in the note; otherwise an empty
    // note removes the one from the last wait.
    const int line = pacer->waitingAfter();
    progress->setNote(line > 0 ? tr("Waiting for \"%1\" after line %2")
                                     .arg(pacer->pacing().waitFor)
                                     .arg(line)
                               : QString());
    progress->showProgress(pacer->sent(), pacer->total());
}

void TransferMenus::askExisting(const QString &path)
{
    // The question does not block, and the receiver may be deleted while it is open; the QPointer
    // then turns null and the answer is dropped.
    QPointer<XmodemReceiver> receiver = qobject_cast<XmodemReceiver *>(transfer.data());
    auto *question = new QMessageBox(
        QMessageBox::Question, tr("Receive Files with YMODEM"),
        tr("%1 is there already. Replace it?").arg(QFileInfo(path).fileName()),
        QMessageBox::NoButton, window);
    question->setObjectName(QStringLiteral("existingFileQuestion"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    QAbstractButton *replace = question->addButton(tr("Replace"), QMessageBox::DestructiveRole);
    QAbstractButton *keep = question->addButton(tr("Keep Both"), QMessageBox::AcceptRole);
    QAbstractButton *stop = question->addButton(tr("Cancel Transfer"), QMessageBox::RejectRole);
    // Enter keeps both files, so nothing is overwritten by accident, while Escape gives up the
    // whole transfer.
    question->setDefaultButton(qobject_cast<QPushButton *>(keep));
    question->setEscapeButton(stop);
    // The lambda copies `path`, whose reference may no longer hold when the answer comes. The
    // buttons are compared by pointer, as the result code of a button with its own text does not
    // name it.
    connect(question, &QMessageBox::finished, this, [=] {
        if (!receiver) {
            return;
        }
        if (question->clickedButton() == replace) {
            receiver->acceptFile(path);
        } else if (question->clickedButton() == keep) {
            receiver->acceptFile(XmodemReceiver::freeName(path));
        } else {
            // Closing the question lands here too, also when transferFinished() does it, because
            // neither of the other buttons was clicked then.
            receiver->cancel();
        }
    });
    question->open();
}

void TransferMenus::pacedStarted(bool file)
{
    const Pacer *pacer = session->pacedSender();
    progress = new TransferProgress(window);
    // A file sent paced shows where Send File's progress shows.
    progress->setObjectName(file ? QStringLiteral("sendFileProgress")
                                 : QStringLiteral("pacedProgress"));
    progress->setWindowTitle(tr("Sending %1").arg(pacer->name()));
    if (!file) {
        // A line paced by a few milliseconds a byte is through before a dialog would help.
        progress->setMinimumDuration(500);
    }
    connect(progress, &QProgressDialog::canceled, session->pacedSender(), &Pacer::cancel);
    showProgress();
    // A file's window opens at once; a line's is left to QProgressDialog, which shows itself only
    // if the send seems to take longer than the half second set above.
    if (file) {
        progress->show();
    }
    updateActions();
}

void TransferMenus::pacedFinished()
{
    // A transfer uses `progress` too, so its window must not be closed when the Pacer finishes.
    if (progress && !transfer) {
        progress->close();
        progress->deleteLater();
    }
    updateActions();
}

void TransferMenus::choosePacing()
{
    PacingDialog dialog(session->pacing(), window);
    if (dialog.exec() == QDialog::Accepted) {
        session->setPacing(dialog.pacing());
    }
}

// The label shows only while pacing is on, but its tooltip is rebuilt each time. Delays of 5 and
// 20 with no text to wait for give "5 ms after each byte, 20 ms after each line"; the timeout is
// mentioned only together with its text.
void TransferMenus::showPacing()
{
    const Pacing pacing = session->pacing();
    pacedLabel->setVisible(pacing.isOn());
    QStringList what;
    if (pacing.charDelayMs > 0) {
        what << tr("%1 ms after each byte").arg(pacing.charDelayMs);
    }
    if (pacing.lineDelayMs > 0) {
        what << tr("%1 ms after each line").arg(QLocale().toString(pacing.lineDelayMs));
    }
    if (!pacing.waitFor.isEmpty()) {
        what << tr("waits up to %1 ms for \"%2\" after each line")
                    .arg(QLocale().toString(pacing.waitTimeoutMs), pacing.waitFor);
    }
    pacedLabel->setToolTip(tr("Sending is paced: %1 (Send > Pacing…)").arg(what.join(tr(", "))));
}

// Typing cannot put a line feed into the line: one that is there was pasted (or dropped).
void TransferMenus::textEdited(const QString &text)
{
    if (!text.contains(QLatin1Char('\n'))) {
        typed = text;
        return;
    }
    // The text is the whole line, not just what was pasted: with "show " typed before "a\r\nb\r\n"
    // it splits into "show a\r", "b\r" and "", and ends up as "show a" and "b".
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    // Only the empty piece behind a final line feed goes; blank lines elsewhere are sent. The list
    // cannot become empty, as a text with a line feed gives at least two pieces.
    if (lines.last().isEmpty()) {
        lines.removeLast();
    }
    QLineEdit *edit = sendLine->lineEdit();
    if (lines.size() > linesWithoutAsking) {
        QMessageBox question(QMessageBox::Question, tr("Paste"),
                             tr("Send %1 lines?").arg(lines.size()),
                             QMessageBox::Yes | QMessageBox::No, window);
        question.setObjectName(QStringLiteral("sendLinesQuestion"));
        question.setDefaultButton(QMessageBox::No);
        if (question.exec() != QMessageBox::Yes) {
            edit->setText(typed);
            return;
        }
    }
    // Both are emptied so that refusing a later paste does not bring back text from before this
    // one.
    edit->clear();
    typed.clear();
    session->transmitLines(lines);
}

bool TransferMenus::mayClose()
{
    Pacer *pacer = session->pacedSender();
    if (!transfer && !pacer->isRunning()) {
        return true;
    }
    const QLocale locale;
    QString text;
    if (transfer && transfer->fileName().isEmpty()) {
        text = tr("The %1 transfer waits for the device. Cancel it?")
                   .arg(transfer->protocolName());
    } else if (transfer) {
        // A negative size means it is unknown, so 2048 bytes done reads "2,048 bytes" in an
        // English locale, without a total.
        const QString done = transfer->fileSize() < 0
            ? tr("%1 bytes").arg(locale.toString(transfer->fileDone()))
            : tr("%1 of %2 bytes")
                  .arg(locale.toString(transfer->fileDone()),
                       locale.toString(transfer->fileSize()));
        // One arg() call fills in all three at once, so a file name that contains "%2" is not
        // taken for a placeholder.
        text = (transfer->isSending() ? tr("%1 is being sent with %2 (%3). Cancel the transfer?")
                                      : tr("%1 is being received with %2 (%3). Cancel the "
                                           "transfer?"))
                   .arg(transfer->fileName(), transfer->protocolName(), done);
    } else {
        text = tr("%1 is still being sent (%2 of %3 bytes). Cancel sending it?")
                   .arg(pacer->name(), locale.toString(pacer->sent()),
                        locale.toString(pacer->total()));
    }
    QMessageBox question(QMessageBox::Question, window->windowTitle(), text,
                         QMessageBox::NoButton, window);
    question.setObjectName(QStringLiteral("transferQuestion"));
    QAbstractButton *stop =
        question.addButton(tr("Cancel and Close"), QMessageBox::DestructiveRole);
    QAbstractButton *keep = question.addButton(tr("Keep Going"), QMessageBox::RejectRole);
    question.setDefaultButton(qobject_cast<QPushButton *>(keep));
    question.setEscapeButton(keep);
    question.exec();
    // Escape and closing the box count as Keep Going, since only a click on the other button lets
    // the window close.
    if (question.clickedButton() != stop) {
        return false;
    }
    // Either may have ended while the question was open: cancelling then does nothing.
    if (transfer) {
        transfer->cancel();
    }
    pacer->cancel();
    return true;
}
