#pragma once

#include "mainwindow.h"

#include "ptydevice.h"
#include "windowdriver.h"

#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <QtTest>

// The main window as the user sees it, with what the port tests do to it: type into a
// combo box, click, pick a menu entry, read the view's paragraphs.
class PortWindow
{
public:
    PortWindow()
    {
        if (!showNewWindow(window)) {
            qWarning("window not exposed");
        }
        // A first start shows timestamps; the messages read more easily without them.
        auto *stamps = widget<QAbstractButton>("cbTimestamp");
        if (stamps->isChecked()) {
            click(stamps);
        }
    }

    ~PortWindow()
    {
        window->close(); // as the user ends the program: this saves the settings
    }

    template<typename T>
    T *widget(const char *name) const
    {
        return namedChild<T>(window.data(), name);
    }

    QAction *action(const char *name) const { return widget<QAction>(name); }

    void type(const char *combo, const QString &text) const
    {
        auto *box = widget<QComboBox>(combo);
        box->setFocus();
        box->clearEditText();
        QTest::keyClicks(box, text);
    }

    void clickOpen() const { click(widget<QToolButton>("pbOpen")); }

    // Types the baud rate and the path and clicks the open button.
    void openOn(const QString &path) const
    {
        type("cbBaud", QStringLiteral("115200"));
        openPort(*window, path);
    }

    void send(const QString &text) const
    {
        type("cbSend", text);
        QTest::keyClick(widget<QComboBox>("cbSend"), Qt::Key_Return);
    }

    QStringList paragraphs() const { return ::paragraphs(widget<QPlainTextEdit>("log")); }

    // The paragraphs from `first` on, without the empty ones after the messages.
    QStringList messagesFrom(int first) const
    {
        QStringList shown = paragraphs().mid(first);
        shown.removeAll(QString());
        return shown;
    }

    QString lastMessage() const
    {
        const QStringList shown = messagesFrom(0);
        return shown.isEmpty() ? QString() : shown.last();
    }

    QScopedPointer<MainWindow> window;
};

// Picks the entry with `text` from a combo box with the keyboard, as a user does.
inline bool choose(QComboBox *combo, const QString &text)
{
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < combo->count() && combo->currentText() != text; ++i) {
        QTest::keyClick(combo, Qt::Key_Down);
    }
    return combo->currentText() == text;
}
