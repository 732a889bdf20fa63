#pragma once

#include <QObject>
#include <QRegularExpression>
#include <QString>

class QTextBlock;
class QTextDocument;
class QTimer;

// Which paragraphs of the view show: those whose text (after the timestamp) holds the
// filter's text or matches its expression, or those that do not. Paragraphs that do not
// pass stay in the document, hidden. A new filter goes through a view of a million lines
// in steps short enough for reading and painting to go on between them, from the end,
// which the user looks at, to the start.
class LineFilter : public QObject
{
    Q_OBJECT

public:
    enum Mode { ShowMatching, HideMatching };

    explicit LineFilter(QTextDocument *document, QObject *parent = nullptr);

    // An empty text, or an expression that is not valid, shows every paragraph.
    void setFilter(const QString &text, bool regularExpression, Mode mode);
    bool isActive() const { return active; }
    // Why the expression cannot be used, or an empty string.
    QString problem() const { return error; }
    bool passes(const QTextBlock &block) const;
    // Shows or hides the paragraph as the filter says.
    void apply(QTextBlock &block);
    int hiddenCount() const { return hidden; }
    // Paragraphs that the last change of the filter has still to look at.
    bool working() const { return next >= 0; }

public slots:
    void paragraphsDropped(int count, int hiddenAmong);

signals:
    void countChanged();

private:
    void step();

    QTextDocument *document = nullptr;
    QTimer *stepTimer = nullptr;
    bool active = false;
    QString text;
    QRegularExpression expression;
    bool regular = false;
    Mode mode = ShowMatching;
    QString error;
    int hidden = 0;
    int next = -1; // the paragraph, by number, where the pass goes on backwards
};
