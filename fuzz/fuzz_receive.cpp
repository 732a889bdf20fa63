// The receive path of a real main window, fed read by read through a pseudo-terminal:
// what the view shows must equal a plain model of how reads become paragraphs.
//
// Input: a sequence of operations. 0xff clicks HEX, 0xfe clicks Ascii, 0 is skipped, any
// other byte n delivers the next n bytes of the input as one read of the port.
#include "mainwindow.h"
#include "receiveview.h"

#include "fuzzapp.h"
#include "ptydevice.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <sys/ioctl.h>

namespace {

// The view as paragraphs, modelled on the rules rather than on the code: a read in text
// mode is split at line feeds; its first piece continues the last paragraph while that
// is an unfinished line short enough; a character cut by the end of a read
// waits for the next read; a zero byte shows as the symbol for null (U+2400).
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

class Receiver
{
public:
    Receiver()
    {
        FUZZ_CHECK(device.isValid());
        // A second descriptor on the program's side tells how much it has not read yet;
        // opened first, as the port locks the device against later opens.
        watch = ::open(QFile::encodeName(device.path()).constData(),
                       O_RDWR | O_NOCTTY | O_NONBLOCK);
        FUZZ_CHECK(watch >= 0);
        window.findChild<QComboBox *>(QStringLiteral("cbPort"))->setEditText(device.path());
        button("pbOpen")->click();
        if (button("cbTimestamp")->isChecked()) {
            button("cbTimestamp")->click();
        }
        log = window.findChild<QPlainTextEdit *>(QStringLiteral("log"));
        FUZZ_CHECK(log);
        view = window.findChild<ReceiveView *>();
        FUZZ_CHECK(view);
    }

    QAbstractButton *button(const char *name)
    {
        auto *found = window.findChild<QAbstractButton *>(QString::fromLatin1(name));
        FUZZ_CHECK(found);
        return found;
    }

    // Exactly one read of the port: the bytes wait in the line until all have arrived,
    // then the event loop runs until the program has taken them.
    void deliver(const QByteArray &chunk)
    {
        FUZZ_CHECK(device.write(chunk));
        QElapsedTimer timer;
        timer.start();
        while (unread() < chunk.size()) {
            FUZZ_CHECK(timer.elapsed() < 5000);
            ::usleep(20);
        }
        while (unread() > 0) {
            FUZZ_CHECK(timer.elapsed() < 5000);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

    // What the view shows once the reads taken so far are on the screen: they go into the
    // document at the next frame.
    QStringList blocks()
    {
        QElapsedTimer timer;
        timer.start();
        while (view->framePending()) {
            FUZZ_CHECK(timer.elapsed() < 5000);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QStringList shown;
        for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next()) {
            shown << b.text();
        }
        return shown;
    }

private:
    int unread() const
    {
        int count = 0;
        ::ioctl(watch, FIONREAD, &count);
        return count;
    }

    PtyDevice device;
    MainWindow window;
    QPlainTextEdit *log = nullptr;
    ReceiveView *view = nullptr;
    int watch = -1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzApplication app;
    static Receiver receiver;

    receiver.button("rbAscii")->click();
    receiver.button("pbClear")->click();
    ViewModel model;
    QByteArray all;
    bool switched = false;
    size_t pos = 0;
    while (pos < size) {
        const uint8_t op = data[pos++];
        if (op == 0xff) {
            receiver.button("rbHex")->click();
            model.clickHex();
            switched = pos > 1;
        } else if (op == 0xfe) {
            receiver.button("rbAscii")->click();
            model.clickAscii();
            switched = true;
        } else if (op != 0 && pos < size) {
            const QByteArray chunk(reinterpret_cast<const char *>(data + pos),
                                   int(qMin<size_t>(op, size - pos)));
            pos += chunk.size();
            receiver.deliver(chunk);
            model.read(chunk);
            all += chunk;
        }
    }
    const QStringList shown = receiver.blocks();
    FUZZ_CHECK(shown == model.blocks);
    // Hex from start to end: every byte is in the view, in order, once.
    if (size > 0 && data[0] == 0xff && !switched) {
        FUZZ_CHECK(shown.join(QString()) == QString::fromLatin1(all.toHex()));
    }

    // A line feed finishes a cut character and the open line, so the next input starts clean.
    receiver.button("rbAscii")->click();
    model.clickAscii();
    receiver.deliver("\n");
    model.read("\n");
    FUZZ_CHECK(receiver.blocks() == model.blocks);
    return 0;
}
