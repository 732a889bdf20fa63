#pragma once

#include <QWidget>

class LineFilter;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

// The bar under the view that shows only the lines that hold a text, or hides them.
class FilterBar : public QWidget
{
    Q_OBJECT

public:
    explicit FilterBar(QPlainTextEdit *view, QWidget *parent = nullptr);

    LineFilter *filter() const { return lineFilter; }

public slots:
    // Shows the bar and applies what it holds, ready for typing.
    void start();
    // Hides the bar: every line shows again.
    void hideBar();

signals:
    void hidden();
    // The lines shown changed: what is found among them changes too.
    void filterChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();
    void showCount();

    QPlainTextEdit *view = nullptr;
    LineFilter *lineFilter = nullptr;
    QLineEdit *leFilter = nullptr;
    QCheckBox *cbFilterRegex = nullptr;
    QComboBox *cbFilterMode = nullptr;
    QLabel *lblFilterCount = nullptr;
    QTimer *typingTimer = nullptr;
};
