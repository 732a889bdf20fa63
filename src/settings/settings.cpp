#include "settings.h"
#include "ui_settings.h"

#include "storefile.h"

#include <QColorDialog>
#include <QDebug>
#include <QFile>
#include <QScopedPointer>
#include <QSettings>
#include <QShowEvent>

namespace {

const QString buttonStyleTemplate =
    QStringLiteral("QPushButton { background-color : %1; color : %2; }");
const QString localIniName = QStringLiteral("tarnwick.ini");
const QString organisation = QStringLiteral("Tarnwick");
const QString locationKey = QStringLiteral("location");
const QString fontKey = QStringLiteral("font");
const QString textColorKey = QStringLiteral("textcolor");
const QString backColorKey = QStringLiteral("backcolor");

QSettings *openedStore(int location)
{
    switch (location) {
    case LocalIni:
        return new QSettings(localIniName, QSettings::IniFormat);
    case SystemIni:
        return new QSettings(QSettings::IniFormat, QSettings::UserScope, organisation, QString());
    default:
        return new QSettings(organisation, QString());
    }
}

QSettings *newStore(int location)
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    // The native store is no INI file here.
    const bool iniFile = location == LocalIni || location == SystemIni;
#else
    const bool iniFile = true;
#endif
    if (!iniFile) {
        return openedStore(location);
    }
    // Opening only finds the file; its values are decoded at the first read.
    const QString path = QScopedPointer<QSettings>(openedStore(location))->fileName();
    const QString readable = readableStoreFile(path);
    if (readable != path) {
        return new QSettings(readable, QSettings::IniFormat);
    }
    return openedStore(location);
}

// The location an INI store names; one that names none leaves the settings to the native store.
int namedLocation(int store)
{
    QScopedPointer<QSettings> ini(newStore(store));
    return ini->contains(locationKey) ? storedValue(*ini, locationKey, QMetaType::Int, 0).toInt()
                                      : Native;
}

// tarnwick.ini decides while it exists, and its 2 hands over to the per-user file; whichever
// INI file decides keeps the settings unless it names 3. Anything else it holds, even a value
// that is no number, keeps them there, so a damaged key never moves them elsewhere.
int storeInUse()
{
    if (QFile::exists(localIniName)) {
        const int named = namedLocation(LocalIni);
        if (named == Native) {
            return Native;
        }
        if (named != SystemIni) {
            return LocalIni;
        }
    }
    return namedLocation(SystemIni) == Native ? Native : SystemIni;
}

void writeLocation(int store, int location)
{
    QScopedPointer<QSettings>(newStore(store))->setValue(locationKey, location);
}

QColor storedColor(const QSettings &store, const QString &key, const QString &fallback)
{
    QColor color;
    color.setNamedColor(storedValue(store, key, QMetaType::QString).toString());
    return color.isValid() ? color : QColor(fallback);
}

void restyle(QPushButton *button, const QColor &color)
{
    button->setStyleSheet(buttonStyleTemplate.arg(color.name()).arg(contrastColor(color).name()));
    button->setText(color.name());
}

// The dialog is shown rather than run: it is just as modal, but no nested event loop holds
// the click that opened it, and whoever answers it, a user or a test, finds it open.
void chooseColor(QWidget *window, QColor *color, QPushButton *button)
{
    auto *dialog = new QColorDialog(*color, window);
    dialog->setObjectName(QStringLiteral("colorDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    // Only OK reports a colour: cancelling keeps the one being edited.
    QObject::connect(dialog, &QColorDialog::colorSelected, window,
                     [color, button](const QColor &chosen) {
                         *color = chosen;
                         restyle(button, *color);
                     });
    dialog->show();
}

} // namespace

Appearance readAppearance(const QSettings &store)
{
    Appearance appearance;
    appearance.family = storedValue(store, fontKey, QMetaType::QString).toString();
    if (appearance.family.isEmpty()) {
        appearance.family = QStringLiteral("Consolas");
    }
    appearance.textColor = storedColor(store, textColorKey, QStringLiteral("black"));
    appearance.backColor = storedColor(store, backColorKey, QStringLiteral("white"));
    return appearance;
}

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

QSettings *openSettingsStore(int location)
{
    if (location < LocalIni || location > Native) {
        return newStore(storeInUse());
    }
    return newStore(location);
}

QSettings *Settings::openStore(int location)
{
    return openSettingsStore(location);
}

QRadioButton *Settings::locationButton(int location) const
{
    switch (location) {
    case LocalIni:
        return ui->rbLocalIni;
    case SystemIni:
        return ui->rbSystemIni;
    default:
        return ui->rbNative;
    }
}

void Settings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restoring the minimized window shows it again too; choices not yet applied must stay.
    if (event->spontaneous()) {
        return;
    }
    const int inUse = storeInUse();
    QScopedPointer<QSettings> store(newStore(inUse));
    const Appearance appearance = readAppearance(*store);
    textColor = appearance.textColor;
    backColor = appearance.backColor;
    restyle(ui->pbFontColor, textColor);
    restyle(ui->pbBackColor, backColor);
    ui->cbFont->setCurrentFont(QFont(appearance.family));
    // The store that is really in use, whatever its "location" key says: that key may be stale
    // or damaged, and an OK without changes must leave the settings where they are.
    locationButton(inUse)->setChecked(true);
}

void Settings::setTextColor()
{
    chooseColor(this, &textColor, ui->pbFontColor);
}

void Settings::setBackColor()
{
    chooseColor(this, &backColor, ui->pbBackColor);
}

void Settings::apply()
{
    int code = Native;
    if (ui->rbLocalIni->isChecked()) {
        code = LocalIni;
    } else if (ui->rbSystemIni->isChecked()) {
        code = SystemIni;
    }
    const int inUse = storeInUse();
    writeLocation(inUse, code);
    // Detection reads tarnwick.ini first, so while that file exists it has to hand over to
    // the per-user file, or the choice would never take effect.
    if (code == SystemIni && inUse == Native && QFile::exists(localIniName)) {
        writeLocation(LocalIni, code);
    }

    QScopedPointer<QSettings> chosen(newStore(code));
    qDebug() << "writing";
    chosen->setValue(textColorKey, textColor.name());
    chosen->setValue(backColorKey, backColor.name());
    chosen->setValue(fontKey, ui->cbFont->currentFont().family());
    chosen->setValue(locationKey, code);
    // Detection looks for tarnwick.ini on disk, and a new per-user file must show its
    // "location": written only when `chosen` goes, the main window would read the old store.
    chosen->sync();
    emit updated();
    close();
}
