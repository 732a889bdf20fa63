/*
 * Builds a form of four drop-down lists and converts between their selections and a LineSettings.
 * Every item carries its enum value as an integer, and both directions go through that number, so
 * the visible text can change freely. The dialog applies nothing to a port: the caller fills it
 * with setSettings() and reads settings() back.
 */
#include "linesettingsdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>

namespace {

template<typename T>
void select(QComboBox *combo, T value)
{
    // findData() gives -1 for a value that is not offered, such as 1.5 stop bits where the system
    // lacks them; the first item is then selected, so the box is not left blank.
    const int index = combo->findData(int(value));
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

template<typename T>
T chosen(const QComboBox *combo)
{
    return T(combo->currentData().toInt());
}

} // namespace

LineSettingsDialog::LineSettingsDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Line Settings"));
    // Passing the dialog installs the layout, which addChoice() and the button row fetch back
    // through layout(); it has to exist before the first of them.
    new QFormLayout(this);

    dataBits = addChoice("cbDataBits", tr("&Data bits:"), tr("Bits in each character"));
    for (int bits = 5; bits <= 8; ++bits) {
        dataBits->addItem(QString::number(bits), bits);
    }
    parity = addChoice("cbParity", tr("&Parity:"), tr("The parity bit after each character"));
    parity->addItem(QStringLiteral("None"), int(Port::NoParity));
    parity->addItem(QStringLiteral("Even"), int(Port::EvenParity));
    parity->addItem(QStringLiteral("Odd"), int(Port::OddParity));
    parity->addItem(QStringLiteral("Mark"), int(Port::MarkParity));
    parity->addItem(QStringLiteral("Space"), int(Port::SpaceParity));
    stopBits = addChoice("cbStopBits", tr("&Stop bits:"), tr("Stop bits after each character"));
    // Only what this system can set: a choice it cannot run would be refused after OK.
    for (const Port::StopBits bits : {Port::OneStop, Port::OneAndHalfStop, Port::TwoStop}) {
        if (stopBitsPossible(bits)) {
            // An integer enum value cannot print as 1.5, so that choice has its text written out;
            // the other two show their number.
            stopBits->addItem(bits == Port::OneAndHalfStop ? QStringLiteral("1.5")
                                                           : QString::number(int(bits)),
                              int(bits));
        }
    }
    flowControl = addChoice("cbFlowControl", tr("&Flow control:"),
                            tr("How the device tells the computer to pause sending"));
    flowControl->addItem(QStringLiteral("None"), int(Port::NoFlowControl));
    flowControl->addItem(QStringLiteral("RTS/CTS"), int(Port::HardwareControl));
    flowControl->addItem(QStringLiteral("XON/XOFF"), int(Port::SoftwareControl));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("bbLineSettings"));
    static_cast<QFormLayout *>(layout())->addRow(buttons);
    // Cancel only closes the dialog. Edited selections stay in the boxes until the next
    // setSettings().
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Comes last because it needs all four lists created and filled. Without it the data bits
    // would start at their first item, 5, rather than 8.
    setSettings(LineSettings());
}

// Adds a labelled, empty list as the next form row, so the order of calls is the order on screen.
// The dialog owns the list as its parent.
QComboBox *LineSettingsDialog::addChoice(const char *name, const QString &label,
                                         const QString &tip)
{
    auto *combo = new QComboBox(this);
    combo->setObjectName(QLatin1String(name));
    combo->setToolTip(tip);
    static_cast<QFormLayout *>(layout())->addRow(label, combo);
    return combo;
}

void LineSettingsDialog::setSettings(const LineSettings &settings)
{
    select(dataBits, settings.dataBits);
    select(parity, settings.parity);
    select(stopBits, settings.stopBits);
    select(flowControl, settings.flowControl);
}

LineSettings LineSettingsDialog::settings() const
{
    LineSettings settings;
    settings.dataBits = chosen<Port::DataBits>(dataBits);
    settings.parity = chosen<Port::Parity>(parity);
    settings.stopBits = chosen<Port::StopBits>(stopBits);
    settings.flowControl = chosen<Port::FlowControl>(flowControl);
    return settings;
}
