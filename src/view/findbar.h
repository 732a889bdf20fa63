#pragma once

#include <QTextBlock>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QToolButton;

// The bar under the view that finds text in it. A view may hold a million paragraphs and
// more keep coming, so the search and the count of matches go through the document in
// steps, each short enough for the window to paint and take input between them.
class FindBar : public QWidget
{
    Q_OBJECT

public:
    explicit FindBar(QPlainTextEdit *view, QWidget *parent = nullptr);

    // Matches in the whole view, or -1 while they are being counted.
    int matchCount() const;
    // A search for the next or previous match has not come to an end yet.
    bool seeking() const { return seek.active; }

public slots:
    // Shows the bar with the view's selection as the text to find, ready for typing.
    void start();
    void findNext();
    void findPrevious();
    void hideBar();
    // The paragraphs shown changed: the search and the count start again.
    void recount();

signals:
    void hidden();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void textEdited();
    void restart(int from, bool forward);
    void restartCount();
    void documentChanged(int position, int removed, int added);
    void step();
    bool seekStep(qint64 deadline);
    bool countStep(qint64 deadline);
    void showMatch(int position);
    void showCount();

    QPlainTextEdit *view = nullptr;
    QLineEdit *leFind = nullptr;
    QToolButton *pbFindPrevious = nullptr;
    QToolButton *pbFindNext = nullptr;
    QCheckBox *cbFindCase = nullptr;
    QLabel *lblFindCount = nullptr;
    QTimer *stepTimer = nullptr;

    // The search for one match: paragraph by paragraph from where it began, round the end.
    struct Seek
    {
        bool active = false;
        bool forward = true;
        QTextBlock block;
        int offset = 0;  // where in `block` the search goes on; -1 for all of it
        int visited = 0; // paragraphs searched; the search stops after all and the first again
    } seek;

    // The count of every match: the paragraphs before `block` hold `before` matches.
    struct Count
    {
        bool done = true;
        QTextBlock block;
        int start = 0; // where `block` begins: a block removed since would be no handle
        int before = 0;
    } count;
    int lastMatches = 0; // in the last paragraph, once counted
};
