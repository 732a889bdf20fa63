#pragma once

#include "pacer.h"

#include <QDialog>

class QLineEdit;
class QSpinBox;

// Send > Pacing…: the delays after each byte and each line, and the text to wait for after
// each line.
class PacingDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PacingDialog(const Pacing &pacing, QWidget *parent = nullptr);

    Pacing pacing() const;

private:
    QSpinBox *charDelay = nullptr;
    QSpinBox *lineDelay = nullptr;
    QLineEdit *waitFor = nullptr;
    QSpinBox *waitTimeout = nullptr;
};
