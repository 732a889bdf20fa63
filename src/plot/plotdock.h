#pragma once

#include "plotdata.h"
#include "plotlineparser.h"

#include <QDockWidget>
#include <QElapsedTimer>

class PlotView;
class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMainWindow;
class QSettings;
class QSpinBox;
class QTimer;

// The dock "Plot": the numbers of the received lines as curves, with the controls for the
// window of samples, the axes, pausing, clearing and saving. The window hands it all it
// receives; it reads it while `toggle` (View > Plot) is checked. The dock follows the action
// and unchecks it when the user closes it.
class PlotDock : public QDockWidget
{
    Q_OBJECT

public:
    PlotDock(QAction *toggle, QMainWindow *window);

    void restore(const QSettings &store);
    void save(QSettings *store) const;

public slots:
    // Every chunk read from the port: while the plot is off it only notes whether a line
    // ended, so that switched on it knows whether the next byte starts one.
    void receive(const QByteArray &bytes);
    // Times count from here; a line begun on an earlier opening is dropped.
    void portOpened();
    void clear();

signals:
    void message(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setRecording(bool on);
    void scheduleRedraw();
    void redraw();
    void applyRange();
    void chooseFile(const QString &objectName, const QString &title, const QString &filter,
                    const QString &suffix, void (PlotDock::*write)(const QString &));
    void writeCsv(const QString &path);
    void writePng(const QString &path);
    QByteArray csv() const;

    QAction *toggle = nullptr;
    PlotView *view = nullptr;
    QAbstractButton *pause = nullptr;
    QSpinBox *windowSize = nullptr;
    QComboBox *axis = nullptr;
    QCheckBox *fixedRange = nullptr;
    QLineEdit *rangeMin = nullptr;
    QLineEdit *rangeMax = nullptr;
    QTimer *redrawTimer = nullptr;
    PlotLineParser parser;
    PlotData data;
    QVector<PlotLineParser::Row> rows;
    QElapsedTimer clock;
    qint64 openedAt = 0;  // ns on the clock: the latest opening of the port
    qint64 originAt = 0;  // ns on the clock: time 0 of the samples held
    int namesRevision = -1;
    bool overflowTold = false;
    bool lineEnded = true; // the last byte received was a line feed, or none came yet
};
