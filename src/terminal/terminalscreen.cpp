/*
 * Keeps a terminal's picture on top of libvterm. Bytes from the device go through feed() and the
 * guard into libvterm, whose callbacks mark rows dirty, move the cursor and pass lines to and from
 * the scrollback; refresh() then reads only the dirty rows into screenRows. Keys, pastes and focus
 * changes go the other way: their bytes gather in `output`, with libvterm's own replies, until
 * takeOutput() fetches them. The callbacks run inside calls into libvterm, so the row count and
 * the vectors sized by it must be right before such a call.
 */
#include "terminalscreen.h"

#include <vterm.h>

#include <algorithm>
#include <cstring>

namespace {

// libvterm's parser takes a read's whole rest on its stack (a code point per byte), so a
// large read went past the stack's end: it gets reads of this size at most.
constexpr qsizetype feedSlice = 4096;
constexpr int defaultLimit = 1000000;

// The default bits are tested first because libvterm sets them on top of an indexed or RGB type.
// Index 1 becomes 0x1000001, and an explicit black becomes 0x2000000, which stays apart from 0,
// the view's own colour.
quint32 colourOf(const VTermColor &colour)
{
    if (colour.type & VTERM_COLOR_DEFAULT_MASK) {
        return 0;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        return TerminalAttrs::Indexed | colour.indexed.idx;
    }
    return TerminalAttrs::Rgb
        | (quint32(colour.rgb.red) << 16 | quint32(colour.rgb.green) << 8 | colour.rgb.blue);
}

// The inverse of colourOf(). A 0 needs to know its side, as libvterm has one default bit for the
// foreground and another for the background; the bit goes in last, since vterm_color_rgb() sets
// the type anew.
VTermColor vtermColour(quint32 colour, bool foreground)
{
    VTermColor out;
    if (colour & TerminalAttrs::Indexed) {
        vterm_color_indexed(&out, quint8(colour));
    } else {
        vterm_color_rgb(&out, quint8(colour >> 16), quint8(colour >> 8), quint8(colour));
        if (!(colour & TerminalAttrs::Rgb)) {
            out.type |= foreground ? VTERM_COLOR_DEFAULT_FG : VTERM_COLOR_DEFAULT_BG;
        }
    }
    return out;
}

TerminalAttrs attrsOf(const VTermScreenCell &cell)
{
    TerminalAttrs attrs;
    attrs.foreground = colourOf(cell.fg);
    attrs.background = colourOf(cell.bg);
    attrs.flags = (cell.attrs.bold ? TerminalAttrs::Bold : 0)
        | (cell.attrs.underline ? TerminalAttrs::Underline : 0)
        | (cell.attrs.italic ? TerminalAttrs::Italic : 0)
        | (cell.attrs.blink ? TerminalAttrs::Blink : 0)
        | (cell.attrs.reverse ? TerminalAttrs::Reverse : 0)
        | (cell.attrs.strike ? TerminalAttrs::Strike : 0);
    return attrs;
}

bool isContinuation(const VTermScreenCell &cell)
{
    return cell.chars[0] == uint32_t(-1);
}

// A space with a background colour, an underline or reverse video is visible, so it is not blank
// and survives the trimming in lineOf().
bool isBlank(const VTermScreenCell &cell)
{
    return (cell.chars[0] == 0 || cell.chars[0] == ' ') && cell.width == 1
        && (cell.fg.type & VTERM_COLOR_DEFAULT_MASK) && (cell.bg.type & VTERM_COLOR_DEFAULT_MASK)
        && !cell.attrs.bold && !cell.attrs.underline && !cell.attrs.italic && !cell.attrs.blink
        && !cell.attrs.reverse && !cell.attrs.strike;
}

// Bytes for bytes: colours that compare unequal may still look the same, which only costs a
// run more.
bool sameLook(const VTermScreenCell &a, const VTermScreenCell &b)
{
    return std::memcmp(&a.attrs, &b.attrs, sizeof a.attrs) == 0
        && std::memcmp(&a.fg, &b.fg, sizeof a.fg) == 0 && std::memcmp(&a.bg, &b.bg, sizeof a.bg) == 0;
}

// Every line that scrolls off goes through here: the characters are written in place, and
// the look is worked out only where it changes.
TerminalLine lineOf(const VTermScreenCell *cells, int count)
{
    TerminalLine line;
    while (count > 0 && isBlank(cells[count - 1])) {
        --count;
    }
    if (count == 0) {
        return line;
    }
    // Room for the worst case, two UTF-16 units for each character a cell can hold; `count` must
    // not exceed maxColumns.
    ushort out[TerminalScreen::maxColumns * 2 * VTERM_MAX_CHARS_PER_CELL]; // left unset
    static thread_local std::vector<TerminalLine::Run> runs;
    runs.clear();
    int units = 0;
    bool plain = true;
    const VTermScreenCell *lookOf = nullptr; // the cell whose look the last run has
    for (int column = 0; column < count; ++column) {
        const VTermScreenCell &cell = cells[column];
        if (isContinuation(cell)) {
            continue; // the right half of a wide character
        }
        const int unit = units;
        const uint32_t first = cell.chars[0];
        // The quick path takes one column with one character that is surely a single UTF-16 unit.
        // From 0xd800 up a code point may be a surrogate or need two units, so it goes the slower
        // way, and U+E000, say, is found simple only afterwards.
        bool simple = cell.width == 1 && (first == 0 || (cell.chars[1] == 0 && first < 0xd800));
        if (simple) {
            out[units++] = ushort(first == 0 ? ' ' : first);
        } else if (first == 0) {
            out[units++] = ' ';
        } else {
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
                uint32_t c = cell.chars[i];
                if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
                    c = 0xfffd; // the device may send any code point up to 2^31
                }
                if (QChar::requiresSurrogates(c)) {
                    out[units++] = QChar::highSurrogate(c);
                    out[units++] = QChar::lowSurrogate(c);
                } else {
                    out[units++] = ushort(c);
                }
            }
            simple = cell.width == 1 && units - unit == 1;
        }
        const bool single = !simple;
        // A stretch grows only from simple cell to simple cell, so inside it one column is one
        // unit of text. Plain a, b, a wide character of one unit and c give runs at columns 0, 2
        // and 4, with units 0, 2 and 3.
        if (lookOf && !single && !runs.back().single && sameLook(*lookOf, cell)) {
            continue;
        }
        runs.emplace_back();
        TerminalLine::Run &run = runs.back();
        run.column = quint16(column);
        run.unit = quint16(unit);
        run.single = single;
        run.width = quint8(qBound(1, int(cell.width), 2));
        run.attrs = attrsOf(cell);
        plain = plain && !single && run.attrs.isPlain();
        lookOf = &cell;
    }
    line.text = QString(reinterpret_cast<const QChar *>(out), units);
    // Without runs, span() takes the text as one plain stretch from column 0, which is right only
    // if no cell was single and none had a look of its own.
    if (!plain) {
        line.runs.resize(int(runs.size()));
        std::copy(runs.cbegin(), runs.cend(), line.runs.begin());
    }
    return line;
}

} // namespace

// libvterm calls back through plain functions; these hand over to the screen.
struct TerminalCallbacks
{
    // `user` is the `this` that the constructor registered, so the screen must stay at its address
    // while libvterm uses it.
    static TerminalScreen *self(void *user) { return static_cast<TerminalScreen *>(user); }

    static int damage(VTermRect rect, void *user)
    {
        self(user)->markRows(rect.start_row, rect.end_row);
        return 1;
    }
    // Both rows are marked: the one the cursor leaves must lose it, and the one it enters must
    // show it.
    static int moveCursor(VTermPos pos, VTermPos old, int, void *user)
    {
        TerminalScreen *screen = self(user);
        screen->markRows(old.row, old.row + 1);
        screen->markRows(pos.row, pos.row + 1);
        screen->cursor.row = pos.row;
        screen->cursor.column = pos.col;
        return 1;
    }
    static int setProperty(VTermProp prop, VTermValue *value, void *user)
    {
        TerminalScreen *screen = self(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            screen->showCursor = value->boolean;
            screen->markRows(screen->cursor.row, screen->cursor.row + 1);
            break;
        case VTERM_PROP_ALTSCREEN:
            screen->altScreen = value->boolean;
            break;
        case VTERM_PROP_REVERSE:
            screen->reverse = value->boolean;
            screen->markRows(0, screen->rowCount);
            break;
        default:
            break;
        }
        // libvterm keeps a new property value only when the callback returns nonzero, so
        // properties ignored here are accepted too.
        return 1;
    }
    static int bell(void *user)
    {
        self(user)->bell = true;
        return 1;
    }
    static int pushLine(int columns, const VTermScreenCell *cells, void *user)
    {
        self(user)->pushLine(columns, cells);
        return 1;
    }
    static int popLine(int columns, VTermScreenCell *cells, void *user)
    {
        return self(user)->popLine(columns, cells) ? 1 : 0;
    }
    static void output(const char *bytes, size_t size, void *user)
    {
        self(user)->output.append(bytes, int(size));
    }
};

namespace {

// The initialisers go by position and must follow the member order of VTermScreenCallbacks.
// libvterm keeps the pointer, so the table has to outlive the screens.
const VTermScreenCallbacks screenCallbacks = {
    &TerminalCallbacks::damage,
    nullptr, // moverect: damage of the rows moved is enough
    &TerminalCallbacks::moveCursor,
    &TerminalCallbacks::setProperty,
    &TerminalCallbacks::bell,
    nullptr, // resize
    &TerminalCallbacks::pushLine,
    &TerminalCallbacks::popLine,
};

} // namespace

// Two columns at least leave room for a wide character. The row vectors have their size before
// libvterm starts, because the reset below already calls back into markRows(), which writes to
// `dirty`.
TerminalScreen::TerminalScreen(int rows, int columns)
    : rowCount(qBound(1, rows, maxRows))
    , columnCount(qBound(2, columns, maxColumns))
    , screenRows(size_t(rowCount))
    , dirty(size_t(rowCount), 1)
    , limit(defaultLimit)
{
    vt = vterm_new(rowCount, columnCount);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, &TerminalCallbacks::output, this);
    state = vterm_obtain_state(vt);
    screen = vterm_obtain_screen(vt);
    vterm_screen_set_callbacks(screen, &screenCallbacks, this);
    vterm_screen_enable_altscreen(screen, 1);
    // Damage is told once a read, not once a character: a line of text is one change.
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
    // The callbacks are in place by now, so what the reset reports, such as the cursor's position,
    // reaches this object.
    vterm_screen_reset(screen, 1);
    vterm_screen_flush_damage(screen);
}

TerminalScreen::~TerminalScreen()
{
    vterm_free(vt);
}

void TerminalScreen::feed(const char *data, qsizetype size)
{
    feeding = true;
    guard.filter(data, size, [this](const char *part, qsizetype length) {
        writeGuarded(part, length);
    });
    // Merged damage is held back until this flush, so it must come before `feeding` goes down, or
    // markRows() would not count the change as the device's.
    vterm_screen_flush_damage(screen);
    feeding = false;
}

// 10000 bytes go in as 4096, 4096 and 1808. A cut may fall inside a character or an escape
// sequence, since libvterm keeps its parsing state between writes.
void TerminalScreen::writeGuarded(const char *data, qsizetype size)
{
    for (qsizetype at = 0; at < size; at += feedSlice) {
        vterm_input_write(vt, data + at, size_t(qMin(feedSlice, size - at)));
    }
}

QByteArray TerminalScreen::takeOutput()
{
    QByteArray out;
    out.swap(output);
    return out;
}

void TerminalScreen::resize(int rows, int columns)
{
    rows = qBound(1, rows, maxRows);
    columns = qBound(2, columns, maxColumns);
    if (rows == rowCount && columns == columnCount) {
        return;
    }
    // All of this comes before vterm_set_size(), which calls back while it works: markRows() clips
    // to rowCount and writes to `dirty`. With the old sizes, rows that are new would go unmarked.
    rowCount = rows;
    columnCount = columns;
    screenRows.resize(size_t(rows));
    dirty.assign(size_t(rows), 1);
    anyDirty = true;
    vterm_set_size(vt, rows, columns);
    vterm_screen_flush_damage(screen);
    markRows(0, rows);
}

// Marks rows [from, to), clipped to the screen: with 24 rows, (23, 25) marks row 23 only. A range
// left empty raises no flag. Only changes made during feed() set fedChange.
void TerminalScreen::markRows(int from, int to)
{
    from = qMax(0, from);
    to = qMin(rowCount, to);
    for (int row = from; row < to; ++row) {
        dirty[size_t(row)] = 1;
    }
    if (from < to) {
        anyDirty = true;
        fedChange = fedChange || feeding;
    }
}

// Reads the dirty rows again and returns whether there were any. Entries of `changed` are set but
// not cleared here, so it gathers changes over several calls until the caller clears it. A vector
// of the wrong size gets all rows set, even when nothing is dirty and the result is false.
bool TerminalScreen::refresh(std::vector<char> *changed)
{
    if (changed && changed->size() != size_t(rowCount)) {
        changed->assign(size_t(rowCount), 1);
    }
    if (!anyDirty) {
        return false;
    }
    for (int row = 0; row < rowCount; ++row) {
        if (!dirty[size_t(row)]) {
            continue;
        }
        screenRows[size_t(row)] = readRow(row);
        dirty[size_t(row)] = 0;
        if (changed) {
            (*changed)[size_t(row)] = 1;
        }
    }
    anyDirty = false;
    return true;
}

// Asks libvterm and not screenRows, so the row is current even before refresh().
TerminalLine TerminalScreen::readRow(int index) const
{
    VTermScreenCell cells[maxColumns];
    for (int column = 0; column < columnCount; ++column) {
        VTermScreenCell &cell = cells[column];
        if (!vterm_screen_get_cell(screen, VTermPos{index, column}, &cell)) {
            // The width has to be 1, as lineOf() would give a cell of width 0 a run of its own.
            cell = VTermScreenCell();
            cell.width = 1;
        }
    }
    return lineOf(cells, columnCount);
}

// lineOf() keeps spaces at the end that have a look, such as a coloured background; as text they
// are cut too.
QString TerminalScreen::rowText(int index) const
{
    const TerminalLine line = readRow(index);
    QString text = line.textOf(0, line.columns());
    int end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' ')) {
        --end;
    }
    text.truncate(end);
    return text;
}

// Zero means no limit, and a negative number counts as zero. An index into the scrollback plus
// droppedLines names the same line before and after a drop.
void TerminalScreen::setScrollbackLimit(int lines)
{
    limit = qMax(0, lines);
    while (limit > 0 && int(scrollback.size()) > limit) {
        scrollback.pop_front();
        ++droppedLines;
    }
}

void TerminalScreen::pushLine(int columns, const void *cells)
{
    // One line comes in, so dropping one is enough: with a limit of 3, the fourth line pushes the
    // oldest out.
    scrollback.push_back(lineOf(static_cast<const VTermScreenCell *>(cells), columns));
    if (limit > 0 && int(scrollback.size()) > limit) {
        scrollback.pop_front();
        ++droppedLines;
    }
}

// The screen grew taller: its top row comes back from the scrollback.
bool TerminalScreen::popLine(int columns, void *cellsOut)
{
    if (scrollback.empty()) {
        return false;
    }
    auto *cells = static_cast<VTermScreenCell *>(cellsOut);
    const TerminalLine line = std::move(scrollback.back());
    scrollback.pop_back();
    // The stored line may be shorter than the row, since its blank end was left out, so the whole
    // row starts as empty cells in default colours.
    for (int column = 0; column < columns; ++column) {
        VTermScreenCell &cell = cells[column];
        cell = VTermScreenCell();
        cell.width = 1;
        cell.fg = vtermColour(0, true);
        cell.bg = vtermColour(0, false);
    }
    for (int i = 0, count = line.spanCount(); i < count; ++i) {
        const TerminalLine::Span span = line.span(i);
        const TerminalAttrs &a = span.attrs;
        const QString text = line.text.mid(span.unit, span.units);
        const QVector<uint> codePoints = text.toUcs4();
        for (int c = 0; c < span.columns; ++c) {
            const int column = span.column + c;
            // The line may come from a wider screen. What no longer fits is lost, as the line has
            // already left the scrollback.
            if (column >= columns) {
                break;
            }
            VTermScreenCell &cell = cells[column];
            cell.fg = vtermColour(a.foreground, true);
            cell.bg = vtermColour(a.background, false);
            cell.attrs.bold = (a.flags & TerminalAttrs::Bold) != 0;
            cell.attrs.underline = (a.flags & TerminalAttrs::Underline) != 0;
            cell.attrs.italic = (a.flags & TerminalAttrs::Italic) != 0;
            cell.attrs.blink = (a.flags & TerminalAttrs::Blink) != 0;
            cell.attrs.reverse = (a.flags & TerminalAttrs::Reverse) != 0;
            cell.attrs.strike = (a.flags & TerminalAttrs::Strike) != 0;
            if (span.single) {
                if (c == 0) {
                    for (int k = 0; k < codePoints.size() && k < VTERM_MAX_CHARS_PER_CELL; ++k) {
                        cell.chars[k] = codePoints.at(k);
                    }
                    // libvterm writes the right half of a wide cell: it must be there.
                    cell.width = span.columns == 2 && column + 1 < columns ? 2 : 1;
                } else {
                    // This marks the right half of a wide character, which lineOf() skips when it
                    // reads the row again.
                    cell.chars[0] = uint32_t(-1);
                }
            } else if (c < codePoints.size()) {
                // In a stretch that is not single, each column is one UTF-16 unit and no
                // surrogate, so the column's offset also indexes the code points.
                cell.chars[0] = codePoints.at(c);
            }
        }
    }
    return true;
}

bool TerminalScreen::takeBell()
{
    const bool rang = bell;
    bell = false;
    return rang;
}

// Tells whether feed() marked a row since the last call, and starts afresh; a resize outside
// feed() does not count.
bool TerminalScreen::takeFedChange()
{
    const bool changed = fedChange;
    fedChange = false;
    return changed;
}

// Appends the bytes for a key to `output` and returns whether the key was one to send. The order
// decides: cursor, function and keypad keys go to libvterm, which knows the modes the device has
// set, then come the fixed keys, the Ctrl codes and last the text of the key.
bool TerminalScreen::key(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    int mod = VTERM_MOD_NONE;
    mod |= shift ? VTERM_MOD_SHIFT : 0;
    mod |= alt ? VTERM_MOD_ALT : 0;
    mod |= control ? VTERM_MOD_CTRL : 0;
    // Alt goes out as an ESC in front of the bytes made here; the special keys hand it to libvterm
    // as a modifier instead.
    const QByteArray escape = alt ? QByteArrayLiteral("\x1b") : QByteArray();

    VTermKey special = VTERM_KEY_NONE;
    switch (key) {
    case Qt::Key_Up: special = VTERM_KEY_UP; break;
    case Qt::Key_Down: special = VTERM_KEY_DOWN; break;
    case Qt::Key_Left: special = VTERM_KEY_LEFT; break;
    case Qt::Key_Right: special = VTERM_KEY_RIGHT; break;
    case Qt::Key_Home: special = VTERM_KEY_HOME; break;
    case Qt::Key_End: special = VTERM_KEY_END; break;
    case Qt::Key_PageUp: special = VTERM_KEY_PAGEUP; break;
    case Qt::Key_PageDown: special = VTERM_KEY_PAGEDOWN; break;
    case Qt::Key_Insert: special = VTERM_KEY_INS; break;
    case Qt::Key_Delete: special = VTERM_KEY_DEL; break;
    default: break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        special = VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
    }
    // Qt gives a keypad digit the same code as the one in the main row, and only this modifier
    // tells them apart.
    if (modifiers & Qt::KeypadModifier) {
        static const struct
        {
            int qt;
            VTermKey vterm;
        } keypad[] = {
            {Qt::Key_0, VTERM_KEY_KP_0}, {Qt::Key_1, VTERM_KEY_KP_1},
            {Qt::Key_2, VTERM_KEY_KP_2}, {Qt::Key_3, VTERM_KEY_KP_3},
            {Qt::Key_4, VTERM_KEY_KP_4}, {Qt::Key_5, VTERM_KEY_KP_5},
            {Qt::Key_6, VTERM_KEY_KP_6}, {Qt::Key_7, VTERM_KEY_KP_7},
            {Qt::Key_8, VTERM_KEY_KP_8}, {Qt::Key_9, VTERM_KEY_KP_9},
            {Qt::Key_Asterisk, VTERM_KEY_KP_MULT}, {Qt::Key_Plus, VTERM_KEY_KP_PLUS},
            {Qt::Key_Comma, VTERM_KEY_KP_COMMA}, {Qt::Key_Minus, VTERM_KEY_KP_MINUS},
            {Qt::Key_Period, VTERM_KEY_KP_PERIOD}, {Qt::Key_Slash, VTERM_KEY_KP_DIVIDE},
            {Qt::Key_Equal, VTERM_KEY_KP_EQUAL},
        };
        for (const auto &entry : keypad) {
            // With Ctrl or Alt, the key is treated further down like its twin in the main row:
            // Ctrl with keypad 3 sends 0x1b.
            if (entry.qt == key && !control && !alt) {
                special = entry.vterm;
            }
        }
    }
    if (special != VTERM_KEY_NONE) {
        vterm_keyboard_key(vt, special, VTermModifier(mod));
        return true;
    }

    // These xterm sends as a VT220 did, whatever the modifiers; libvterm would send some of
    // them as CSI u sequences that few devices know.
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        output += escape;
        // Measured after the ESC, so the truncation below takes back only what libvterm wrote for
        // the keypad key, and Alt's prefix stays.
        const int before = output.size();
        if (key == Qt::Key_Enter && (modifiers & Qt::KeypadModifier)) {
            vterm_keyboard_key(vt, VTERM_KEY_KP_ENTER, VTERM_MOD_NONE); // ESC O M when asked
        }
        if (output.size() == before || output.endsWith('\n')) {
            // libvterm's keypad Enter is a line feed where xterm's is Enter's CR
            output.truncate(before);
            vterm_keyboard_key(vt, VTERM_KEY_ENTER, VTERM_MOD_NONE); // CR, or CR LF in LNM
        }
        return true;
    }
    case Qt::Key_Tab:
        output += escape + (shift ? QByteArrayLiteral("\x1b[Z") : QByteArrayLiteral("\t"));
        return true;
    case Qt::Key_Backtab:
        output += escape + QByteArrayLiteral("\x1b[Z");
        return true;
    case Qt::Key_Backspace:
        output += escape + (control ? QByteArrayLiteral("\x08") : QByteArrayLiteral("\x7f"));
        return true;
    case Qt::Key_Escape:
        output += escape + QByteArrayLiteral("\x1b");
        return true;
    default:
        break;
    }

    if (control) {
        char byte = -1;
        // Ctrl with a letter is the letter's place in the alphabet: C is two after A, so Ctrl+C
        // sends 0x03.
        if (key >= Qt::Key_A && key <= Qt::Key_Z) {
            byte = char(key - Qt::Key_A + 1);
        } else {
            // The digits 2 to 8 reach the codes that are no letters: Ctrl+3 sends 0x1b, as Ctrl+[
            // does.
            switch (key) {
            case Qt::Key_At: case Qt::Key_Space: case Qt::Key_2: byte = 0x00; break;
            case Qt::Key_BracketLeft: case Qt::Key_3: byte = 0x1b; break;
            case Qt::Key_Backslash: case Qt::Key_4: byte = 0x1c; break;
            case Qt::Key_BracketRight: case Qt::Key_5: byte = 0x1d; break;
            case Qt::Key_AsciiCircum: case Qt::Key_AsciiTilde: case Qt::Key_6: byte = 0x1e; break;
            case Qt::Key_Underscore: case Qt::Key_Slash: case Qt::Key_7: byte = 0x1f; break;
            case Qt::Key_Question: case Qt::Key_8: byte = 0x7f; break;
            default: break;
            }
        }
        if (byte >= 0) {
            output += escape;
            output += byte;
            return true;
        }
    }
    // Printable text: what the keyboard layout made of the key.
    if (text.isEmpty() || std::any_of(text.cbegin(), text.cend(), [](QChar c) {
            return c.unicode() < 0x20 || c.unicode() == 0x7f;
        })) {
        // A modifier pressed alone has no text, and a control character here belongs to a key that
        // no branch above took. Nothing has been appended on this path.
        return false;
    }
    output += escape + text.toUtf8();
    return true;
}

// Runs key() and cuts off what it appended, so the two cannot disagree about a key. This relies on
// key() leaving the bytes already waiting in `output` as they are.
bool TerminalScreen::isKey(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    const int before = output.size();
    const bool sends = this->key(key, modifiers, text);
    output.truncate(before);
    return sends;
}

// Unlike in paste(), line ends go out unchanged and no paste marks are put around the text.
void TerminalScreen::type(const QString &text)
{
    output += text.toUtf8();
}

// A pasted line ends in CR, as if Enter were typed; inside a bracketed paste, the bytes that
// end it cannot come from the text, or a paste could type commands of its own.
void TerminalScreen::paste(const QString &text)
{
    QString lines = text;
    // CR LF has to go first: replacing the LF alone would leave two CRs, one Enter too many. With
    // this order a, CR LF, b, LF, c becomes a, CR, b, CR, c.
    lines.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    lines.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    const int before = output.size();
    vterm_keyboard_start_paste(vt);
    // libvterm writes the opening mark only when the device has asked for bracketed paste, so
    // growth of `output` reveals the mode.
    const bool bracketed = output.size() > before;
    if (bracketed) {
        lines.remove(QLatin1String("\x1b[201~"));
    }
    output += lines.toUtf8();
    vterm_keyboard_end_paste(vt);
}

// libvterm writes a report to `output` only when the device has asked for focus events; otherwise
// nothing is sent.
void TerminalScreen::focusChanged(bool in)
{
    if (in) {
        vterm_state_focus_in(state);
    } else {
        vterm_state_focus_out(state);
    }
}
