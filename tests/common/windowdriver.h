#pragma once

#include "macrosviewmodel.h"
#include "mainwindow.h"
#include "serialcombo.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedPointer>
#include <QTableView>
#include <QTextBlock>
#include <QToolButton>
#include <QtTest>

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
    QTest::keyClicks(line, path);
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
