#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace Ui { class Settings; }
class QPushButton;
class QRadioButton;
class QSettings;

// Where the settings live; 1 to 3 are also the values stored under "location".
enum StoreLocation { Detect = 0, LocalIni = 1, SystemIni = 2, Native = 3 };

// The look of the output view as a store holds it, with the defaults filled in for keys
// that are absent or hold nothing usable.
struct Appearance
{
    QString family;
    QColor textColor;
    QColor backColor;
};

Appearance readAppearance(const QSettings &store);

// The store at `location`, or the one in use for codes outside 1 to 3; the caller owns it.
// Needs no settings window, so a run without a display can read the settings too.
QSettings *openSettingsStore(int location);
QColor contrastColor(const QColor &color);

// The settings window, and the factory every part of the program opens its store with.
class Settings : public QWidget
{
    Q_OBJECT

public:
    static Settings *instance();
    ~Settings() override;

    // The caller owns the returned store. Codes outside 1 to 3 open the store in use.
    QSettings *openStore(int location);

signals:
    void updated();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void setTextColor();
    void setBackColor();
    void apply();

private:
    Settings();
    QRadioButton *locationButton(int location) const;

    QColor backColor;
    QColor textColor;
    Ui::Settings *ui = nullptr;
};
