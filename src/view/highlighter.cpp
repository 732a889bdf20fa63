#include "highlighter.h"

namespace {

// Literals that every match of `pattern` holds, one of them at least; none when that cannot
// be told from the pattern. Only the top level is read: what is in a group, a class or
// behind a quantifier that allows none is skipped.
QStringList requiredLiterals(const QString &pattern)
{
    if (pattern.contains(QLatin1String("(?x")) || pattern.contains(QLatin1String("\\Q"))) {
        return {};
    }
    QStringList found;
    QString best;
    QString run;
    int depth = 0;
    auto endRun = [&] {
        if (run.size() > best.size()) {
            best = run;
        }
        run.clear();
    };
    auto endAlternative = [&]() -> bool {
        endRun();
        if (best.isEmpty()) {
            return false;
        }
        found << best;
        best.clear();
        return true;
    };
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\\')) {
            ++i;
            if (i >= pattern.size()) {
                return {};
            }
            const QChar escaped = pattern.at(i);
            if (!escaped.isLetterOrNumber()) {
                if (depth == 0) {
                    run += escaped;
                }
            } else if (QStringLiteral("bBdDwWsSAzZGhHvVRKXC").contains(escaped)) {
                if (depth == 0) {
                    endRun();
                }
            } else {
                return {}; // an escape with an argument, such as \x41: not read here
            }
            continue;
        }
        if (c == QLatin1Char('[')) {
            // A class: skip to its end; a ] right after the [ or [^ belongs to it.
            int j = i + 1;
            if (j < pattern.size() && pattern.at(j) == QLatin1Char('^')) {
                ++j;
            }
            if (j < pattern.size() && pattern.at(j) == QLatin1Char(']')) {
                ++j;
            }
            while (j < pattern.size() && pattern.at(j) != QLatin1Char(']')) {
                j += pattern.at(j) == QLatin1Char('\\') ? 2 : 1;
            }
            i = j;
            if (depth == 0) {
                endRun();
            }
            continue;
        }
        if (c == QLatin1Char('(')) {
            if (depth == 0) {
                endRun();
            }
            ++depth;
            continue;
        }
        if (c == QLatin1Char(')')) {
            --depth;
            continue;
        }
        if (depth > 0) {
            continue;
        }
        if (c == QLatin1Char('|')) {
            if (!endAlternative()) {
                return {};
            }
        } else if (c == QLatin1Char('{')) {
            static const QRegularExpression quantifier(QStringLiteral("\\G\\{\\d*(,\\d*)?\\}"));
            const QRegularExpressionMatch counted = quantifier.match(pattern, i);
            if (counted.hasMatch()) {
                run.chop(1); // the character before may be absent
                endRun();
                i += counted.capturedLength() - 1;
            } else {
                run += c;
            }
        } else if (c == QLatin1Char('*') || c == QLatin1Char('?')) {
            run.chop(1); // the character before may be absent
            endRun();
        } else if (c == QLatin1Char('+') || c == QLatin1Char('.') || c == QLatin1Char('^')
                   || c == QLatin1Char('$')) {
            endRun();
        } else {
            run += c;
        }
    }
    if (depth != 0 || !endAlternative()) {
        return {};
    }
    return found;
}

// The text a pattern matches when it is nothing but that text, perhaps behind a ^; a null
// string for any other pattern.
QString exactLiteral(const QString &pattern, bool *anchored)
{
    static const QString special = QStringLiteral(".[](){}*+?|^$");
    *anchored = pattern.startsWith(QLatin1Char('^'));
    QString literal(QLatin1String(""));
    for (int i = *anchored ? 1 : 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\\')) {
            if (++i >= pattern.size() || pattern.at(i).isLetterOrNumber()
                || pattern.at(i).unicode() >= 0x80) {
                return QString();
            }
            literal += pattern.at(i);
        } else if (special.contains(c)) {
            return QString();
        } else {
            literal += c;
        }
    }
    return literal.isEmpty() ? QString() : literal;
}

// Where `literal` is in `line` from `from` on, or -1. Qt's search for a text hashes every
// character of the line; most lines lack the literal's first character, and the search for
// one character runs through the line many characters a step.
int find(const QStringRef &line, const QString &literal, int from, Qt::CaseSensitivity cs)
{
    if (cs == Qt::CaseInsensitive) {
        return line.indexOf(literal, from, cs);
    }
    const QChar first = literal.at(0);
    const int last = line.size() - literal.size();
    for (int at = line.indexOf(first, from); at >= 0 && at <= last;
         at = line.indexOf(first, at + 1)) {
        if (QStringView(line).mid(at, literal.size()) == literal) {
            return at;
        }
    }
    return -1;
}

} // namespace

QRegularExpression Highlighter::compile(const QString &pattern)
{
    // PCRE stops a match after that many steps, which bounds the time a pattern that
    // backtracks without end takes on a line.
    QRegularExpression expression(
        QStringLiteral("(*LIMIT_MATCH=%1)").arg(matchSteps) + pattern);
    expression.optimize();
    return expression;
}

QString Highlighter::problem(const QString &pattern)
{
    if (pattern.isEmpty()) {
        return QObject::tr("The expression is empty");
    }
    if (pattern.contains(QLatin1String("(*LIMIT"))) {
        return QObject::tr("The expression sets a limit of its own");
    }
    const QRegularExpression expression(pattern);
    if (!expression.isValid()) {
        return QObject::tr("Not a valid expression: %1 at character %2")
            .arg(expression.errorString())
            .arg(expression.patternErrorOffset() + 1);
    }
    return QString();
}

Highlighter::Highlighter(const QVector<HighlightRule> &rules)
{
    for (const HighlightRule &rule : rules) {
        if (!rule.enabled || !rule.colour.isValid() || !problem(rule.pattern).isEmpty()) {
            continue;
        }
        Compiled entry;
        entry.pattern = rule.pattern;
        entry.expression = compile(rule.pattern);
        entry.colour = rule.colour;
        entry.wholeLine = rule.wholeLine;
        entry.literals = requiredLiterals(rule.pattern);
        entry.exact = exactLiteral(rule.pattern, &entry.anchored);
        static const QRegularExpression ignoreCase(QStringLiteral("\\(\\?[a-zA-Z]*i"));
        entry.literalCase = rule.pattern.contains(ignoreCase) ? Qt::CaseInsensitive
                                                              : Qt::CaseSensitive;
        compiled.append(entry);
    }
}

Highlighter::Match Highlighter::match(const QStringRef &line)
{
    Match result;
    if (line.size() > maxLineLength) {
        return result;
    }
    for (int i = 0; i < compiled.size(); ++i) {
        Compiled &rule = compiled[i];
        if (rule.off) {
            continue;
        }
        if (!rule.exact.isNull()) {
            // A plain text needs no expression: a look for it is a tenth of a match.
            const bool found = rule.anchored ? line.startsWith(rule.exact)
                                             : find(line, rule.exact, 0, Qt::CaseSensitive) >= 0;
            if (!found) {
                continue;
            }
            result.rule = i;
            if (rule.wholeLine) {
                result.spans.append({0, line.size()});
                return result;
            }
            for (int at = find(line, rule.exact, 0, Qt::CaseSensitive); at >= 0;
                 at = rule.anchored ? -1
                                    : find(line, rule.exact, at + rule.exact.size(),
                                           Qt::CaseSensitive)) {
                result.spans.append({at, rule.exact.size()});
            }
            return result;
        }
        if (!rule.literals.isEmpty()
            && std::none_of(rule.literals.cbegin(), rule.literals.cend(),
                            [&](const QString &literal) {
                                return find(line, literal, 0, rule.literalCase) >= 0;
                            })) {
            continue;
        }
        const QRegularExpressionMatch found = rule.expression.match(line);
        if (!found.isValid()) {
            // Out of steps: the same would happen on the next line like it.
            rule.off = true;
            givenUp = i;
            continue;
        }
        if (!found.hasMatch()) {
            continue;
        }
        result.rule = i;
        if (rule.wholeLine) {
            result.spans.append({0, line.size()});
            return result;
        }
        QRegularExpressionMatchIterator all = rule.expression.globalMatch(line);
        while (all.hasNext()) {
            const QRegularExpressionMatch each = all.next();
            if (each.capturedLength() > 0) {
                result.spans.append({each.capturedStart(), each.capturedLength()});
            }
        }
        return result;
    }
    return result;
}

int Highlighter::takeGivenUp()
{
    const int rule = givenUp;
    givenUp = -1;
    return rule;
}

// The level letters that embedded frameworks print at a line's start ("E (1234) tag: …"),
// the bracketed levels of RTOS loggers, and the words anywhere; a line's own level comes
// before a word in its text.
QVector<HighlightRule> Highlighter::logLevels()
{
    const QColor red(0xd0, 0x20, 0x20);
    const QColor amber(0xe0, 0x90, 0x00);
    const QColor green(0x20, 0xa0, 0x40);
    const QColor grey(0x80, 0x80, 0x80);
    return {
        {QStringLiteral("^E \\("), red, true, true},
        {QStringLiteral("^W \\("), amber, true, true},
        {QStringLiteral("^I \\("), green, true, true},
        {QStringLiteral("^[DV] \\("), grey, true, true},
        {QStringLiteral("<err>"), red, true, true},
        {QStringLiteral("<wrn>"), amber, true, true},
        {QStringLiteral("<inf>"), green, true, true},
        {QStringLiteral("<dbg>"), grey, true, true},
        {QStringLiteral("\\bERROR\\b|\\bFATAL\\b|\\bPANIC\\b"), red, true, true},
        {QStringLiteral("\\bWARN\\b|\\bWARNING\\b"), amber, true, true},
    };
}
