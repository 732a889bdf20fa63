#pragma once

#include "macrosviewmodel.h"
#include "mainwindow.h"
#include "serialcombo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedPointer>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

// What the tests of a whole main window do to it, done as a user does it.

// A new main window in `window`, shown and on the screen.
inline bool showNewWindow(QScopedPointer<MainWindow> &window)
{
    window.reset(new MainWindow);
    window->show();
    return QTest::qWaitForWindowExposed(window.data());
}

// The child of `window` named `name`; a warning names what is missing, as a null fails later.
template<typename T>
T *namedChild(const QObject *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found) {
        qWarning("no %s", name);
    }
    return found;
}

inline void click(QAbstractButton *button)
{
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// The paragraphs of the view, as its document holds them.
inline QStringList paragraphs(const QPlainTextEdit *log)
{
    QStringList blocks;
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next()) {
        blocks << block.text();
    }
    return blocks;
}

// Clicks a row of the macro table, scrolled into sight first.
inline void clickRow(QTableView *table, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QModelIndex index = table->model()->index(row, 0);
    table->scrollTo(index);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers,
                      table->visualRect(index).center());
}

// The send button in a row of the macro table, scrolled into sight.
inline QAbstractButton *sendButton(QTableView *table, int row)
{
    const QModelIndex index = table->model()->index(row, MacrosViewModel::SendColumn);
    table->scrollTo(index);
    QWidget *cell = table->indexWidget(index);
    return cell ? cell->findChild<QToolButton *>() : nullptr;
}

// Types `text` into `widget` key by key. QTest knows keys for ASCII only; a character beyond
// comes as a key press that carries it, as from a keyboard with that key.
inline void typeText(QWidget *widget, const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(widget, char(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// Types a path into the port selector, as a user replaces what it shows; its line edit.
inline QLineEdit *typePort(MainWindow &window, const QString &path)
{
    auto *ports = window.findChild<SerialCombo *>(QStringLiteral("cbPort"));
    if (!ports || !ports->lineEdit()) {
        return nullptr;
    }
    QLineEdit *line = ports->lineEdit();
    line->setFocus();
    line->selectAll();
    typeText(line, path);
    return line;
}

// Types the device's path into the port selector and clicks pbOpen.
inline void openPort(MainWindow &window, const QString &path)
{
    QLineEdit *line = typePort(window, path);
    QVERIFY(line);
    QCOMPARE(line->text(), path);
    click(window.findChild<QToolButton *>(QStringLiteral("pbOpen")));
}

// Calls `answer` with the next modal dialog once it shows, as a user answers it: for the
// dialogs that run their own event loop until answered.
inline void whenDialogShows(const std::function<void(QWidget *)> &answer)
{
    auto *watch = new QTimer(qApp);
    watch->setInterval(20);
    QObject::connect(watch, &QTimer::timeout, watch, [watch, answer] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible()) {
            return;
        }
        watch->deleteLater();
        watch->stop();
        answer(dialog);
    });
    watch->start();
}

// Types the path into a file dialog's name field and presses Enter, as a user does.
inline void typeFileName(QFileDialog *dialog, const QString &path)
{
    QVERIFY(dialog && dialog->isVisible());
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setFocus();
    name->clear();
    QTest::keyClicks(name, path);
    QTest::keyClick(name, Qt::Key_Return);
}

// Waits for `window`'s file dialog named `name`, answers it with `path`, and waits until
// it is gone.
inline void answerFileDialog(const QObject *window, const char *name, const QString &path)
{
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = window->findChild<QFileDialog *>(QLatin1String(name)))
                && dialog->isVisible());
    typeFileName(dialog, path);
    QTRY_VERIFY(!window->findChild<QFileDialog *>(QLatin1String(name)));
}

// Answers the next modal file dialog with `path`.
inline void answerNextFileDialog(const QString &path)
{
    whenDialogShows([path](QWidget *dialog) {
        QVERIFY2(qobject_cast<QFileDialog *>(dialog), dialog->metaObject()->className());
        typeFileName(qobject_cast<QFileDialog *>(dialog), path);
    });
}
