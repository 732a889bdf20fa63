#pragma once

#include <QColor>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

// One rule: lines that its expression matches take its colour, all of the line or the
// matches only.
struct HighlightRule
{
    QString pattern;
    QColor colour;
    bool wholeLine = true;
    bool enabled = true;
    bool operator==(const HighlightRule &other) const
    {
        return pattern == other.pattern && colour == other.colour
            && wholeLine == other.wholeLine && enabled == other.enabled;
    }
};

// The rules ready to match lines: the first rule that matches a line decides its colour.
// A regular expression can take time that grows exponentially with the line: every rule
// stops after a bounded number of steps, a line longer than `maxLineLength` is not looked
// at, and a rule that once ran out of steps is used no more.
class Highlighter
{
public:
    static constexpr int maxLineLength = 1000;
    static constexpr int matchSteps = 100000;

    struct Span
    {
        int start;
        int length;
    };
    struct Match
    {
        int rule = -1; // none
        QVector<Span> spans;
    };

    Highlighter() = default;
    explicit Highlighter(const QVector<HighlightRule> &rules);

    bool isEmpty() const { return compiled.isEmpty(); }
    int size() const { return compiled.size(); }
    QColor colour(int rule) const { return compiled.at(rule).colour; }
    QString pattern(int rule) const { return compiled.at(rule).pattern; }
    Match match(const QStringRef &line);
    // A rule that ran out of steps since the last call, or -1.
    int takeGivenUp();

    // Why a pattern cannot be used, or an empty string.
    static QString problem(const QString &pattern);
    // The built-in rules for the log levels that embedded frameworks and RTOS loggers print.
    static QVector<HighlightRule> logLevels();

private:
    struct Compiled
    {
        QString pattern;
        QRegularExpression expression;
        QColor colour;
        bool wholeLine = true;
        bool off = false;
        // The line must hold one of these, or the rule cannot match: a look for a literal
        // costs a tenth of a match.
        QStringList literals;
        Qt::CaseSensitivity literalCase = Qt::CaseSensitive;
        // The pattern is this text and nothing else, at the line's start when `anchored`.
        QString exact;
        bool anchored = false;
    };
    static QRegularExpression compile(const QString &pattern);

    QVector<Compiled> compiled;
    int givenUp = -1;
};
