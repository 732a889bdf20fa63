/*
 * Copies what a live window's widgets show into a plain value that stays usable after the window
 * is gone.
 */
#pragma once

#include "macrosviewmodel.h"
#include "mainwindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QTableView>

// What the user sees of the state a window saves and restores, read off the real widgets.
struct ShownState
{
    bool hex = false;
    bool ascii = false;
    QStringList bauds;
    // Index into bauds, or -1 when no item is current: with 9600 and 115200 listed, 1 means
    // 115200.
    int currentBaud = -1;
    bool timestamp = false;
    QStringList sendItems;
    QString sendLine;
    QList<Macro_t> macros;
};

inline QStringList comboItems(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

// The window must already hold every widget looked up here, under exactly these object names.
inline ShownState shownState(MainWindow &window)
{
    ShownState s;
    s.hex = window.findChild<QAbstractButton *>(QStringLiteral("rbHex"))->isChecked();
    s.ascii = window.findChild<QAbstractButton *>(QStringLiteral("rbAscii"))->isChecked();
    auto *baud = window.findChild<QComboBox *>(QStringLiteral("cbBaud"));
    s.bauds = comboItems(baud);
    s.currentBaud = baud->currentIndex();
    s.timestamp = window.findChild<QAbstractButton *>(QStringLiteral("cbTimestamp"))->isChecked();
    auto *send = window.findChild<QComboBox *>(QStringLiteral("cbSend"));
    s.sendItems = comboItems(send);
    // In an editable box this is the text being edited, which need not be among sendItems.
    s.sendLine = send->currentText();
    auto *view = window.findChild<QTableView *>(QStringLiteral("tvMacros"));
    // The cast needs the table's own model to be a MacrosViewModel; a proxy in between would give
    // null.
    s.macros = qobject_cast<MacrosViewModel *>(view->model())->macros;
    return s;
}
