#pragma once

#include "inputguard.h"
#include "terminalline.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

// The screen of a VT100/xterm terminal, kept by libvterm: what the device sends goes in by
// feed(), what the terminal sends back (answers to the device's questions, keys, pastes)
// collects for takeOutput(). Rows that scroll off the top go to a bounded scrollback. Rows are
// read from libvterm only when they changed, by refresh().
class TerminalScreen
{
public:
    // The screen stays within these, however large the widget or small its font.
    static constexpr int maxRows = 500;
    static constexpr int maxColumns = 1000;

    TerminalScreen(int rows = 24, int columns = 80);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen &) = delete;
    TerminalScreen &operator=(const TerminalScreen &) = delete;

    void feed(const char *data, qsizetype size);
    void feed(const QByteArray &data) { feed(data.constData(), data.size()); }
    QByteArray takeOutput();

    int rows() const { return rowCount; }
    int columns() const { return columnCount; }
    void resize(int rows, int columns);

    // The bytes that xterm sends for this key go to the output; false when the key means
    // nothing to a terminal.
    bool key(int key, Qt::KeyboardModifiers modifiers, const QString &text);
    // Whether key() would send anything, sending nothing.
    bool isKey(int key, Qt::KeyboardModifiers modifiers, const QString &text);
    // Text typed through an input method, or pasted: bracketed when the device asked.
    void type(const QString &text);
    void paste(const QString &text);
    void focusChanged(bool in);

    // Reads the rows that changed since the last call; true when any did. Marks them in
    // `changed` (one entry per row), leaving the marks of earlier calls.
    bool refresh(std::vector<char> *changed = nullptr);
    const TerminalLine &row(int index) const { return screenRows.at(size_t(index)); }
    // A row as libvterm has it now, refreshed or not: its text, trailing blanks cut off.
    QString rowText(int index) const;

    int scrollbackSize() const { return int(scrollback.size()); }
    // Oldest first.
    const TerminalLine &scrollbackLine(int index) const { return scrollback.at(size_t(index)); }
    int scrollbackLimit() const { return limit; }
    // The most lines kept; 0 keeps all.
    void setScrollbackLimit(int lines);
    // Lines that left the scrollback for good, so that a line keeps its number: line n of
    // all there is (scrollback, then screen) is number dropped() + n.
    qint64 dropped() const { return droppedLines; }

    // libvterm tells of moves in the middle of a resize too: these stay on the screen.
    int cursorRow() const { return qBound(0, cursor.row, rowCount - 1); }
    int cursorColumn() const { return qBound(0, cursor.column, columnCount - 1); }
    bool cursorVisible() const { return showCursor; }
    bool alternateScreen() const { return altScreen; }
    // The device turned the whole screen to reverse video.
    bool reverseVideo() const { return reverse; }
    // A bell rang since the last call.
    bool takeBell();
    // Whether anything fed since the last call changed what the screen shows.
    bool takeFedChange();

private:
    TerminalLine readRow(int index) const;
    void markRows(int from, int to);
    void pushLine(int columns, const void *cells);
    bool popLine(int columns, void *cells);
    void writeGuarded(const char *data, qsizetype size);
    void flushOutput();
    friend struct TerminalCallbacks;

    VTerm *vt = nullptr;
    VTermScreen *screen = nullptr;
    VTermState *state = nullptr;
    InputGuard guard;
    int rowCount = 0;
    int columnCount = 0;
    QByteArray output;
    std::vector<TerminalLine> screenRows;
    std::vector<char> dirty;
    bool anyDirty = true;
    bool fedChange = false;
    bool feeding = false;
    std::deque<TerminalLine> scrollback;
    int limit = 0;
    qint64 droppedLines = 0;
    struct
    {
        int row = 0;
        int column = 0;
    } cursor;
    bool showCursor = true;
    bool altScreen = false;
    bool reverse = false;
    bool bell = false;
};
