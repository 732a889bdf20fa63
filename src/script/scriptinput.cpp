/*
 * Keeps received bytes as text, one Latin-1 character per byte, until they are taken whole, as a
 * line or up to the end of a pattern match. The positions for reading, line search and pattern
 * search all index the same text, so taking goes through take(), which moves them together.
 */
#include "scriptinput.h"

#include <algorithm>

QList<Capture> matchCaptures(const QRegularExpressionMatch &match)
{
    QList<Capture> captures;
    const int count = match.regularExpression().captureCount();
    // Group 0 is the whole match. A group that took no part stays distinct from an empty one:
    // (a)|(b) on "b" gives "b", nullopt, "b".
    for (int group = 0; group <= count; ++group) {
        if (match.capturedStart(group) < 0) {
            captures << std::nullopt;
        } else {
            captures << match.capturedRef(group).toLatin1();
        }
    }
    return captures;
}

bool StreamSearch::next(const QRegularExpression &pattern, const QString &text, int begin,
                        QList<Capture> *captures, int *end)
{
    // Only the last `window` characters are searched. With 100 characters, a window of 40 and
    // `from` at 70, the subject starts at 60 and the offset is 10.
    const int start = qMax(begin, text.size() - window);
    const QStringRef subject(&text, start, text.size() - start);
    const int offset = qMax(from, start) - start;
    QRegularExpressionMatch match =
        pattern.match(subject, offset, QRegularExpression::PartialPreferCompleteMatch);
    if (!match.isValid()) {
        // Partial matching gave up on the backtracking; a complete match may still be found,
        // but where the next one may begin is not known.
        match = pattern.match(subject, offset);
        if (!match.hasMatch()) {
            from = qMax(from, start);
            return false;
        }
    } else if (match.hasPartialMatch()) {
        // The next search resumes where the unfinished match begins, so one split over two
        // deliveries is found.
        from = start + match.capturedStart(0);
        return false;
    } else if (!match.hasMatch()) {
        from = text.size();
        return false;
    }
    *captures = matchCaptures(match);
    *end = start + match.capturedEnd(0);
    from = *end;
    return true;
}

void ScriptInput::append(const QByteArray &bytes)
{
    int skip = 0;
    // The line feed of a pair whose carriage return already ended a line; an empty delivery leaves
    // the flag set.
    if (dropLineFeed && !bytes.isEmpty()) {
        dropLineFeed = false;
        skip = bytes.at(0) == '\n' ? 1 : 0;
    }
    text.append(QLatin1String(bytes.constData() + skip, bytes.size() - skip));
    if (size() > keep) {
        take(size() - keep);
    }
}

void ScriptInput::take(int count)
{
    head += count;
    // Keeps lineFrom from falling behind head, so the subtraction below cannot make it negative.
    lineFrom = qMax(lineFrom, head);
    if (head == text.size()) {
        text.clear();
        search.dropped(head);
        head = lineFrom = 0;
    } else if (head > 64 * 1024 && head > text.size() / 2) {
        // Moving the rest to the front now and then keeps taking cheap.
        text.remove(0, head);
        search.dropped(head);
        lineFrom -= head;
        head = 0;
    }
}

QByteArray ScriptInput::takeAll()
{
    const QByteArray all = text.midRef(head).toLatin1();
    take(size());
    return all;
}

bool ScriptInput::takeLine(QByteArray *line)
{
    const QChar *data = text.constData();
    const QChar *found = std::find_if(data + lineFrom, data + text.size(), [](QChar c) {
        return c == QLatin1Char('\n') || c == QLatin1Char('\r');
    });
    const int at = int(found - data);
    if (at == text.size()) {
        // What was scanned holds no line ending, so the next call starts after it.
        lineFrom = at;
        return false;
    }
    *line = text.midRef(head, at - head).toLatin1();
    int ending = 1;
    if (*found == QLatin1Char('\r')) {
        // The line is handed out without waiting for a possible line feed, which append() then
        // skips.
        if (at + 1 == text.size()) {
            dropLineFeed = true;
        } else if (found[1] == QLatin1Char('\n')) {
            ending = 2;
        }
    }
    take(at + ending - head);
    return true;
}

bool ScriptInput::takeMatch(const QRegularExpression &pattern, QList<Capture> *captures)
{
    int end = 0;
    if (!search.next(pattern, text, head, captures, &end)) {
        return false;
    }
    // Text before the match goes too: with head 3 and end 10, 7 characters are taken.
    take(end - head);
    return true;
}
