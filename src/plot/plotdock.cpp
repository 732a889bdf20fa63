/*
 * Records the numbers arriving from the port and plots them in a dock beside its controls. Bytes
 * go through receive() to the line parser, whose rows are stored in the ring buffers with a time;
 * a single-shot timer then has the view draw up to the newest sample. The toggle action decides
 * whether anything is recorded, while pause holds only the picture. Times are readings of one
 * running clock less an origin that portOpened() and clear() set. The CSV export reads the
 * buffers, the PNG export the view as it stands.
 */
#include "plotdock.h"

#include "plotview.h"
#include "storefile.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

QPushButton *addButton(QHBoxLayout *row, const char *name, const QString &text,
                       const QString &tip)
{
    auto *button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(tip);
    row->addWidget(button);
    return button;
}

// The user's own decimal separator, or the dot that every board prints.
bool parseNumber(const QString &text, double *value)
{
    bool ok = false;
    *value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok) {
        *value = text.trimmed().toDouble(&ok);
    }
    return ok && std::isfinite(*value);
}

// Quotes a field only when it holds a comma, a quote or a line break. Inner quotes are doubled
// before the outer ones go on, or those would be doubled too: 5" pipe becomes "5"" pipe".
QByteArray csvField(const QString &text)
{
    QByteArray field = text.toUtf8();
    if (field.contains(',') || field.contains('"') || field.contains('\r')
        || field.contains('\n')) {
        field.replace('"', "\"\"");
        field = '"' + field + '"';
    }
    return field;
}

} // namespace

PlotDock::PlotDock(QAction *toggle, QMainWindow *window)
    : QDockWidget(tr("Plot"), window)
    , toggle(toggle)
    , redrawTimer(new QTimer(this))
{
    // QMainWindow saves and restores a dock's place by its object name, so changing it loses the
    // placement users have saved.
    setObjectName(QStringLiteral("dwPlot"));
    clock.start();

    auto *contents = new QWidget(this);
    auto *layout = new QVBoxLayout(contents);
    auto *controls = new QHBoxLayout;
    layout->addLayout(controls);
    pause = addButton(controls, "pbPlotPause", tr("Pause"),
                      tr("Hold the picture; the values go on being recorded"));
    pause->setCheckable(true);
    QPushButton *clearButton =
        addButton(controls, "pbPlotClear", tr("Clear"), tr("Forget every value and series"));
    QPushButton *csvButton = addButton(controls, "pbPlotCsv", tr("Save CSV…"),
                                       tr("Save every recorded value to a CSV file"));
    QPushButton *pngButton =
        addButton(controls, "pbPlotPng", tr("Save PNG…"), tr("Save the plot as an image"));
    controls->addStretch();

    windowSize = new QSpinBox;
    windowSize->setObjectName(QStringLiteral("sbPlotWindow"));
    // The upper end is what the ring can hold; a wider window could never fill.
    windowSize->setRange(50, PlotData::capacity);
    windowSize->setValue(500);
    windowSize->setSingleStep(50);
    windowSize->setSuffix(tr(" samples"));
    windowSize->setToolTip(tr("How many of the latest samples the plot shows"));
    auto *windowLabel = new QLabel(tr("&Show"));
    windowLabel->setBuddy(windowSize);
    controls->addWidget(windowLabel);
    controls->addWidget(windowSize);

    axis = new QComboBox;
    axis->setObjectName(QStringLiteral("cbPlotX"));
    axis->addItems({tr("Samples"), tr("Seconds")});
    axis->setToolTip(tr("Count samples along the x axis, or seconds since the port opened"));
    auto *axisLabel = new QLabel(tr("&X axis"));
    axisLabel->setBuddy(axis);
    controls->addWidget(axisLabel);
    controls->addWidget(axis);

    fixedRange = new QCheckBox(tr("Fixed &Y"));
    fixedRange->setObjectName(QStringLiteral("cbPlotYFixed"));
    fixedRange->setToolTip(tr("Hold the y axis at the range typed; otherwise it follows the "
                              "values shown"));
    rangeMin = new QLineEdit;
    rangeMin->setObjectName(QStringLiteral("lePlotYMin"));
    rangeMin->setPlaceholderText(tr("from"));
    rangeMax = new QLineEdit;
    rangeMax->setObjectName(QStringLiteral("lePlotYMax"));
    rangeMax->setPlaceholderText(tr("to"));
    for (QLineEdit *edit : {rangeMin, rangeMax}) {
        edit->setFixedWidth(fontMetrics().averageCharWidth() * 9);
        edit->setEnabled(false);
    }
    controls->addWidget(fixedRange);
    controls->addWidget(rangeMin);
    controls->addWidget(rangeMax);

    view = new PlotView(data, contents);
    layout->addWidget(view, 1);
    setWidget(contents);
    window->addDockWidget(Qt::BottomDockWidgetArea, this);
    hide();

    // Hundreds of lines a second each redrawing every curve would take the whole window:
    // at most 30 pictures a second.
    redrawTimer->setObjectName(QStringLiteral("plotRedrawTimer"));
    // Single shot, and started only while idle: the first row after a quiet spell starts the 33
    // ms, and rows that follow share that picture instead of putting it off.
    redrawTimer->setSingleShot(true);
    redrawTimer->setInterval(33);

    connect(toggle, &QAction::toggled, this, &PlotDock::setRecording);
    // The window's own menu of docks (a right click on a dock's title) shows and hides it too.
    connect(toggleViewAction(), &QAction::triggered, toggle, &QAction::setChecked);
    // scheduleRedraw() does nothing while the view is hidden, so samples recorded meanwhile are
    // drawn once the dock shows again.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible) {
            scheduleRedraw();
        }
    });
    connect(redrawTimer, &QTimer::timeout, this, &PlotDock::redraw);
    // Catches up at once on release, since no further row may come to prompt a redraw. The button
    // is already unchecked when toggled() arrives, so redraw() does not turn back.
    connect(pause, &QAbstractButton::toggled, this, [this](bool on) {
        if (!on) {
            redraw();
        }
    });
    connect(clearButton, &QAbstractButton::clicked, this, &PlotDock::clear);
    connect(csvButton, &QAbstractButton::clicked, this, [this] {
        chooseFile(QStringLiteral("plotCsvDialog"), tr("Save Plot as CSV"),
                   tr("CSV files (*.csv);;All files (*)"), QStringLiteral("csv"),
                   &PlotDock::writeCsv);
    });
    connect(pngButton, &QAbstractButton::clicked, this, [this] {
        chooseFile(QStringLiteral("plotPngDialog"), tr("Save Plot as PNG"),
                   tr("PNG images (*.png);;All files (*)"), QStringLiteral("png"),
                   &PlotDock::writePng);
    });
    connect(windowSize, qOverload<int>(&QSpinBox::valueChanged), view, &PlotView::setWindow);
    connect(axis, qOverload<int>(&QComboBox::currentIndexChanged), view,
            [this](int index) { view->setSeconds(index == 1); });
    connect(fixedRange, &QAbstractButton::toggled, this, &PlotDock::applyRange);
    connect(rangeMin, &QLineEdit::textChanged, this, &PlotDock::applyRange);
    connect(rangeMax, &QLineEdit::textChanged, this, &PlotDock::applyRange);
}

// Works through the widgets, so their change signals carry the stored values on to the view. A
// value missing from the store falls back to a default, for the window size the one already set.
void PlotDock::restore(const QSettings &store)
{
    windowSize->setValue(storedValue(store, QStringLiteral("plotWindow"), QMetaType::Int,
                                 windowSize->value())
                         .toInt());
    axis->setCurrentIndex(
        storedValue(store, QStringLiteral("plotAxis"), QMetaType::QString).toString()
                == QLatin1String("seconds")
            ? 1
            : 0);
    // With the box still off, these two only fill the fields; checking it afterwards applies both
    // ends in one go.
    rangeMin->setText(storedValue(store, QStringLiteral("plotYMin"), QMetaType::QString).toString());
    rangeMax->setText(storedValue(store, QStringLiteral("plotYMax"), QMetaType::QString).toString());
    fixedRange->setChecked(
        storedValue(store, QStringLiteral("plotYFixed"), QMetaType::Bool, false).toBool());
    const bool shown = storedValue(store, QStringLiteral("plot"), QMetaType::Bool, false).toBool();
    // Runs setRecording() only if the checked state changes. When it does not, the setVisible()
    // below still brings the dock into line.
    toggle->setChecked(shown);
    // The saved window state may say otherwise; the action is what the user chose.
    setVisible(shown);
}

void PlotDock::save(QSettings *store) const
{
    store->setValue(QStringLiteral("plot"), toggle->isChecked());
    store->setValue(QStringLiteral("plotWindow"), windowSize->value());
    // Stored as a word rather than an index; restore() reads anything but "seconds" as samples.
    store->setValue(QStringLiteral("plotAxis"),
                    axis->currentIndex() == 1 ? QStringLiteral("seconds")
                                              : QStringLiteral("samples"));
    store->setValue(QStringLiteral("plotYFixed"), fixedRange->isChecked());
    store->setValue(QStringLiteral("plotYMin"), rangeMin->text());
    store->setValue(QStringLiteral("plotYMax"), rangeMax->text());
}

void PlotDock::receive(const QByteArray &bytes)
{
    // Kept up to date even while recording is off, because setRecording() needs to know whether
    // the stream stands in the middle of a line. An empty chunk says nothing about that and leaves
    // it as it was.
    if (!bytes.isEmpty()) {
        lineEnded = bytes.endsWith('\n');
    }
    if (!toggle->isChecked()) {
        return;
    }
    rows.clear();
    parser.feed(bytes, &rows);
    // The names go to the view only when the parser's revision has moved, not for every chunk.
    if (parser.namesRevision() != namesRevision) {
        namesRevision = parser.namesRevision();
        QStringList names;
        for (int i = 0; i < parser.seriesCount(); ++i) {
            names << parser.seriesName(i);
        }
        view->setNames(names);
    }
    // Told once, not for every chunk that follows; clear() arms the message again.
    if (parser.overflowed() && !overflowTold) {
        overflowTold = true;
        emit message(tr("The plot shows at most %1 series; further columns are ignored\n")
                         .arg(PlotLineParser::maxSeries));
    }
    if (rows.isEmpty()) {
        return;
    }
    // Nanoseconds to seconds: a reading of 5.5e9 with the origin at 2e9 gives 3.5. All rows
    // completed by one chunk get the same time.
    const double time = (clock.nsecsElapsed() - originAt) / 1e9;
    for (const PlotLineParser::Row &row : qAsConst(rows)) {
        data.append(time, row);
    }
    scheduleRedraw();
}

void PlotDock::portOpened()
{
    // Remembered even when the origin stays put, for clear() to use. Opened at 10 s and reopened
    // at 60 s with samples held, a row at 65 s gets time 55; after a clear() it would get 5.
    openedAt = clock.nsecsElapsed();
    lineEnded = true;
    // Samples held keep their times: a port reopened goes on counting from the opening they
    // started at, so that the curves stay in order.
    if (data.total() == 0) {
        originAt = openedAt;
    }
    parser.startLine();
}

// Data, parser and view are emptied together, so that series numbers mean the same in all three
// when the next row arrives.
void PlotDock::clear()
{
    data.clear();
    parser.clearSeries();
    view->removeCurves();
    // Read after clearSeries(): the curves are gone, so only a later change of names need reach
    // the view.
    namesRevision = parser.namesRevision();
    overflowTold = false;
    // With no samples left to stay in order with, times count from the latest opening again.
    originAt = openedAt;
}

void PlotDock::closeEvent(QCloseEvent *event)
{
    // The base class decides first whether the dock closes; only then is the action unchecked,
    // which ends recording through setRecording(). A dock merely hidden behind another tab goes on
    // recording.
    QDockWidget::closeEvent(event);
    if (event->isAccepted()) {
        toggle->setChecked(false);
    }
}

void PlotDock::setRecording(bool on)
{
    setVisible(on);
    if (on && lineEnded) {
        parser.startLine();
    } else if (on) {
        // Switched on in the middle of a line, the plot would read its tail as a line and
        // plot part of a number.
        parser.skipToNextLine();
    }
}

void PlotDock::scheduleRedraw()
{
    if (!pause->isChecked() && view->isVisible() && !redrawTimer->isActive()) {
        redrawTimer->start();
    }
}

void PlotDock::redraw()
{
    // Checked again here, as pause may have been pressed after the timer was started.
    if (!pause->isChecked()) {
        view->showUntil(data.total());
    }
}

// Runs on every keystroke in either field, so half-typed ranges are normal. With "from" at 10 and
// 50 being typed as "to", the first digit gives 5, which is not above 10, so the view gets 0, 0
// and follows the values until the 0 is typed.
void PlotDock::applyRange()
{
    rangeMin->setEnabled(fixedRange->isChecked());
    rangeMax->setEnabled(fixedRange->isChecked());
    double min = 0;
    double max = 0;
    if (fixedRange->isChecked() && parseNumber(rangeMin->text(), &min)
        && parseNumber(rangeMax->text(), &max) && min < max) {
        view->setFixedRange(min, max);
    } else {
        view->setFixedRange(0, 0);
    }
}

void PlotDock::chooseFile(const QString &objectName, const QString &title,
                          const QString &filter, const QString &suffix,
                          void (PlotDock::*write)(const QString &))
{
    auto *dialog = new QFileDialog(this, title, QString(), filter);
    dialog->setObjectName(objectName);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(suffix);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this, write](const QString &path) { (this->*write)(path); });
    // open() returns at once, so data goes on arriving while the dialog is up. `write` runs when a
    // file is chosen and saves what is held at that moment; on cancel it is not called. The dialog
    // deletes itself on closing.
    dialog->open();
}

void PlotDock::writeCsv(const QString &path)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
    // on the way leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(csv()) < 0 || !file.commit()) {
        QMessageBox::warning(this, tr("Save Plot as CSV"),
                             tr("The values could not be saved to %1:\n%2")
                                 .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

void PlotDock::writePng(const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !view->grab().save(&file, "PNG") || !file.commit()) {
        // Encoding the image can fail without any error on the file, whose errorString() would
        // then explain nothing.
        const QString reason = file.error() != QFileDevice::NoError
            ? file.errorString()
            : tr("The image could not be written.");
        QMessageBox::warning(this, tr("Save Plot as PNG"),
                             tr("The plot could not be saved to %1:\n%2")
                                 .arg(QDir::toNativeSeparators(path), reason));
    }
}

// A header `time,<name>,…`, then a row per sample held: its time in seconds since the port
// opened and a value per series, empty where the line gave that series none.
QByteArray PlotDock::csv() const
{
    QByteArray out = "time";
    for (int i = 0; i < data.seriesCount(); ++i) {
        out += ',' + csvField(parser.seriesName(i));
    }
    out += '\n';
    // Starts at the oldest sample still held: after 100,250 samples the ring of 100,000 begins at
    // number 250.
    for (qint64 n = data.first(); n < data.total(); ++n) {
        out += QByteArray::number(data.time(n), 'f', 3);
        for (int i = 0; i < data.seriesCount(); ++i) {
            // The comma is written before the value is tested, so an empty field keeps later
            // columns in place: time 1.5 with 2.5, absent and 7 gives 1.500,2.5,,7. NaN leaves its
            // field empty too.
            out += ',';
            const double value = data.value(i, n);
            if (std::isfinite(value)) {
                // The shortest digits that read back as the same double, with a dot whatever the
                // user's locale, so a decimal comma cannot split the field.
                out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
            }
        }
        out += '\n';
    }
    return out;
}
