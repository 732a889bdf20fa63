#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include "ansiparser.h"
#include "devicecolours.h"
#include "formattable.h"
#include "highlighter.h"
#include "textchunk.h"

#include <QTextCharFormat>

#include <deque>

// What a timestamp tells: the time of day, the seconds since the port opened, or the seconds
// since the entry before.
enum class StampFormat { TimeOfDay, SinceOpen, Delta };

class LineFilter;
class QIODevice;
class QPlainTextEdit;
class QTextBlock;
class QTimer;

// Shows what the port receives, the program's messages and the echo of what it sends in a
// read-only QPlainTextEdit. Reads wait for the next frame and go into the document together;
// the view follows the end while it showed it, and paragraphs that left the screen give up
// their layouts.
class ReceiveView : public QObject
{
    Q_OBJECT

public:
    // A line still open after a text read goes on in its paragraph with the next read only
    // while it is shorter than this: a longer one is more likely noise than text.
    static constexpr int openLineLimit = 200;
    static bool continuesOpenLine(int length) { return length < openLineLimit; }
    // Enough for hours of a busy device; without a limit a flood took all the memory.
    static constexpr int defaultScrollback = 1000000;
    // The most paragraphs that go in one frame once the limit is passed, beyond those that
    // came with the frame: all of a tenth of a million at once held the window for 0.6 s,
    // and each removal may cost Qt a copy of all the text (the piece table compacts itself).
    static constexpr int dropSlice = 5000;

    // What a paragraph holds; each paragraph of the document keeps it, with the length of its
    // timestamp, in its user state.
    enum Kind { Message = 0, Text = 1, Hex = 2, Dump = 3 };
    static int stampLength(const QTextBlock &block);
    static Kind kind(const QTextBlock &block);
    // The timestamp's length of a paragraph's user state when it is a row of a dump, else -1.
    static int dumpStampLength(int blockState);

    explicit ReceiveView(QPlainTextEdit *view, QObject *parent = nullptr);

    QPlainTextEdit *view() const { return log; }
    bool timestamps() const { return stamped; }
    StampFormat stampFormat() const { return stampStyle; }
    bool deviceColours() const { return interpret; }
    // The clock the timestamps read, in milliseconds since the epoch.
    void setClock(qint64 (*now)()) { clock = now; }
    // Bytes of a character that the last text read cut off, waiting for the rest.
    bool holdsBytes() const { return !heldBytes.isEmpty(); }
    // Something was received or appended that is not in the document yet.
    bool framePending() const;
    bool paused() const { return holding; }
    // Bytes received since the view was paused.
    qint64 heldCount() const { return heldReceived; }
    LineEnding lineEnding() const { return ending; }
    int scrollback() const { return scrollbackLimit; }
    bool hexDump() const { return dumpLayout; }
    int hexGap() const { return rowGap; }
    bool highlighting() const { return !highlighter.isEmpty(); }
    // The text of the view as toPlainText() gives it, followed by what is held or waits for
    // the next frame, as the view will show it; false when the device fails.
    bool writeText(QIODevice *device) const;

public slots:
    void setTimestamps(bool on);
    void setStampFormat(StampFormat format);
    // Timestamps since the port opened count from now.
    void markOpened();
    // In text mode, shows the colours that the device's SGR sequences set and takes every
    // other terminal control sequence out of the text.
    void setDeviceColours(bool on);
    // A paragraph of its own, behind a timestamp when they are on.
    void appendMessage(const QString &text);
    // One read in text mode: lines are split at line feeds, and a read without one leaves
    // its line open for the next read.
    void receiveText(const QByteArray &chunk);
    // The last text read before the port closes: a character cut short shows as it is.
    void finishText(const QByteArray &chunk);
    // One read in hex mode: one paragraph of lower-case digits, or rows of a dump.
    void receiveHex(const QByteArray &chunk);
    // The display mode changed: the next text read starts a paragraph of its own, and an
    // escape sequence left open by the last one is forgotten.
    void endLine();
    // Puts what waits into the document and brings the screen up to date at once.
    void showPending();
    // While paused the view does not change; what comes meanwhile waits, all of it, and
    // shows once the view goes on, a frame's worth at a time.
    void setPaused(bool on);
    void setLineEnding(LineEnding lineEnding);
    // The most paragraphs the view keeps; 0 keeps all.
    void setScrollback(int paragraphs);
    // Hex mode shows rows of 16 bytes as `hexdump -C` does; a row fills up as bytes come.
    void setHexDump(bool on);
    // After this many milliseconds without a byte, the next one starts a new row; 0: never.
    void setHexGap(int milliseconds);
    // Colours received lines in text mode by these rules; empty rules colour nothing.
    void setHighlighter(const Highlighter &rules);
    // Lines that the filter does not pass are hidden as they come; null shows all.
    void setLineFilter(LineFilter *filter);

signals:
    // Paragraphs went from the start of the document, `hidden` of them hidden.
    void paragraphsDropped(int count, int hidden);

private:
    void showText(const QByteArray &chunk, bool holdIncomplete);
    void showSegment(const QByteArray &bytes, bool holdIncomplete, bool sameRead);
    void appendParagraphs(const QStringList &pieces, bool continues, Kind kind);
    void startParagraph(Kind kind, const QString &stamp);
    void appendContent(const QString &text);
    void appendReceived(const QString &piece);
    void overwrite(QStringRef text);
    void completeParagraph();
    void reopen(qint64 from);
    void truncatePending(qint64 at);
    void setFormat(qint64 from, qint64 to, const QTextCharFormat &format);
    QTextCharFormat formatAt(qint64 at) const;
    void appendDump(const QByteArray &bytes, qint64 offset);
    qint64 pendingStart() const { return insertedChars + heldChars; }
    qint64 streamEnd() const { return pendingStart() + pendingText.size(); }
    void holdParts();
    void markFormat(const QTextCharFormat &format);
    void insertPending(int most = -1);
    int dropOldest();
    void scheduleFrame();
    void showFrame();
    void insertText(const QString &text);
    bool viewEmpty() const;
    int lastParagraphLength() const;
    QString timestamp();
    QString laterStamp();

    QPlainTextEdit *log = nullptr;
    QTimer *repaintTimer = nullptr;
    bool stamped = false;
    bool holding = false;
    qint64 heldReceived = 0;
    LineEnding ending = LineEnding::Lf;
    int scrollbackLimit = defaultScrollback;
    bool limitTold = false; // the view said that the oldest paragraphs go
    bool dropping = false;  // down to nine tenths of the limit, a slice a frame

    // Text mode: the paragraph the next read may continue, and a character cut by a read.
    bool lineOpen = false;
    int openLineLength = 0;
    QByteArray heldBytes;
    QString pendingText; // received, goes into the document at the next frame
    // What came while paused, ahead of pendingText, in parts that each end before a paragraph
    // break, so that they go into the document a frame's worth at a time.
    QStringList heldParts;
    bool followEnd = false; // the view showed the end when the text of this frame began
    // The view shows the end: it keeps showing it when the window or the text changes size.
    bool atEnd = true;
    int frameTop = 0;
    // Paragraphs, by number, that the view laid out at the last frame.
    struct BlockSpan
    {
        int first = 0;
        int last = -1;
        bool contains(int block) const { return block >= first && block <= last; }
    };
    BlockSpan shownBlocks;
    BlockSpan endBlocks;
    // Device colours: the parser, the attributes in force and their format, and where the
    // text that waits changes its format. Places count the characters that ever waited, so
    // that cutting what waits into parts moves none of them.
    bool interpret = false;
    AnsiParser parser;
    DeviceColours colours;
    QTextCharFormat textFormat;
    struct FormatRun
    {
        qint64 start;
        QTextCharFormat format;
    };
    std::deque<FormatRun> runs;
    FormatTable formatTable;
    // Where each paragraph that waits begins, and its user state; `afterBreak` is false for
    // the first paragraph of an empty view, which takes the paragraph the view has.
    struct Mark
    {
        qint64 at;
        int state;
        bool afterBreak;
    };
    std::deque<Mark> marks;
    // The paragraph that received text or a dump's row goes on in: where its text begins,
    // and how many characters back from its end a backspace put the place to write.
    struct OpenParagraph
    {
        Kind kind = Message;
        qint64 start = -1; // -1: none, or it is complete
        int back = 0;
    } open;
    // Characters at the end of the document that the text which waits replaces.
    int documentTail = 0;
    Highlighter highlighter;
    QColor highlightBackground;
    QVector<QTextCharFormat> ruleFormats; // each rule's colour on that background
    LineFilter *lineFilter = nullptr;
    // The dump: bytes received since the port opened or the view was cleared, and the row
    // that fills up, with the offset of its first byte.
    bool dumpLayout = false;
    int rowGap = 0;
    qint64 receivedBytes = 0;
    qint64 lastByteAt = -1;
    QByteArray rowBytes;
    qint64 rowOffset = 0;
    QTextCharFormat insertFormat; // of the last text inserted
    bool formatted = false;       // a format other than the plain one was used
    qint64 insertedChars = 0;
    qint64 heldChars = 0; // in heldParts

    qint64 (*clock)() = nullptr;
    StampFormat stampStyle = StampFormat::TimeOfDay;
    qint64 openedAt = 0;
    qint64 lastEntry = -1;
    qint64 stampTime = -1;
    QString stampText;
    qint64 stampSecond = -1;
    QString stampPrefix;
};
