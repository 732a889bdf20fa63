#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class LocalListener;
class QLocalSocket;

// Keeps one program per user and store: the first start listens on a local socket, a later
// one hands its command line over through it and ends. What comes in is checked before it
// is believed: a peer that sends too much, too little, garbage or nothing at all is dropped.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // Starts with the same `key` share one program; the store file's path serves.
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);
    ~SingleInstance() override;

    enum Outcome { Listening, HandedOver, Alone };

    // Hands `arguments` to the program that runs already, or becomes that program. Alone
    // means neither worked, and `why` says why.
    Outcome start(const QStringList &arguments, QString *why);
    void stop();
    // Where the socket lives: a file on Unix, a pipe name on Windows. Empty when there is
    // no folder to trust for it.
    QString serverName() const { return name; }

    // Takes a later start's arguments; returns why they were refused, or nothing.
    std::function<QString(const QStringList &)> handler;

    // The most a request may hold. A command line is far smaller; more is no start of ours.
    static constexpr int requestLimit = 256 * 1024;
    // The most connections served at once. A start says its piece at once; peers that
    // connect and wait would otherwise use up the program's file descriptors.
    static constexpr int connectionLimit = 16;

private:
    bool listen(QString *why);
    void accept(QLocalSocket *socket);
    void read(QLocalSocket *socket);
    void dropOldest();

    QString name;
    QString lockPath;
    QString folderProblem;
    LocalListener *listener = nullptr;
    QList<QLocalSocket *> connections; // the one heard from longest ago first
};
