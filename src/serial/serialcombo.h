#pragma once

#include <QComboBox>

#include <functional>

// Lists the serial ports; the first word of the current text names the chosen port.
class SerialCombo : public QComboBox
{
    Q_OBJECT

public:
    explicit SerialCombo(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QString portWord() const;
    QString storedPort() const;
    QString portPath() const;
    void selectPort(const QString &name);

    // Where the item texts come from; the system's serial ports unless a test says otherwise.
    using Lister = std::function<QStringList()>;
    void setLister(Lister lister);
    // Listed after the ports, such as network addresses used lately.
    void setExtraItems(const QStringList &items);

public slots:
    void refresh();
    // Lists the ports again after devices came or went, keeping the selection and whatever
    // the user typed, even a port that is gone for the moment.
    void followPorts();

private:
    void fill(const QString &keepPort);
    QStringList allItems() const;
    QSize fitPath(QSize size) const;

    Lister lister;
    QStringList extraItems;
};

// Starts listing the serial ports on a thread of its own; the first SerialCombo takes that
// list instead of listing them itself. Called before the application object exists, so the
// listing (a walk through every tty the system has) runs alongside the rest of start-up.
void prefetchSerialPorts();
