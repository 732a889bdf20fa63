#include "sessioncontroller.h"

#include "baudrate.h"
#include "filterbar.h"
#include "findbar.h"
#include "logfile.h"
#include "plotdock.h"
#include "receiveview.h"
#include "serialcombo.h"
#include "session.h"
#include "sessionstate.h"
#ifndef TARNWICK_NO_TERMINAL
#include "terminalview.h"
#endif

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <limits>

namespace {

struct EndingName
{
    LineEnding ending;
    const char *name; // in the store
    const char *action;
};

const EndingName endingNames[] = {
    {LineEnding::Lf, "lf", "actionEolLf"},
    {LineEnding::Cr, "cr", "actionEolCr"},
    {LineEnding::CrLf, "crlf", "actionEolCrLf"},
    {LineEnding::Any, "any", "actionEolAuto"},
};

} // namespace

SessionController::SessionController(Session *session, const SessionWidgets &widgets,
                                     const SessionActions &actions, QMainWindow *window)
    : QObject(window)
    , portSession(session)
    , widgets(widgets)
    , actions(actions)
    , window(window)
    , receiveView(new ReceiveView(widgets.log, this))
    , finder(new FindBar(widgets.log, widgets.log->parentWidget()))
    , reading(new ReadingTools(receiveView, widgets.highlightRules, actions.reading,
                               widgets.log->parentWidget()))
    , plot(new PlotDock(actions.plot, window))
    , captureLabel(new QLabel(window))
    , heldLabel(new QLabel(window))
    , pauseTool(new QToolButton(window))
    , pausedTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("sessionController"));
    receiveView->setObjectName(QStringLiteral("receiveView"));
    captureLabel->setObjectName(QStringLiteral("lblLogFile"));
    captureLabel->hide();
    heldLabel->setObjectName(QStringLiteral("lblPaused"));
    heldLabel->hide();
    pauseTool->setObjectName(QStringLiteral("pbPause"));
    pauseTool->setDefaultAction(actions.pause);
    pauseTool->setAutoRaise(true);
    pausedTimer->setInterval(250);

    connect(session, &Session::message, receiveView, &ReceiveView::appendMessage);
    connect(session, &Session::connected, receiveView, &ReceiveView::markOpened);
    connect(session, &Session::closing, this, &SessionController::finishReceiving);
    connect(session, &Session::stateChanged, this, &SessionController::showPortState);
    connect(plot, &PlotDock::message, receiveView, &ReceiveView::appendMessage);
    connect(session, &Session::opened, plot, &PlotDock::portOpened);
    // Every chunk, also while the plot is off: switched on, it knows whether a line began.
    connect(session, &Session::received, plot, &PlotDock::receive);
    connect(reading->filterBar(), &FilterBar::filterChanged, finder, &FindBar::recount);
    // Picking a rate from the list and confirming a typed one with Enter both apply it; what
    // is typed meanwhile is what the next open asks for.
    connect(widgets.baud, qOverload<int>(&QComboBox::activated), session, [this] {
        portSession->setBaudRate(baudRate(this->widgets.baud->currentText()));
    });
    connect(widgets.baud, &QComboBox::currentTextChanged, session, [this](const QString &text) {
        portSession->chooseBaudRate(baudRate(text));
    });
    // The switch counts at every entry, as the view shows it.
    connect(widgets.timestamps, &QAbstractButton::toggled, receiveView,
            &ReceiveView::setTimestamps);

    connect(session, &Session::captureChanged, this, &SessionController::showCapture);
    const LogFile *capture = session->capture();
    connect(capture, &LogFile::writtenChanged, captureLabel, [this, capture](qint64 written) {
        captureLabel->setText(tr("Logging to %1: %2 bytes")
                                  .arg(QFileInfo(capture->fileName()).fileName(),
                                       QLocale().toString(written)));
    });
    connect(pausedTimer, &QTimer::timeout, this, &SessionController::showPaused);

#ifndef TARNWICK_NO_TERMINAL
    terminal = new TerminalView(widgets.log->parentWidget());
    terminal->hide();
    // It looks as the view does, font and colours from the settings.
    terminal->setFont(widgets.log->font());
    terminal->setPalette(widgets.log->palette());
    widgets.log->installEventFilter(this);
    connect(terminal, &TerminalView::sendRequested, this, &SessionController::sendKeys);
    connect(terminal, &TerminalView::selectionChanged, actions.copy, [this] {
        if (terminal->isVisible()) {
            this->actions.copy->setEnabled(terminal->hasSelection());
        }
    });
    // The view is hidden meanwhile: what the session says shows in the status bar.
    connect(session, &Session::message, this, [this](const QString &text) {
        if (terminal->isVisible()) {
            this->window->statusBar()->showMessage(text.trimmed(), 5000);
        }
    });
    // A terminal shows text: hex mode leaves it.
    connect(widgets.hexMode, &QAbstractButton::toggled, actions.terminal, [this](bool hex) {
        this->actions.terminal->setEnabled(!hex);
        if (hex) {
            this->actions.terminal->setChecked(false);
        }
    });
#else
    actions.terminal->setEnabled(false);
    actions.terminal->setToolTip(tr("Terminal mode needs libvterm, which this build was made "
                                    "without"));
#endif
}

QWidget *SessionController::terminalWidget() const
{
#ifndef TARNWICK_NO_TERMINAL
    return terminal;
#else
    return nullptr;
#endif
}

// The terminal screen takes the view's place; the view goes on receiving underneath, and
// shows everything again once the terminal goes.
void SessionController::setTerminalMode(bool on)
{
#ifndef TARNWICK_NO_TERMINAL
    if (on && widgets.hexMode->isChecked()) {
        actions.terminal->setChecked(false);
        return;
    }
    disconnect(portSession, &Session::received, terminal, &TerminalView::feed);
    if (on) {
        connect(portSession, &Session::received, terminal, &TerminalView::feed);
        finder->hide();
        widgets.log->hide();
        terminal->show();
        terminal->setFocus();
        actions.copy->setEnabled(terminal->hasSelection());
    } else {
        const bool focused = terminal->hasFocus();
        terminal->hide();
        widgets.log->show();
        if (focused) {
            widgets.log->setFocus();
        }
        actions.copy->setEnabled(widgets.log->textCursor().hasSelection());
    }
    actions.find->setEnabled(!on); // it searches the view
#else
    Q_UNUSED(on)
#endif
}

void SessionController::copyTerminal()
{
#ifndef TARNWICK_NO_TERMINAL
    if (terminal->isVisible()) {
        terminal->copy();
    }
#endif
}

// Keys go out as they are typed, unless something holds the line.
void SessionController::sendKeys(const QByteArray &bytes)
{
    if (!portSession->busy().isEmpty()) {
        window->statusBar()->showMessage(tr("Not sent: %1").arg(portSession->busy()), 5000);
        return;
    }
    portSession->write(bytes);
}

bool SessionController::eventFilter(QObject *watched, QEvent *event)
{
#ifndef TARNWICK_NO_TERMINAL
    if (watched == widgets.log && event->type() == QEvent::FontChange) {
        terminal->setFont(widgets.log->font());
    } else if (watched == widgets.log && event->type() == QEvent::PaletteChange) {
        terminal->setPalette(widgets.log->palette());
    }
#endif
    return QObject::eventFilter(watched, event);
}

void SessionController::setScrollback(int limit)
{
    receiveView->setScrollback(limit);
#ifndef TARNWICK_NO_TERMINAL
    terminal->setScrollbackLimit(limit);
#endif
}

// What came in but is not shown yet, such as the start of a character that the device never
// finished, goes to the view before the port closes.
void SessionController::finishReceiving()
{
    if (receiveView->holdsBytes() || portSession->port().bytesAvailable() > 0) {
        if (widgets.textMode->isChecked()) {
            receiveView->finishText(portSession->read());
        } else {
            receiveView->receiveHex(portSession->read());
        }
    }
}

void SessionController::showPortState()
{
    const bool busy = portSession->isOpen() || portSession->isOpening();
    widgets.openButton->setIcon(QIcon(busy ? QStringLiteral("://icons/img/stop.png")
                                           : QStringLiteral("://icons/img/start.png")));
    // Reaching a server takes a while; the button says so, and a click gives up.
    widgets.openButton->setToolTip(
        portSession->isOpening() ? tr("Opening %1… click to cancel").arg(portSession->path())
                                 : tr("Open/close port"));
}

// An unknown line ending or a limit that is no number leaves the default.
void SessionController::restore(const QSettings &store)
{
    const SessionState saved = readSessionState(store);
    // The shared list leaves out entries that are no rate; the saved index still names the
    // rate it named. An index past the list would leave no rate at all: the first one serves.
    QComboBox *baud = widgets.baud;
    baud->setCurrentIndex(qMax(0, baud->findText(saved.baud)));
    (saved.hex ? widgets.hexMode : widgets.textMode)->setChecked(true);
    widgets.timestamps->setChecked(saved.timestamp);
    SerialCombo *ports = widgets.ports;
    ports->selectPort(saved.port);
    // A typed device path (a pseudo-terminal, a by-id link) is never in the system's list;
    // put it back in the line so that the next open uses it again.
    if (saved.port.contains(QLatin1Char('/')) && ports->portWord() != saved.port) {
        ports->setEditText(saved.port);
    }
    portSession->restore(store);
    // What the window shows is what opens, also where the list left out the stored rate.
    portSession->chooseBaudRate(baudRate(baud->currentText()));

    const QString ending = store.value(QStringLiteral("lineending")).toString();
    for (const EndingName &entry : endingNames) {
        if (ending == QLatin1String(entry.name)) {
            for (QAction *action : actions.lineEnding->actions()) {
                if (action->objectName() == QLatin1String(entry.action)) {
                    action->setChecked(true);
                    chooseLineEnding(action);
                }
            }
        }
    }
    bool ok = false;
    const int limit = store.value(QStringLiteral("scrollback")).toInt(&ok);
    setScrollback(ok ? limit : ReceiveView::defaultScrollback);
    actions.deviceColours->setChecked(
        store.value(QStringLiteral("ansicolours"), false).toBool());
    const QString stamp = store.value(QStringLiteral("timestampformat")).toString();
    for (QAction *action : actions.timestampFormat->actions()) {
        if (action->property("storeName").toString() == stamp) {
            action->trigger();
        }
    }
    plot->restore(store);
    reading->restore(store);
    actions.terminal->setChecked(actions.terminal->isEnabled()
                                 && store.value(QStringLiteral("terminal"), false).toBool());
}

void SessionController::save(QSettings *store) const
{
    SessionState s;
    s.hex = widgets.hexMode->isChecked();
    s.currentBaud = widgets.baud->currentIndex();
    s.timestamp = widgets.timestamps->isChecked();
    s.port = widgets.ports->storedPort();
    writeSessionState(store, s);
    portSession->save(store);

    for (const EndingName &entry : endingNames) {
        if (receiveView->lineEnding() == entry.ending) {
            store->setValue(QStringLiteral("lineending"), QLatin1String(entry.name));
        }
    }
    store->setValue(QStringLiteral("scrollback"), receiveView->scrollback());
    store->setValue(QStringLiteral("ansicolours"), actions.deviceColours->isChecked());
    store->setValue(QStringLiteral("timestampformat"),
                    actions.timestampFormat->checkedAction()->property("storeName"));
    plot->save(store);
    reading->save(store);
    store->setValue(QStringLiteral("terminal"), actions.terminal->isChecked());
}

void SessionController::saveView()
{
    const QString path = QFileDialog::getSaveFileName(window, tr("Save View As"), QString(),
                                                      tr("Text files (*.txt);;All files (*)"));
    if (path.isEmpty()) {
        return;
    }
    // Text mode writes the platform's line endings; the file appears only once complete.
    QSaveFile file(path);
    const bool saved = file.open(QIODevice::WriteOnly | QIODevice::Text)
        && receiveView->writeText(&file) && file.commit();
    if (!saved) {
        QMessageBox::warning(window, tr("Save View As"),
                             tr("The view could not be saved to %1:\n%2")
                                 .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

void SessionController::logToFile(bool on)
{
    if (!on) {
        portSession->stopCapture();
        return;
    }
    actions.logToFile->setChecked(false); // until a file is open
    const QString path = QFileDialog::getSaveFileName(
        window, tr("Log to File"), QString(), tr("Log files (*.log *.bin);;All files (*)"),
        nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty()) {
        return;
    }
    bool append = false;
    // A pipe or a device has no end to add to.
    if (QFileInfo(path).isFile()) {
        QMessageBox question(QMessageBox::Question, tr("Log to File"),
                             tr("%1 already exists. Add to its end or replace it?")
                                 .arg(QDir::toNativeSeparators(path)),
                             QMessageBox::Cancel, window);
        QAbstractButton *addButton = question.addButton(tr("Append"), QMessageBox::AcceptRole);
        QAbstractButton *replaceButton =
            question.addButton(tr("Replace"), QMessageBox::DestructiveRole);
        question.setDefaultButton(qobject_cast<QPushButton *>(addButton));
        question.exec();
        if (question.clickedButton() != addButton && question.clickedButton() != replaceButton) {
            return;
        }
        append = question.clickedButton() == addButton;
    }
    if (!portSession->startCapture(path, append)) {
        QMessageBox::warning(window, tr("Log to File"),
                             tr("%1 could not be opened for logging:\n%2")
                                 .arg(QDir::toNativeSeparators(path),
                                      portSession->capture()->errorString()));
    }
}

void SessionController::showCapture(bool on)
{
    actions.logToFile->setChecked(on);
    captureLabel->setVisible(on);
}

void SessionController::setPaused(bool on)
{
    receiveView->setPaused(on);
    heldLabel->setVisible(on);
    if (on) {
        pausedTimer->start();
        showPaused();
    } else {
        pausedTimer->stop();
    }
}

void SessionController::showPaused()
{
    heldLabel->setText(
        tr("Paused: %1 bytes held").arg(QLocale().toString(receiveView->heldCount())));
}

void SessionController::chooseLineEnding(QAction *action)
{
    for (const EndingName &entry : endingNames) {
        if (action->objectName() == QLatin1String(entry.action)) {
            receiveView->setLineEnding(entry.ending);
        }
    }
}

void SessionController::chooseStampFormat(QAction *action)
{
    receiveView->setStampFormat(StampFormat(action->data().toInt()));
}

void SessionController::chooseScrollback()
{
    bool ok = false;
    const int limit = QInputDialog::getInt(
        window, tr("Scrollback Limit"),
        tr("The most paragraphs the view keeps, and lines the terminal keeps above its screen; "
           "the oldest go first (0: no limit):"),
        receiveView->scrollback(), 0, std::numeric_limits<int>::max(), 1000, &ok);
    if (ok) {
        setScrollback(limit);
    }
}
