#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include "ansiparser.h"
#include "devicecolours.h"
#include "textchunk.h"

#include <QTextCharFormat>

#include <deque>

// What a timestamp tells: the time of day, the seconds since the port opened, or the seconds
// since the entry before.
enum class StampFormat { TimeOfDay, SinceOpen, Delta };

class QIODevice;
class QPlainTextEdit;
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
    // One read in hex mode: one paragraph of lower-case digits.
    void receiveHex(const QByteArray &chunk);
    // The next text read starts a paragraph of its own.
    void endLine();
    // Puts what waits into the document and brings the screen up to date at once.
    void showPending();
    // While paused the view does not change; what comes meanwhile waits, all of it, and
    // shows once the view goes on, a frame's worth at a time.
    void setPaused(bool on);
    void setLineEnding(LineEnding lineEnding);
    // The most paragraphs the view keeps; 0 keeps all.
    void setScrollback(int paragraphs);

private:
    void showText(const QByteArray &chunk, bool holdIncomplete);
    void showSegment(const QByteArray &bytes, bool holdIncomplete, bool sameRead);
    void appendParagraphs(const QStringList &pieces, bool continues, bool received = false);
    void markFormat(const QTextCharFormat &format);
    void insertPending(int most = -1);
    int dropOldest();
    void scheduleFrame();
    void showFrame();
    void insertText(const QString &text);
    bool viewEmpty() const;
    int lastParagraphLength() const;
    QString timestamp();

    QPlainTextEdit *log = nullptr;
    QTimer *repaintTimer = nullptr;
    bool stamped = false;
    bool holding = false;
    qint64 heldReceived = 0;
    LineEnding ending = LineEnding::Lf;
    int scrollbackLimit = defaultScrollback;
    bool limitTold = false; // the view said that the oldest paragraphs go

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
