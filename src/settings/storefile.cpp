#include "storefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// The lines and values below are cut the way Qt's INI reader cuts them; where the two
// differed, a value Qt decodes could slip through, so the rules follow Qt's closely.
bool isLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// A table of the bytes a scan must stop at; every other byte is passed over in a tight loop,
// which matters for a send history of megabytes, scanned at every opening of the store.
struct StopBytes
{
    explicit StopBytes(const char *bytes)
    {
        for (; *bytes; ++bytes) {
            stops[uchar(*bytes)] = true;
        }
    }

    // The first position from `pos` on that holds a stop byte, or `end`.
    int next(const char *data, int pos, int end) const
    {
        while (pos < end && !stops[uchar(data[pos])]) {
            ++pos;
        }
        return pos;
    }

    bool stops[256] = {};
};

struct IniLine
{
    int start = 0;
    int end = 0;
    int equals = -1;
};

// One logical line from `pos` on: a backslash carries it over a line break, and so does a
// quoted part; a semicolon outside quotes starts a comment. False at the end of the text.
bool nextLine(const char *data, int size, int &pos, IniLine *line)
{
    bool inQuotes = false;
    line->equals = -1;
    line->start = pos;
    while (line->start < size && isLineSpace(data[line->start])) {
        ++line->start;
    }
    static const StopBytes structure("=\n\r\\\";");
    int i = line->start;
    while ((i = structure.next(data, i, size)) < size) {
        const char ch = data[i++];
        if (ch == '=') {
            if (!inQuotes && line->equals == -1) {
                line->equals = i - 1;
            }
        } else if (ch == '\n' || ch == '\r') {
            if (i == line->start + 1) {
                ++line->start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char next = data[i++];
                if (i < size) {
                    const char after = data[i];
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n')) {
                        ++i;
                    }
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            if (i == line->start + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r') {
                    ++i;
                }
                while (i < size && isLineSpace(data[i])) {
                    ++i;
                }
                line->start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line->end = i;
    return line->end > line->start;
}

// The first characters of one unescaped text, enough to tell a QDataStream value.
class TextHead
{
public:
    void add(ushort c)
    {
        if (size < int(sizeof chars / sizeof *chars)) {
            chars[size++] = c;
        }
    }

    // More characters cannot change what the text starts as.
    bool isFull() const { return size == int(sizeof chars / sizeof *chars); }

    // Whether the text so far starts as a streamed value; starts the next text.
    bool streamedAndNext()
    {
        const bool found = startsWith("@Variant(") || startsWith("@DateTime(");
        size = 0;
        return found;
    }

private:
    bool startsWith(const char *prefix) const
    {
        int i = 0;
        for (; prefix[i]; ++i) {
            if (i >= size || chars[i] != ushort(uchar(prefix[i]))) {
                return false;
            }
        }
        return true;
    }

    ushort chars[10];
    int size = 0;
};

// Whether one of the texts that the value data[from, to) unescapes to (one, or a list split
// at commas outside quotes) starts as a QDataStream value. Only the start of each text is
// kept: a history of megabytes is one value.
bool holdsStreamedValue(const char *data, int from, int to)
{
    static const char simpleEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                            {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                            {'?', '?'}, {'\'', '\''}, {'\\', '\\'}};
    TextHead head;
    bool inQuotes = false;
    bool skipSpaces = true;
    int i = from;
    while (true) {
        if (skipSpaces) {
            while (i < to && (data[i] == ' ' || data[i] == '\t')) {
                ++i;
            }
            skipSpaces = false;
        }
        if (head.isFull()) {
            // Only the end of this text is still of interest.
            static const StopBytes textEnd(",\"\\");
            i = textEnd.next(data, i, to);
        }
        if (i >= to) {
            break;
        }
        char ch = data[i++];
        if (ch == '\\') {
            if (i >= to) {
                break;
            }
            ch = data[i++];
            bool simple = false;
            for (const auto &escape : simpleEscapes) {
                if (ch == escape[0]) {
                    head.add(uchar(escape[1]));
                    simple = true;
                    break;
                }
            }
            if (simple) {
                continue;
            }
            // Qt takes all the digits that follow and keeps the low 16 bits of the value.
            if (ch == 'x' && i < to && isHexDigit(data[i])) {
                uint value = 0;
                while (i < to && isHexDigit(data[i])) {
                    value = value * 16 + uint(hexValue(data[i++]));
                }
                head.add(ushort(value));
            } else if (ch >= '0' && ch <= '7') {
                uint value = uint(ch - '0');
                while (i < to && data[i] >= '0' && data[i] <= '7') {
                    value = value * 8 + uint(data[i++] - '0');
                }
                head.add(ushort(value));
            } else if (ch == '\n' || ch == '\r') {
                if (i < to && (data[i] == '\n' || data[i] == '\r') && data[i] != ch) {
                    ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
            skipSpaces = !inQuotes;
        } else if (ch == ',' && !inQuotes) {
            if (head.streamedAndNext()) {
                return true;
            }
            skipSpaces = true;
        } else {
            head.add(uchar(ch));
        }
    }
    return head.streamedAndNext();
}

} // namespace

QByteArray withoutUnreadableValues(const QByteArray &ini)
{
    QByteArray kept;
    int copied = 0;
    int pos = ini.startsWith("\xef\xbb\xbf") ? 3 : 0;
    IniLine line;
    while (nextLine(ini.constData(), ini.size(), pos, &line)) {
        if (line.equals >= 0 && holdsStreamedValue(ini.constData(), line.equals + 1, line.end)) {
            kept += ini.mid(copied, line.start - copied);
            copied = line.end;
            // The line break goes with the line; a comment behind the value stays.
            if (ini.mid(copied, 2) == "\r\n") {
                copied += 2;
            } else if (copied < ini.size() && (ini.at(copied) == '\n' || ini.at(copied) == '\r')) {
                ++copied;
            }
        }
    }
    if (copied == 0) {
        return ini;
    }
    kept += ini.mid(copied);
    return kept;
}

QString readableStoreFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return path; // absent or unreadable: Qt reads it as empty, which is safe
    }
    const QByteArray ini = file.readAll();
    file.close();
    const QByteArray kept = withoutUnreadableValues(ini);
    if (kept.size() == ini.size()) {
        return path;
    }
    // QSettings notices the change by the file's size, which removing lines always changes.
    QSaveFile mended(path);
    if (mended.open(QIODevice::WriteOnly) && mended.write(kept) == kept.size()
        && mended.commit()) {
        return path;
    }
    static QTemporaryDir copies;
    static int copyCount = 0;
    const QString copyPath =
        copies.filePath(QString::number(++copyCount) + QLatin1Char('-') + QFileInfo(path).fileName());
    QFile copy(copyPath);
    if (copies.isValid() && copy.open(QIODevice::WriteOnly) && copy.write(kept) == kept.size()) {
        return copyPath;
    }
    // Nowhere to put a readable copy: an empty store is better than one that cannot start.
    return copies.isValid() ? copies.filePath(QStringLiteral("empty.ini"))
                            : QDir::temp().filePath(QStringLiteral("tarnwick-empty.ini"));
}

QString writeError(const QSettings &store, qint64 size)
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    if (store.format() != QSettings::IniFormat) {
        return QString();
    }
#endif
    // QSettings makes the folder when it writes.
    QDir().mkpath(QFileInfo(store.fileName()).absolutePath());
    QSaveFile probe(store.fileName());
    if (!probe.open(QIODevice::WriteOnly)) {
        return probe.errorString();
    }
    const QByteArray filler(int(qBound<qint64>(1, size, 1 << 28)), ';');
    const bool written = probe.write(filler) == filler.size() && probe.flush();
    const QString error = written ? QString() : probe.errorString();
    probe.cancelWriting();
    return error;
}

QVariant storedValue(const QSettings &store, const QString &key, int type,
                     const QVariant &fallback)
{
    QVariant value = store.value(key);
    // An empty text converts to false or 0, yet it says nothing: a hand edit left it blank.
    const bool blank = type != QMetaType::QString && value.userType() == QMetaType::QString
        && value.toString().isEmpty();
    if (blank || !value.isValid() || !value.convert(type)) {
        return fallback;
    }
    return value;
}
