#pragma once

#include <QComboBox>

#include <functional>

// What the selector knows of ports, given by the port code: the item texts to list ("NAME -
// description"), the port that a text names, and what is opened for a port. Without them it
// lists nothing, a text names its first word, and a port is opened by its name.
struct PortSource
{
    std::function<QStringList()> items;
    std::function<QString(const QString &text)> portOf;
    std::function<QString(const QString &port)> pathOf;
};

// Lists the serial ports; its current text names the chosen port.
class SerialCombo : public QComboBox
{
    Q_OBJECT

public:
    explicit SerialCombo(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void showPopup() override;

    QString portWord() const;
    QString storedPort() const;
    QString portPath() const;
    void selectPort(const QString &name);

    // Lists the source's ports.
    void setSource(const PortSource &source);
    // Where the item texts come from.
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

    PortSource source;
    QStringList extraItems;
};
