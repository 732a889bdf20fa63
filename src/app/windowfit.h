#pragma once

#include <QList>

class QComboBox;
class QMainWindow;
class QPlainTextEdit;
class QWidget;

// A window that nobody sized yet (no saved geometry) is as large as the form, which at a
// scale factor of 2 is wider than a laptop's screen: when first shown, it shrinks to the
// screen's free area and goes to its middle.
void fitToScreen(QMainWindow *window);

// The window cannot become so small that the view shows no more than a line or two or the send
// line hides what is typed.
void setUsableMinimumSize(QPlainTextEdit *view, QComboBox *sendLine);

// Tab goes from each widget to the next one in `widgets`.
void chainTabOrder(const QList<QWidget *> &widgets);
