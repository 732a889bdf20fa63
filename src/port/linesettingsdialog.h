#pragma once

#include "linesettings.h"

#include <QDialog>

class QComboBox;

// Asks for the frame and the flow control of the line.
class LineSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LineSettingsDialog(QWidget *parent = nullptr);

    void setSettings(const LineSettings &settings);
    LineSettings settings() const;

private:
    QComboBox *addChoice(const char *name, const QString &label, const QString &tip);

    QComboBox *dataBits = nullptr;
    QComboBox *parity = nullptr;
    QComboBox *stopBits = nullptr;
    QComboBox *flowControl = nullptr;
};
