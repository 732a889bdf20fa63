#include "storefile.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPoint>
#include <QRect>
#include <QSaveFile>
#include <QSettings>
#include <QSize>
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


// Where the process keeps files of its own: readable copies of damaged stores.
QTemporaryDir &scratchDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Each readable copy of a store, with the store's own file.
QHash<QString, QString> &copiedStores()
{
    static QHash<QString, QString> copies;
    return copies;
}

// The text below is what QSettings writes, so that it reads back as QSettings reads its own.
#ifdef Q_OS_WIN
const char eol[] = "\r\n";
#else
const char eol[] = "\n";
#endif

void escapeKey(const QString &key, QByteArray &out)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    for (const QChar c : key) {
        const uint ch = c.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
                   || ch == '_' || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xff) {
            out += '%';
            out += hexDigits[ch / 16];
            out += hexDigits[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += hexDigits[(ch >> shift) & 0xf];
            }
        }
    }
}

void escapeString(const QString &text, QByteArray &out)
{
    bool needsQuotes = false;
    // After \x or \0 a hexadecimal digit would read as part of the escape.
    bool escapeNextIfDigit = false;
    const int start = out.size();
    for (const QChar c : text) {
        const uint ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=') {
            needsQuotes = true;
        }
        if (escapeNextIfDigit && ch < 0x80 && isHexDigit(char(ch))) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1f || ch >= 0x7f) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                out += char(ch);
            }
        }
    }
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.endsWith(' ')))) {
        out.insert(start, '"');
        out += '"';
    }
}

QString variantText(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size())
            + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence: {
        QString text = value.toString();
        if (text.contains(QChar::Null)) {
            text = QLatin1String("@String(") + text + QLatin1Char(')');
        } else if (text.startsWith(QLatin1Char('@'))) {
            text.prepend(QLatin1Char('@'));
        }
        return text;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        return QString::asprintf("@Size(%d %d)", size.width(), size.height());
    }
    case QMetaType::QPoint: {
        const QPoint point = value.toPoint();
        return QString::asprintf("@Point(%d %d)", point.x(), point.y());
    }
    default: {
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(QDataStream::Qt_4_0);
            stream << value;
        }
        return QLatin1String("@Variant(") + QLatin1String(bytes.constData(), bytes.size())
            + QLatin1Char(')');
    }
    }
}

void escapeValue(const QVariant &value, QByteArray &out)
{
    const bool list = value.userType() == QMetaType::QStringList
        || (value.userType() == QMetaType::QVariantList && value.toList().size() != 1);
    if (!list) {
        escapeString(variantText(value), out);
        return;
    }
    const QVariantList items = value.toList();
    if (items.isEmpty()) {
        out += "@Invalid()"; // as QSettings writes an empty list
    }
    for (int i = 0; i < items.size(); ++i) {
        if (i != 0) {
            out += ", ";
        }
        escapeString(variantText(items.at(i)), out);
    }
}

// A store in memory: it reads nothing and refuses to write. What it holds is emptied before
// it goes, so that QSettings does not keep it in its cache of files.
class MemoryStore : public QSettings
{
public:
    using QSettings::QSettings;
    ~MemoryStore() override { clear(); }

    static Format format()
    {
        static const Format registered = registerFormat(
            QStringLiteral("unsaved"), [](QIODevice &, SettingsMap &) { return true; },
            [](QIODevice &, const SettingsMap &) { return false; });
        return registered;
    }
};

// Writes `text` as the file `path` whole, or leaves the file as it was.
QString writeWhole(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath()); // QSettings makes the folder when it writes
    QSaveFile file(path);
    // Unbuffered, so that each write tells how much the disk took.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return file.errorString();
    }
    // A write that the disk takes in part returns the part; the next one tells why.
    for (qint64 done = 0; done < text.size();) {
        const qint64 written = file.write(text.constData() + done, text.size() - done);
        if (written <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return reason;
        }
        done += written;
    }
    if (file.size() != text.size()) {
        file.cancelWriting();
        return QStringLiteral("The file was not written whole.");
    }
    if (!file.commit()) {
        return file.errorString();
    }
    return QString();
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
    QTemporaryDir &copies = scratchDir();
    static int copyCount = 0;
    QString copyPath =
        copies.filePath(QString::number(++copyCount) + QLatin1Char('-') + QFileInfo(path).fileName());
    QFile copy(copyPath);
    if (!copies.isValid() || !copy.open(QIODevice::WriteOnly) || copy.write(kept) != kept.size()) {
        // Nowhere to put a readable copy: an empty store is better than one that cannot start.
        copyPath = copies.isValid() ? copies.filePath(QStringLiteral("empty.ini"))
                                    : QDir::temp().filePath(QStringLiteral("tarnwick-empty.ini"));
    }
    // Saved settings go to the store's own file, where they fail with a reason to tell.
    copiedStores().insert(QFileInfo(copyPath).absoluteFilePath(), QFileInfo(path).absoluteFilePath());
    return copyPath;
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

QSettings *memoryStore()
{
    // A name of its own for each: QSettings shares what it holds between objects of one name.
    static int count = 0;
    return new MemoryStore(scratchDir().filePath(QStringLiteral("unsaved-%1").arg(++count)),
                           MemoryStore::format());
}

QSettings *memoryCopy(const QSettings &store)
{
    QSettings *copy = memoryStore();
    const QStringList keys = store.allKeys();
    for (const QString &key : keys) {
        copy->setValue(key, store.value(key));
    }
    return copy;
}

QByteArray iniText(const QSettings &values)
{
    // The keys without a group first, under [General], then each group in turn.
    QMap<QString, QMap<QString, QVariant>> sections;
    const QStringList keys = values.allKeys();
    for (const QString &key : keys) {
        const int slash = key.indexOf(QLatin1Char('/'));
        if (slash < 0) {
            sections[QString()].insert(key, values.value(key));
        } else {
            sections[key.left(slash)].insert(key.mid(slash + 1), values.value(key));
        }
    }
    QByteArray text;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (!text.isEmpty()) {
            text += eol;
        }
        QByteArray name;
        escapeKey(section.key(), name);
        if (name.isEmpty()) {
            text += "[General]";
        } else if (name.compare("general", Qt::CaseInsensitive) == 0) {
            text += "[%General]";
        } else {
            text += '[' + name + ']';
        }
        text += eol;
        for (auto entry = section->cbegin(); entry != section->cend(); ++entry) {
            escapeKey(entry.key(), text);
            text += '=';
            escapeValue(entry.value(), text);
            text += eol;
        }
    }
    return text;
}

QString storeFileName(const QSettings &store)
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    if (store.format() != QSettings::IniFormat) {
        return QString();
    }
#endif
    return copiedStores().value(store.fileName(), store.fileName());
}

QString saveStore(QSettings *store, const QSettings &values)
{
    const QString file = storeFileName(*store);
    if (!file.isEmpty()) {
        return writeWhole(file, iniText(values));
    }
    // The registry takes each value on its own.
    const QStringList keys = values.allKeys();
    for (const QString &key : keys) {
        store->setValue(key, values.value(key));
    }
    store->sync();
    return store->status() == QSettings::NoError ? QString()
                                                 : QStringLiteral("The store could not be written.");
}
