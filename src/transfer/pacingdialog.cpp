/*
 * Shows a Pacing as a form and turns the form back into a Pacing on request. The dialog works on
 * copies: the Pacing passed in is never changed, so the caller reads pacing() once the dialog is
 * accepted and drops it after a cancel. The spin boxes have the same ranges as Pacing::restore()
 * accepts, so a delay chosen here is not replaced by its default when it is stored and read back;
 * change both together.
 */
#include "pacingdialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace {

QSpinBox *milliseconds(const char *name, int low, int high, int step, int value,
                       const QString &tip)
{
    auto *box = new QSpinBox;
    box->setObjectName(QLatin1String(name));
    // The range must be set before the value: a new QSpinBox goes from 0 to 99, so a timeout of
    // 5000 set first would be cut to 99.
    box->setRange(low, high);
    box->setSingleStep(step);
    box->setSuffix(QStringLiteral(" ms"));
    box->setGroupSeparatorShown(true);
    box->setValue(value);
    box->setToolTip(tip);
    return box;
}

} // namespace

PacingDialog::PacingDialog(const Pacing &pacing, QWidget *parent)
    : QDialog(parent)
    , charDelay(milliseconds("sbCharDelay", 0, 1000, 1, pacing.charDelayMs,
                             tr("A pause after every byte, for a device that drops what comes "
                                "too fast")))
    , lineDelay(milliseconds("sbLineDelay", 0, 10000, 100, pacing.lineDelayMs,
                             tr("A pause after every line before the next")))
    , waitFor(new QLineEdit(pacing.waitFor))
    , waitTimeout(milliseconds("sbWaitTimeout", 100, 600000, 1000, pacing.waitTimeoutMs,
                               tr("How long to wait for the text before sending stops")))
{
    setObjectName(QStringLiteral("pacingDialog"));
    setWindowTitle(tr("Pacing"));
    waitFor->setObjectName(QStringLiteral("leWaitFor"));
    waitFor->setPlaceholderText(tr("nothing: no waiting"));
    waitFor->setToolTip(tr("Text the device prints when it is ready for the next line, such "
                           "as its prompt; escapes as in the send line (\\r, $0d$)"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName(QStringLiteral("bbPacing"));
    auto *note = new QLabel(tr("Applies to the send line, macros and Send File. A line ends "
                               "with a line feed, or with the send line's ending."));
    note->setWordWrap(true);

    // As the dialog's own layout, it makes the widgets added to it children of the dialog, which
    // deletes them.
    auto *form = new QFormLayout(this);
    form->addRow(note);
    form->addRow(tr("Delay after each &byte:"), charDelay);
    form->addRow(tr("Delay after each &line:"), lineDelay);
    form->addRow(tr("&Wait for:"), waitFor);
    form->addRow(tr("Give &up waiting after:"), waitTimeout);
    form->addRow(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(waitFor, &QLineEdit::textChanged, waitTimeout,
            [this](const QString &text) { waitTimeout->setEnabled(!text.isEmpty()); });
    // The text was set before the connection was made, so the first state has to be set by hand.
    waitTimeout->setEnabled(!pacing.waitFor.isEmpty());
}

// A timeout greyed out for an empty text is still returned, so it is kept for later. The text
// stays as typed; Pacer::setPacing() gets its bytes separately.
Pacing PacingDialog::pacing() const
{
    Pacing chosen;
    chosen.charDelayMs = charDelay->value();
    chosen.lineDelayMs = lineDelay->value();
    chosen.waitFor = waitFor->text();
    chosen.waitTimeoutMs = waitTimeout->value();
    return chosen;
}
