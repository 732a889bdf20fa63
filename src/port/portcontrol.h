#pragma once

#include "linesettings.h"

#include <QObject>

class QSettings;
class QTimer;

// What the user asked of the line beyond its rate (frame, flow control, DTR and RTS): kept
// while the port is closed, given to the port at every open and at once while it is open.
class PortControl : public QObject
{
    Q_OBJECT

public:
    explicit PortControl(Port &port, QObject *parent = nullptr);

    void restore(const QSettings &store);
    void save(QSettings *store) const;

    LineSettings lineSettings() const { return settings; }
    bool dataTerminalReady() const { return dtr; }
    bool requestToSend() const { return rts; }
    bool rtsByHand() const;

    // Why the port must not be opened with these settings, or an empty string.
    QString checkBeforeOpen() const;
    void applyAtOpen();

    // False, with the reasons in the view, when some were refused: those keep their old
    // values, the others are taken.
    bool setLineSettings(const LineSettings &wanted);
    // A line the open port could not change keeps its old state here too, with the reason
    // in the view.
    void setDataTerminalReady(bool on);
    void setRequestToSend(bool on);
    void sendBreak();
    // Why the open port refused the last change it refused.
    QString refusal() const { return refused; }

signals:
    void message(const QString &text);
    // The settings, DTR or RTS changed, whoever changed them.
    void changed();

private:
    bool endBreak();
    void tellRefusals(const QStringList &refusals);
    bool changeLine(bool ok, const char *line);

    Port &port;
    LineSettings settings;
    bool dtr = true;
    bool rts = true;
    QTimer *breakTimer = nullptr;
    QString refused;
};
