#include "session.h"

#include "baudrate.h"
#include "escapes.h"
#include "filesender.h"
#include "logfile.h"
#include "networkaddress.h"
#include "portcontrol.h"
#include "portname.h"
#include "reconnectwaiter.h"
#ifndef TARNWICK_NO_SCRIPT
#include "sessionscript.h"
#endif
#include "sessionstate.h"
#include "storefile.h"
#include "transfer.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>

namespace {

// The store's word for each line ending of the send line.
const struct
{
    const char *word;
    const char *bytes;
} sendEndings[] = {
    {"none", ""},
    {"cr", "\r"},
    {"lf", "\n"},
    {"crlf", "\r\n"},
};

// HOST:PORT, as the user would write it to reach the server with another tool.
QString serverName(const QString &path)
{
    const NetworkAddress address = NetworkAddress::parse(path);
    const QString host = address.host.contains(QLatin1Char(':'))
        ? QLatin1Char('[') + address.host + QLatin1Char(']')
        : address.host;
    return host + QLatin1Char(':') + QString::number(address.port);
}

} // namespace

Session::Session(QObject *parent)
    : QObject(parent)
    , lineControl(new PortControl(line, this))
    , waiter(new ReconnectWaiter(this))
    , sender(new FileSender(line, this))
    , pacer(new Pacer(this))
    , logFile(new LogFile(this))
{
    // A device that goes away keeps reporting its error until the port is closed.
    connect(&line, &Port::errorOccurred, this, &Session::portFailed);
    connect(&line, &Port::opened, this, &Session::portOpened);
    connect(lineControl, &PortControl::message, this, &Session::message);
    // A setting the server did not take leaves the line running otherwise than asked.
    connect(&line, &Port::notice, this, &Session::message);
    connect(waiter, &ReconnectWaiter::attempt, this, &Session::reopen);
    connect(sender, &FileSender::finished, this, &Session::fileFinished);
    connect(this, &Session::received, pacer, &Pacer::feed);
    connect(pacer, &Pacer::output, this, [this](const QByteArray &data) {
        if (line.write(data) == -1) {
            pacer->abort(line.errorString());
        }
    });
    connect(pacer, &Pacer::finished, this, &Session::pacedFinished);
    // Queued: the failure comes from inside a read, whose bytes go to the view first.
    connect(logFile, &LogFile::failed, this, &Session::captureStopped, Qt::QueuedConnection);
#ifndef TARNWICK_NO_SCRIPT
    scripts = new SessionScript(this);
    connect(scripts, &SessionScript::message, this, &Session::message);
#endif
}

// Closed here, while the parts that follow the port are still whole.
Session::~Session()
{
#ifndef TARNWICK_NO_SCRIPT
    delete scripts; // it acts on the line
#endif
    line.close();
}

void Session::restore(const QSettings &store)
{
    chosenRate = ::baudRate(readSessionState(store).baud);
    lineControl->restore(store);
    reconnect = storedValue(store, QStringLiteral("reconnect"), QMetaType::Bool, true).toBool();
    const QString word = store.value(QStringLiteral("txeol")).toString();
    for (const auto &entry : sendEndings) {
        if (word == QLatin1String(entry.word)) {
            ending = entry.bytes;
        }
    }
    Pacing paced;
    paced.restore(store);
    setPacing(paced);
}

void Session::save(QSettings *store) const
{
    lineControl->save(store);
    store->setValue(QStringLiteral("reconnect"), reconnect);
    QLatin1String word(sendEndings[0].word);
    for (const auto &entry : sendEndings) {
        if (ending == entry.bytes) {
            word = QLatin1String(entry.word);
        }
    }
    store->setValue(QStringLiteral("txeol"), word);
    pacing().save(store);
}

bool Session::isWaiting() const
{
    return waiter->isWaiting();
}

QString Session::path() const
{
    return isOpen() || isOpening() ? portPath : QString();
}

bool Session::holds(const QString &name) const
{
    return (isOpen() || isOpening()) && PortName::identity(portPath) == PortName::identity(name);
}

// While the port is open, a rate takes effect as soon as it is chosen, as the user expects.
void Session::setBaudRate(int rate)
{
    chosenRate = rate;
    if ((isOpen() || isOpening()) && rate > 0 && !line.setBaudRate(rate)) {
        emit message(line.errorString()); // the driver refused the rate
    }
}

void Session::setReconnect(bool on)
{
    reconnect = on;
    if (!on) {
        stopWaiting();
    }
}

// What the port holds, in one allocation: readAll grows its result in steps and shrinks it,
// several reallocations a read.
QByteArray Session::read()
{
    const QByteArray bytes = line.read(line.bytesAvailable());
    logFile->write(bytes);
    // The bytes of a transfer are the protocol's, not for the view, to its last one.
    const bool held = running != nullptr;
    if (bytes.isEmpty()) {
        return bytes;
    }
    emit received(bytes);
    if (held) {
        return QByteArray();
    }
    emit shown(bytes);
    return bytes;
}

void Session::readOnArrival()
{
    connect(&line, &QIODevice::readyRead, this, &Session::read, Qt::UniqueConnection);
}

bool Session::write(const QByteArray &data)
{
    if (!isOpen()) {
        emit message(QStringLiteral("Port not open"));
        return false;
    }
    if (line.write(data) == -1) {
        emit message(line.errorString());
        return false;
    }
    return true;
}

// The ending goes on the wire only; the echo shows what was typed.
bool Session::transmit(const QString &text, Send kind)
{
    return send(expandEscapes(text.toLocal8Bit()) + (kind == Line ? ending : QByteArray()), {text},
                kind);
}

bool Session::transmitLines(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &text : lines) {
        bytes += expandEscapes(text.toLocal8Bit()) + (ending.isEmpty() ? "\n" : ending);
    }
    return send(bytes, lines, Line);
}

bool Session::send(const QByteArray &bytes, const QStringList &echo, Send kind)
{
    if (bytes.isEmpty()) {
        return false;
    }
    const bool repeated = kind == Repeat;
    const bool paced = pacing().isOn() && isOpen();
    // A repeat does not try a closed port: every try would also print Qt's warning.
    if (!busyWith.isEmpty() || (repeated && !isOpen())
        || (paced ? !sendPaced(new QBuffer, bytes, kind == Line ? ending : QByteArray(), kind)
                  : line.write(bytes.constData(), bytes.size()) == -1)) {
        // A port closed by a click says "No error", which reads as if the send went out.
        const QString reason = !busyWith.isEmpty() ? QStringLiteral("Not sent: ") + busyWith
            : isOpen()                            ? line.errorString()
                                                  : QStringLiteral("Port not open");
        const QStringList lines = repeated ? sendFailures.failed(reason) : QStringList{reason};
        for (const QString &said : lines) {
            emit message(said);
        }
        return false;
    }
    if (repeated) {
        endSendFailures();
    }
    for (const QString &text : echo) {
        emit message(QStringLiteral("Send: ") + text);
    }
    return true;
}

void Session::endSendFailures()
{
    const QString sum = sendFailures.end();
    if (!sum.isEmpty()) {
        emit message(sum);
    }
}

void Session::open(const QString &path)
{
    reopening = false;
    const QString failure = openPort(path);
    if (!failure.isEmpty()) {
        emit message(QStringLiteral("Port open fail\n") + failure);
        // An adapter not plugged in yet, named on the command line or typed before plugging.
        if (line.error() == Port::NotFoundError) {
            startWaiting(path);
        }
    }
    emit stateChanged();
}

void Session::close()
{
    if (isOpen()) {
        closePort(QString());
        emit stateChanged();
    }
}

void Session::cancelOpening()
{
    if (isOpening()) {
        line.close();
        openingInBackground = false;
        emit message(QStringLiteral("Port open cancelled\n"));
        emit stateChanged();
    }
}

// Returns why `path` did not open, or an empty string. A port on the network goes on opening
// in the background and ends in portOpened() or portFailed().
QString Session::openPort(const QString &path)
{
    line.clearError(); // what is left from an earlier try must not tell why this one failed
    if (chosenRate == 0) {
        return QStringLiteral("Invalid baud rate");
    }
    const QString refused = lineControl->checkBeforeOpen();
    if (!refused.isEmpty()) {
        return refused;
    }
    // Two sessions reading one line would each get a share of its bytes.
    const QString inUse = openCheck ? openCheck(path) : QString();
    if (!inUse.isEmpty()) {
        return inUse;
    }
    line.setPortName(path);
    portPath = path;
    if (!line.open(QIODevice::ReadWrite)) {
        return line.errorString();
    }
    openingPath = path;
    if (line.isOpening()) {
        // A server far away or gone takes seconds to answer; the view says what goes on.
        if (!reopening) {
            emit message(tr("Connecting to %1…\n").arg(serverName(path)));
        }
        // The server gets the line settings with the connection.
        openingInBackground = true;
        giveLineSettings();
    } else {
        portOpened();
    }
    return QString();
}

void Session::reopen(const QString &path)
{
    if (isOpening() || isOpen()) {
        return; // the last try is still going
    }
    reopening = true;
    const QString failure = openPort(path);
    if (!failure.isEmpty()) {
        reopening = false;
        reopenFailed(failure);
    }
    emit stateChanged();
}

void Session::portOpened()
{
    const bool settingsGiven = openingInBackground;
    openingInBackground = false;
    endSendFailures();
    emit connected();
    emit message(QStringLiteral("Port open ok\n"));
    if (!settingsGiven) {
        giveLineSettings();
    }
    // A copy: the path may be the waiter's own, which stop() clears, and the port then had
    // no path to wait for when it went away a second time.
    openedPath = openingPath;
    waiter->stop();
    const bool again = reopening;
    reopening = false;
    emit opened();
    if (again) {
        emit reconnected();
    }
    emit stateChanged();
}

// Given at once, while a connection to a server is still being made: it takes them with it.
void Session::giveLineSettings()
{
    lineControl->applyAtOpen();
    setBaudRate(chosenRate);
    emit lineSettingsGiven();
}

void Session::portFailed(Port::Error error)
{
    if (openingInBackground && error == Port::OpenError) {
        openingInBackground = false;
        if (reopening) {
            reopening = false;
            reopenFailed(line.errorString());
        } else {
            emit message(QStringLiteral("Port open fail\n") + line.errorString());
            // A server that is not up yet is waited for as one that went away.
            startWaiting(portPath);
        }
        emit stateChanged();
        return;
    }
    if (isOpen() && error == Port::GoneError) {
        closePort(line.errorString());
        const bool waiting = startWaiting(openedPath);
        emit vanished(waiting);
        emit stateChanged();
    }
}

void Session::closePort(const QString &reason)
{
    // What came in but is not shown yet, such as the start of a character that the device
    // never finished, goes to its listeners before the port closes.
    emit closing();
    if (line.bytesAvailable() > 0) {
        read();
    }
    line.close();
    if (!reason.isEmpty()) {
        emit message(reason);
    }
    emit message(QStringLiteral("Port closed\n"));
    if (running) {
        running->abort(QStringLiteral("the port closed"));
    }
    pacer->abort(QStringLiteral("the port closed"));
    emit closed();
}

bool Session::startWaiting(const QString &path)
{
    if (!reconnect || path.isEmpty()) {
        return false;
    }
    lastFailure.clear();
    waiter->start(path);
    emit message(QStringLiteral("Waiting for ") + path + QStringLiteral("…\n"));
    return true;
}

bool Session::stopWaiting()
{
    if (!waiter->isWaiting()) {
        return false;
    }
    const QString path = waiter->path();
    waiter->stop();
    emit message(QStringLiteral("Stopped waiting for ") + path + QLatin1Char('\n'));
    emit stateChanged();
    return true;
}

// A device node appears before it gets its group and permissions, and a path may come back
// as something else: each reason shows once, not at every try.
void Session::reopenFailed(const QString &reason)
{
    if (reason != lastFailure) {
        lastFailure = reason;
        emit message(QStringLiteral("Still waiting for ") + waiter->path() + QStringLiteral(": ")
                     + reason + QLatin1Char('\n'));
    }
}

bool Session::sendFile(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    QString failure = busyWith;
    if (failure.isEmpty() && pacing().isOn()) {
        auto *file = new QFile(fileName);
        if (!isOpen()) {
            failure = QStringLiteral("the port is not open");
        } else if (FileSender::openFile(file, &failure)) {
            pacedFile = true;
            return sendPaced(file, QByteArray(), QByteArray(), Line);
        }
        delete file;
    } else if (failure.isEmpty() && !sender->start(fileName)) {
        failure = sender->errorString();
    }
    if (!failure.isEmpty()) {
        emit message(QStringLiteral("Cannot send ") + name + QStringLiteral(": ") + failure
                     + QLatin1Char('\n'));
        return false;
    }
    // What is sent meanwhile would land inside the file on the wire.
    setBusy(QStringLiteral("a file is being sent"));
    return true;
}

// `source` holds the bytes to send, or is opened with `bytes` when it is a buffer.
bool Session::sendPaced(QIODevice *source, const QByteArray &bytes, const QByteArray &lineEnd,
                        Send kind)
{
    if (auto *buffer = qobject_cast<QBuffer *>(source)) {
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
    }
    const QString name = pacedFile ? QFileInfo(*qobject_cast<QFile *>(source)).fileName()
        : kind == Line             ? QStringLiteral("the send line")
                                   : QStringLiteral("the macro");
    setBusy(pacedFile ? QStringLiteral("a file is being sent")
                      : QStringLiteral("a paced send is going out"));
    pacer->start(source, name, lineEnd);
    if (pacer->isRunning()) {
        emit pacedSendStarted(pacedFile);
    }
    return true;
}

void Session::pacedFinished(Pacer::Outcome outcome, const QString &reason)
{
    clearBusy();
    const bool file = pacedFile;
    pacedFile = false;
    if (file) {
        fileMessage(outcome == Pacer::Done ? FileSender::Done
                        : outcome == Pacer::Cancelled ? FileSender::Cancelled
                                                      : FileSender::Failed,
                    pacer->name(), pacer->sent(), pacer->total(), reason);
    } else if (outcome == Pacer::Cancelled) {
        emit message(QStringLiteral("Sending %1 cancelled after %2 of %3 bytes\n")
                         .arg(pacer->name(), QLocale().toString(pacer->sent()),
                              QLocale().toString(pacer->total())));
    } else if (outcome == Pacer::Failed) {
        emit message(reason + QLatin1Char('\n'));
    }
}

void Session::setPacing(const Pacing &paced)
{
    pacer->setPacing(paced, expandEscapes(paced.waitFor.toLocal8Bit()));
    emit pacingChanged();
}

bool Session::startTransfer(Transfer *transfer)
{
    transfer->setParent(this);
    QString refused = !isOpen()            ? QStringLiteral("Port not open")
        : !busyWith.isEmpty()              ? QStringLiteral("Not started: ") + busyWith
                                           : QString();
    if (refused.isEmpty()) {
        connect(this, &Session::received, transfer, &Transfer::feed);
        connect(transfer, &Transfer::output, this, [this, transfer](const QByteArray &data) {
            if (line.write(data) == -1) {
                transfer->abort(line.errorString());
            }
        });
        connect(transfer, &Transfer::message, this,
                [this](const QString &text) { emit message(text + QLatin1Char('\n')); });
        if (transfer->start()) {
            running = transfer;
            setBusy(QStringLiteral("a file transfer is running"));
            connect(transfer, &Transfer::finished, this, &Session::transferEnded);
            emit transferStarted(transfer);
            return true;
        }
        refused = QStringLiteral("Cannot %1 with %2: %3")
                      .arg(transfer->isSending() ? QStringLiteral("send")
                                                 : QStringLiteral("receive"),
                           transfer->protocolName(), transfer->errorString());
    }
    emit message(refused + QLatin1Char('\n'));
    transfer->deleteLater();
    return false;
}

void Session::transferEnded()
{
    Transfer *done = running;
    running = nullptr;
    clearBusy();
    emit transferFinished();
    done->deleteLater();
}

void Session::fileFinished(int outcome, qint64 sent, const QString &reason)
{
    clearBusy();
    fileMessage(outcome, QFileInfo(sender->fileName()).fileName(), sent, sender->total(), reason);
}

void Session::fileMessage(int outcome, const QString &name, qint64 sent, qint64 total,
                          const QString &reason)
{
    const QLocale locale;
    const QString of = locale.toString(sent) + QStringLiteral(" of ") + locale.toString(total)
        + QStringLiteral(" bytes");
    switch (outcome) {
    case FileSender::Done:
        emit message(QStringLiteral("Sent ") + locale.toString(sent)
                     + QStringLiteral(" bytes from ") + name + QLatin1Char('\n'));
        break;
    case FileSender::Cancelled:
        emit message(QStringLiteral("Sending ") + name + QStringLiteral(" cancelled after ")
                     + of + QLatin1Char('\n'));
        break;
    default:
        emit message(QStringLiteral("Sending ") + name + QStringLiteral(" failed after ") + of
                     + QStringLiteral(": ") + reason + QLatin1Char('\n'));
        break;
    }
}

bool Session::startCapture(const QString &path, bool append)
{
    if (!logFile->start(path, append)) {
        return false;
    }
    emit captureChanged(true);
    emit message(tr("Logging to %1").arg(QDir::toNativeSeparators(path)));
    return true;
}

void Session::stopCapture()
{
    logFile->stop();
    captureStopped(QString());
}

bool Session::isCapturing() const
{
    return logFile->isActive();
}

void Session::captureStopped(const QString &reason)
{
    emit captureChanged(false);
    if (!reason.isEmpty()) {
        emit message(reason);
    }
    emit message(tr("Logging stopped: %1 bytes").arg(QLocale().toString(logFile->written())));
}
