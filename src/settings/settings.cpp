#include "settings.h"
#include "ui_settings.h"

#include <QColorDialog>
#include <QDebug>
#include <QFile>
#include <QSettings>

namespace {

const QString buttonStyleTemplate =
    QStringLiteral("QPushButton { background-color : %1; color : %2; }");
const QString localIniName = QStringLiteral("tarnwick.ini");
const QString organisation = QStringLiteral("Tarnwick");
const QString locationKey = QStringLiteral("location");

void restyle(QPushButton *button, const QColor &color)
{
    button->setStyleSheet(buttonStyleTemplate.arg(color.name()).arg(contrastColor(color).name()));
    button->setText(color.name());
}

// Whether an INI store names itself as the one in use (any code but 3).
bool claimsInUse(const QSettings &store, int *code)
{
    if (!store.contains(locationKey)) {
        return false;
    }
    *code = store.value(locationKey, Native).toInt();
    return *code != Native;
}

} // namespace

QColor contrastColor(const QColor &color)
{
    const int luminance = int(0.587 * color.green() + 0.299 * color.red() + 0.114 * color.blue());
    return 255 - luminance >= 105 ? QColor(Qt::white) : QColor(Qt::black);
}

Settings::Settings()
    : QWidget(nullptr)
    , ui(new Ui::Settings)
{
    ui->setupUi(this);
    connect(ui->pbFontColor, &QAbstractButton::clicked, this, &Settings::setTextColor);
    connect(ui->pbBackColor, &QAbstractButton::clicked, this, &Settings::setBackColor);
    connect(ui->bbClose, &QDialogButtonBox::accepted, this, &Settings::apply);
    connect(ui->bbClose, &QDialogButtonBox::rejected, this, &QWidget::close);
}

Settings::~Settings()
{
    delete ui;
}

Settings *Settings::instance()
{
    // Lives until the process ends; the main window connects to it during construction.
    static Settings *settings = new Settings;
    return settings;
}

QSettings *Settings::openStore(int location)
{
    switch (location) {
    case LocalIni:
        return new QSettings(localIniName, QSettings::IniFormat);
    case SystemIni:
        return new QSettings(QSettings::IniFormat, QSettings::UserScope, organisation, QString());
    case Native:
        return new QSettings(organisation, QString());
    default:
        return openInUse();
    }
}

QSettings *Settings::openInUse()
{
    int code = Native;
    if (QFile::exists(localIniName)) {
        auto *local = new QSettings(localIniName, QSettings::IniFormat);
        if (!claimsInUse(*local, &code)) {
            delete local;
            return new QSettings(organisation, QString());
        }
        if (code != SystemIni) {
            return local;
        }
        // The user moved the settings to the per-user file while this one exists.
        delete local;
    }
    auto *user = new QSettings(QSettings::IniFormat, QSettings::UserScope, organisation, QString());
    if (claimsInUse(*user, &code)) {
        return user;
    }
    delete user;
    return new QSettings(organisation, QString());
}

void Settings::showEvent(QShowEvent *event)
{
    QSettings *store = openStore(Detect);
    textColor.setNamedColor(store->value(QStringLiteral("textcolor"), "black").toString());
    backColor.setNamedColor(store->value(QStringLiteral("backcolor"), "white").toString());
    restyle(ui->pbFontColor, textColor);
    restyle(ui->pbBackColor, backColor);
    ui->cbFont->setCurrentFont(QFont(store->value(QStringLiteral("font"), "Consolas").toString()));
    switch (store->value(locationKey, Native).toInt()) {
    case LocalIni:
        ui->rbLocalIni->setChecked(true);
        break;
    case SystemIni:
        ui->rbSystemIni->setChecked(true);
        break;
    case Native:
        ui->rbNative->setChecked(true);
        break;
    default:
        break;
    }
    delete store;
    QWidget::showEvent(event);
}

void Settings::setTextColor()
{
    const QColor chosen = QColorDialog::getColor(textColor, nullptr, QString());
    if (chosen.isValid()) { // a cancelled dialog leaves the colour as it was
        textColor = chosen;
    }
    restyle(ui->pbFontColor, textColor);
}

void Settings::setBackColor()
{
    const QColor chosen = QColorDialog::getColor(backColor, nullptr, QString());
    if (chosen.isValid()) {
        backColor = chosen;
    }
    restyle(ui->pbBackColor, backColor);
}

void Settings::apply()
{
    int code = Native;
    if (ui->rbLocalIni->isChecked()) {
        code = LocalIni;
    } else if (ui->rbSystemIni->isChecked()) {
        code = SystemIni;
    }
    QSettings *inUse = openStore(Detect);
    inUse->setValue(locationKey, code);
    delete inUse;

    QSettings *chosen = openStore(code);
    qDebug() << "writing";
    chosen->setValue(QStringLiteral("textcolor"), textColor.name());
    chosen->setValue(QStringLiteral("backcolor"), backColor.name());
    chosen->setValue(QStringLiteral("font"), ui->cbFont->currentFont().family());
    chosen->setValue(locationKey, code);
    emit updated();
    close();
    delete chosen;
}
