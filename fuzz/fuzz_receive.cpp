// The receive path of the main window's view, fed read by read: what the view shows must
// equal a plain model of how reads become paragraphs.
//
// Input: a sequence of operations. 0xff clicks HEX, 0xfe clicks Ascii, 0xfd lets a frame
// pass in the view with every tool on, 0 is skipped, any other byte n delivers the next n
// bytes of the input as one read of the port.
#include "receiveview.h"

#include "fuzzapp.h"
#include "highlighter.h"
#include "linefilter.h"

#include <QBuffer>

#include <QPlainTextEdit>
#include <QTextBlock>

namespace {

// The view as paragraphs, modelled on the rules rather than on the code: a read in text
// mode is split at line feeds; its first piece continues the last paragraph while that
// is an unfinished line short enough; a character cut by the end of a read
// waits for the next read; a zero byte shows as the symbol for null (U+2400), a backspace as
// the symbol for backspace (U+2408).
class ViewModel
{
public:
    QStringList blocks{QString()};

    void clear()
    {
        blocks = QStringList{QString()};
        lineOpen = false;
    }

    void clickHex()
    {
        hex = true;
        lineOpen = false;
    }

    void clickAscii() { hex = false; }

    void read(const QByteArray &chunk)
    {
        QByteArray bytes = held + chunk;
        held.clear();
        if (hex) {
            append(QString::fromLatin1(bytes.toHex()));
            return;
        }
        QList<QByteArray> pieces = bytes.split('\n');
        QByteArray &last = pieces.last();
        held = cutCharacter(last);
        last.chop(held.size());
        const bool endsOpen = pieces.size() == 1 || !last.isEmpty();
        const bool continues =
            lineOpen && ReceiveView::continuesOpenLine(blocks.last().size()) && !isEmpty();
        for (int i = 0; i < pieces.size(); ++i) {
            QString text = QString::fromUtf8(pieces.at(i).constData(), pieces.at(i).size());
            text.replace(QChar(0), QChar(0x2400));
            text.replace(QChar(8), QChar(0x2408));
            if (i == 0 && continues) {
                insertAtEnd(text);
            } else if (i == 0 || !pieces.at(i).isEmpty()) {
                append(text);
            }
        }
        lineOpen = endsOpen;
    }

private:
    // The lead byte of the last character and the continuation bytes after it, when the
    // lead announces more bytes than there are.
    static QByteArray cutCharacter(const QByteArray &piece)
    {
        int lead = piece.size() - 1;
        while (lead >= 0 && lead >= piece.size() - 3 && (uchar(piece.at(lead)) & 0xc0) == 0x80) {
            --lead;
        }
        if (lead < 0 || lead < piece.size() - 3) {
            return {};
        }
        const uchar byte = uchar(piece.at(lead));
        const int needs = byte >= 0xf0 && byte <= 0xf4 ? 4
            : byte >= 0xe0 && byte <= 0xef           ? 3
            : byte >= 0xc2 && byte <= 0xdf           ? 2
                                                     : 1;
        return needs > piece.size() - lead ? piece.mid(lead) : QByteArray();
    }

    bool isEmpty() const { return blocks.size() == 1 && blocks.first().isEmpty(); }

    // A new paragraph, except in an empty view, where the text goes into its one paragraph.
    void append(const QString &text)
    {
        if (!isEmpty()) {
            blocks.append(QString());
        }
        insertAtEnd(text);
        lineOpen = false;
    }

    // Carriage returns and the document's own separators start further paragraphs.
    void insertAtEnd(const QString &text)
    {
        for (int i = 0; i < text.size(); ++i) {
            const QChar ch = text.at(i);
            if (ch == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n') {
                continue;
            }
            if (ch == '\r' || ch == '\n' || ch == QChar::ParagraphSeparator
                || ch == QChar(0xfdd0) || ch == QChar(0xfdd1)) {
                blocks.append(QString());
            } else {
                blocks.last() += ch;
            }
        }
    }

    bool hex = false;
    bool lineOpen = false;
    QByteArray held;
};

// The view of received data as the window has it, fed the reads its port would deliver. The
// window and a pseudo-terminal as its device cost thirty times as much as the view itself,
// for every input, so the reads go to the view directly.
class Receiver
{
public:
    // What clicking HEX and Ascii does: after HEX, text starts a paragraph of its own.
    void clickHex()
    {
        hex = true;
        view.endLine();
    }

    void clickAscii() { hex = false; }
    void clear() { log.clear(); }

    // One read of the port.
    void deliver(const QByteArray &chunk)
    {
        if (hex) {
            view.receiveHex(chunk);
        } else {
            view.receiveText(chunk);
        }
    }

    // What the view shows once the reads taken so far are on the screen.
    QStringList blocks()
    {
        view.showPending();
        QStringList shown;
        for (QTextBlock b = log.document()->begin(); b.isValid(); b = b.next()) {
            shown << b.text();
        }
        return shown;
    }

private:
    QPlainTextEdit log;
    ReceiveView view{&log};
    bool hex = false;
};

// The same reads into a view with every tool for a busy stream on: device colours (and so
// backspaces carried out), the Log levels rules with one that colours its matches only, a
// filter, and hex as a dump that starts a row after each frame. Its text is not modelled:
// what it shows must be what Save View As writes, and a dump read from start to end must
// hold every byte in order.
class ToolsReceiver
{
public:
    ToolsReceiver()
    {
        view.setDeviceColours(true);
        QVector<HighlightRule> rules = Highlighter::logLevels();
        rules.append({QStringLiteral("[0-9]+"), Qt::blue, false, true});
        view.setHighlighter(Highlighter(rules));
        view.setLineFilter(&filter);
        filter.setFilter(QStringLiteral("e"), false, LineFilter::HideMatching);
        view.setHexDump(true);
    }

    void clickHex()
    {
        hex = true;
        view.endLine();
    }
    void clickAscii() { hex = false; }
    void clear() { log.clear(); }
    void frame() { view.showPending(); }

    void deliver(const QByteArray &chunk)
    {
        if (hex) {
            view.receiveHex(chunk);
        } else {
            view.receiveText(chunk);
        }
    }

    QString saved()
    {
        QBuffer file;
        file.open(QIODevice::WriteOnly);
        view.writeText(&file);
        return QString::fromUtf8(file.data());
    }

    QString shown()
    {
        view.showPending();
        return log.toPlainText();
    }

    // The bytes of the dump, from the digits of its rows.
    QByteArray dumped()
    {
        QByteArray bytes;
        for (const QString &row : shown().split(QLatin1Char('\n'))) {
            bytes += QByteArray::fromHex(row.mid(10, 49).toLatin1());
        }
        return bytes;
    }

private:
    QPlainTextEdit log;
    ReceiveView view{&log};
    LineFilter filter{log.document()};
    bool hex = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzApplication app;
    static Receiver receiver;
    static ToolsReceiver tools;

    receiver.clickAscii();
    receiver.clear();
    tools.clickAscii();
    tools.clear();
    ViewModel model;
    QByteArray all;
    bool switched = false;
    size_t pos = 0;
    while (pos < size) {
        const uint8_t op = data[pos++];
        if (op == 0xff) {
            receiver.clickHex();
            model.clickHex();
            tools.clickHex();
            switched = pos > 1;
        } else if (op == 0xfe) {
            receiver.clickAscii();
            model.clickAscii();
            tools.clickAscii();
            switched = true;
        } else if (op == 0xfd) {
            tools.frame();
        } else if (op != 0 && pos < size) {
            const QByteArray chunk(reinterpret_cast<const char *>(data + pos),
                                   int(qMin<size_t>(op, size - pos)));
            pos += chunk.size();
            receiver.deliver(chunk);
            tools.deliver(chunk);
            model.read(chunk);
            all += chunk;
        }
    }
    const QStringList shown = receiver.blocks();
    FUZZ_CHECK(shown == model.blocks);
    // Hex from start to end: every byte is in the view, in order, once.
    if (size > 0 && data[0] == 0xff && !switched) {
        FUZZ_CHECK(shown.join(QString()) == QString::fromLatin1(all.toHex()));
        FUZZ_CHECK(tools.dumped() == all);
    }
    FUZZ_CHECK(tools.saved() == tools.shown());

    // A line feed finishes a cut character and the open line, so the next input starts clean.
    receiver.clickAscii();
    model.clickAscii();
    receiver.deliver("\n");
    model.read("\n");
    FUZZ_CHECK(receiver.blocks() == model.blocks);
    return 0;
}
