#pragma once

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

// The bytes are held as Latin-1 text, so that every byte value is one character to the
// regular expressions and comes back as the same byte.

// A match or one of its groups; none for a group that took no part.
using Capture = std::optional<QByteArray>;

// Looks for one pattern in text that grows at its end, going over what it has looked at
// before only where a match may still begin (a partial match at the end). A look covers at
// most the last `window` characters: a pattern that backtracks badly costs that much, however
// long the text grows.
class StreamSearch
{
public:
    static constexpr int window = 64 * 1024;

    void restart() { from = 0; }
    // The text lost `count` characters at its front.
    void dropped(int count) { from = qMax(0, from - count); }
    // Looks in text[begin..]; on a match, gives the match and its groups and where the match
    // ends in the text.
    bool next(const QRegularExpression &pattern, const QString &text, int begin,
              QList<Capture> *captures, int *end);

private:
    int from = 0; // where the next look starts, in the text
};

// What a script received and has not taken yet. The oldest bytes beyond `keep` go: a script
// that stops reading must not hold a fast line's every byte.
class ScriptInput
{
public:
    static constexpr int keep = 1024 * 1024;

    void append(const QByteArray &bytes);
    bool isEmpty() const { return head == text.size(); }
    int size() const { return text.size() - head; }

    QByteArray takeAll();
    // The next line without its ending (CR LF, LF or a lone CR); false while none has ended.
    bool takeLine(QByteArray *line);
    // Looks for a pattern anew, from the first byte not taken.
    void startSearch() { search.restart(); }
    // Looks on for the pattern of the last startSearch(). On a match, takes everything up to
    // its end and gives the match and its captures.
    bool takeMatch(const QRegularExpression &pattern, QList<Capture> *captures);

private:
    void take(int count);

    QString text;
    int head = 0; // text[head..] is not taken
    int lineFrom = 0; // no line ending before this, from head on
    // A line ended with CR at the end of what had come: the LF that may follow belongs to it.
    bool dropLineFeed = false;
    StreamSearch search;
};

QList<Capture> matchCaptures(const QRegularExpressionMatch &match);
