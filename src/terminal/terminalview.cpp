/*
 * Shows a TerminalScreen on a grid of equal cells and turns keys, mouse and clipboard into bytes
 * for the device. Fed bytes change the screen at once, but drawing waits for the frame timer,
 * which asks for a repaint of the rows marked as changed; paintEvent() then draws lines from the
 * scrollback or the screen. A call that may make the screen queue bytes is followed by
 * sendOutput(), which emits them. Selections hold line numbers that count dropped lines too, so
 * they stay on their text as it scrolls. scrolledBack, the number of lines the view stands above
 * the live screen, ties scroll bar, painting and mouse together.
 */
#include "terminalview.h"

#include "devicecolours.h"
#include "terminalscreen.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

constexpr int frameInterval = 16; // ms: 60 frames a second at most
constexpr int flashTime = 120;    // ms the screen shows inverted for a bell

// Decides where a double click ends a word: "~/log_2.txt" is taken whole, while "host:22" stops at
// the colon.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-')
        || c == QLatin1Char('.') || c == QLatin1Char('/') || c == QLatin1Char('~');
}

} // namespace

TerminalView::TerminalView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , screen(new TerminalScreen)
    , frameTimer(new QTimer(this))
    , flashTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("terminalView"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt no longer clears the viewport before a paint, so paintEvent() has to fill the whole area
    // itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    // A bar that came and went would change the viewport's width, and with it the number of
    // columns the device is given.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundRole(QPalette::Base);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    // A device that writes flat out changes the screen far more often than anyone can see:
    // what it changed is drawn at the next frame.
    frameTimer->setSingleShot(true);
    frameTimer->setTimerType(Qt::PreciseTimer);
    connect(frameTimer, &QTimer::timeout, this, &TerminalView::showFrame);
    flashTimer->setSingleShot(true);
    flashTimer->setInterval(flashTime);
    connect(flashTimer, &QTimer::timeout, this, [this] {
        flashing = false;
        viewport()->update();
    });

    copyItem = new QAction(tr("Copy"), this);
    copyItem->setObjectName(QStringLiteral("actionTerminalCopy"));
    copyItem->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_C));
    copyItem->setShortcutContext(Qt::WidgetShortcut);
    copyItem->setToolTip(tr("Copy the selected text of the terminal"));
    copyItem->setEnabled(false);
    connect(copyItem, &QAction::triggered, this, &TerminalView::copy);
    connect(this, &TerminalView::selectionChanged, copyItem,
            [this] { copyItem->setEnabled(hasSelection()); });
    pasteItem = new QAction(tr("Paste"), this);
    pasteItem->setObjectName(QStringLiteral("actionTerminalPaste"));
    pasteItem->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_V));
    pasteItem->setShortcutContext(Qt::WidgetShortcut);
    pasteItem->setToolTip(tr("Send the text of the clipboard to the device, as if typed"));
    connect(pasteItem, &QAction::triggered, this, &TerminalView::paste);

    // updateMetrics() ends in scheduleFrame(), which reads this clock, so the clock is started
    // before the call.
    sinceFrame.start();
    updateMetrics();
}

TerminalView::~TerminalView() = default;

int TerminalView::rows() const
{
    return screen->rows();
}

int TerminalView::columns() const
{
    return screen->columns();
}

// The reverse of fitScreen(): the widget size that leaves room for the grid beside the frame and
// the scroll bar. With cells of 8 by 16, a frame of 1 and a bar 16 wide, 80 by 24 gives 640 + 2 +
// 16 = 658 by 384 + 2 = 386.
QSize TerminalView::sizeFor(int columns, int rows) const
{
    const int frame = 2 * frameWidth();
    return QSize(columns * cellWidth + frame + verticalScrollBar()->sizeHint().width(),
                 rows * cellHeight + frame);
}

int TerminalView::scrollbackLimit() const
{
    return screen->scrollbackLimit();
}

void TerminalView::feed(const QByteArray &data)
{
    screen->feed(data);
    sendOutput(); // answers to the device's questions
    // Input that changes nothing shown, such as a mere question from the device, leaves a user who
    // is reading the scrollback where they are.
    if (screen->takeFedChange()) {
        scrolledBack = 0; // new output brings the view back to it
    }
    if (screen->takeBell()) {
        ringBell();
    }
    scheduleFrame();
}

void TerminalView::setScrollbackLimit(int lines)
{
    screen->setScrollbackLimit(lines);
    // A lower limit can drop lines the view stood on: 500 lines back with 200 left becomes 200
    // back, the oldest line at the top.
    scrolledBack = qMin(scrolledBack, screen->scrollbackSize());
    updateScrollBar();
    viewport()->update();
}

// Starts over with a fresh screen of the same size and scrollback limit. Its count of dropped
// lines begins again at 0, so a selection made with the old numbers would point at other text and
// has to go.
void TerminalView::reset()
{
    const int rows = screen->rows();
    const int columns = screen->columns();
    const int limit = screen->scrollbackLimit();
    screen.reset(new TerminalScreen(rows, columns));
    screen->setScrollbackLimit(limit);
    scrolledBack = 0;
    clearSelection();
    updateScrollBar();
    viewport()->update();
}

void TerminalView::sendOutput()
{
    const QByteArray out = screen->takeOutput();
    if (!out.isEmpty()) {
        emit sendRequested(out);
    }
}

// Starts the timer for what is left of the current frame: 5 ms after the last one it waits 11 ms,
// after 40 ms it waits 0 and fires on the next pass of the event loop. A running timer is left
// alone, since restarting it would let steady output put the frame off again and again.
void TerminalView::scheduleFrame()
{
    if (frameTimer->isActive()) {
        return;
    }
    frameTimer->start(int(qBound(qint64(0), frameInterval - sinceFrame.elapsed(),
                                 qint64(frameInterval))));
}

// What the screen shows now, for a frame or for the selection's text.
void TerminalView::syncRows() const
{
    // refresh() adds marks and showFrame() clears them, so reading rows for a paint or a selection
    // in between loses no row for the next frame.
    screen->refresh(&changedRows);
}

void TerminalView::showFrame()
{
    sinceFrame.restart();
    syncRows();
    if (std::find(changedRows.begin(), changedRows.end(), 1) == changedRows.end()) {
        return;
    }
    // A selection on rows that changed no longer shows what was selected.
    if (hasSelection()) {
        const qint64 top = screen->dropped() + screen->scrollbackSize();
        const Place from = qMin(anchor, cursorEnd);
        const Place to = qMax(anchor, cursorEnd);
        for (int row = 0; row < screen->rows(); ++row) {
            if (changedRows[size_t(row)] && top + row >= from.line && top + row <= to.line) {
                clearSelection();
                break;
            }
        }
    }
    updateScrollBar();
    // The marks count from the top of the live screen, which now stands scrolledBack rows lower in
    // the view, so the rectangles worked out below would miss; everything is repainted.
    if (scrolledBack > 0) {
        std::fill(changedRows.begin(), changedRows.end(), 0);
        viewport()->update();
        return;
    }
    // Each marked row adds a strip of the viewport's full width: with cells 16 high, row 3 covers
    // y 48 to 63.
    QRegion region;
    for (int row = 0; row < screen->rows(); ++row) {
        if (changedRows[size_t(row)]) {
            region += QRect(0, row * cellHeight, viewport()->width(), cellHeight);
        }
    }
    std::fill(changedRows.begin(), changedRows.end(), 0);
    viewport()->update(region);
}

void TerminalView::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    // setValue() would otherwise come back through scrollContentsBy(). With the signals blocked
    // nothing repaints the viewport either, so that is left to the callers.
    const QSignalBlocker block(bar);
    bar->setRange(0, screen->scrollbackSize());
    bar->setPageStep(screen->rows());
    bar->setSingleStep(1);
    // 0 is the oldest line and the maximum is the live screen: with 200 lines of scrollback and
    // the view 30 back, the bar stands at 170.
    bar->setValue(screen->scrollbackSize() - scrolledBack);
}

// Takes the position from the bar rather than from the deltas, undoing the sum in
// updateScrollBar(): 170 of 200 is 30 lines back.
void TerminalView::scrollContentsBy(int, int)
{
    scrolledBack = qBound(0, screen->scrollbackSize() - verticalScrollBar()->value(),
                          screen->scrollbackSize());
    viewport()->update();
}

// Chooses the font, measures the cell and builds what painting reuses: four styles, their raw
// fonts and the column positions. fitScreen() comes last because it divides by the new cell size.
void TerminalView::updateMetrics()
{
    QFont plain = font();
    // A family missing on this system falls back to a fixed-pitch one rather than to the
    // desktop's proportional font.
    plain.setStyleHint(QFont::TypeWriter);
    // Kerning moves letters closer by pairs, which would pull a run of text off the grid.
    plain.setKerning(false);
    // A terminal's cells are a grid: a proportional family gives way to the system's
    // fixed-pitch one.
    if (!QFontInfo(plain).fixedPitch()) {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (!QFontInfo(fixed).fixedPitch()) {
            fixed.setFamily(QStringLiteral("monospace"));
        }
        fixed.setPointSizeF(plain.pointSizeF());
        fixed.setStyleHint(QFont::TypeWriter);
        // The replacement is taken only if it really is fixed-pitch. Otherwise the user's font
        // stays, and paintLine() sets each character in its cell by itself.
        if (QFontInfo(fixed).fixedPitch()) {
            plain = fixed;
        }
    }
    const QFontMetrics metrics(plain);
    // At least 1, as both sizes are divisors in fitScreen(), paintEvent() and placeAt().
    cellWidth = qMax(1, metrics.horizontalAdvance(QLatin1Char('M')));
    cellHeight = qMax(1, metrics.height());
    ascent = metrics.ascent();
    // The font's own word is not enough: "i" must be as wide as "M" before a whole run may be
    // drawn in one go.
    fixedPitch = QFontInfo(plain).fixedPitch()
        && metrics.horizontalAdvance(QLatin1Char('i')) == cellWidth;
    // The index is made of bits, 1 for bold and 2 for italic, so bold italic is 3. paintLine()
    // computes its style the same way, and rawFonts follows the same order.
    fonts[0] = plain;
    fonts[1] = plain;
    fonts[1].setBold(true);
    fonts[2] = plain;
    fonts[2].setItalic(true);
    fonts[3] = fonts[1];
    fonts[3].setItalic(true);
    for (int i = 0; i < 4; ++i) {
        rawFonts[i] = QRawFont::fromFont(fonts[i]);
    }
    // Offsets from the start of a run, one for every column a screen can have, so that
    // drawGlyphs() need not build them each time. With cells 8 wide, entry 3 is x 24.
    cellPositions.resize(TerminalScreen::maxColumns);
    for (int i = 0; i < cellPositions.size(); ++i) {
        cellPositions[i] = QPointF(i * cellWidth, 0);
    }
    fitScreen();
    viewport()->update();
}

// Gives the screen as many whole cells as fit: 805 pixels at 8 a cell are 100 columns, and the 5
// left over show plain background. A change of height can move lines between screen and
// scrollback, so scrolledBack and the bar are set again afterwards.
void TerminalView::fitScreen()
{
    screen->resize(viewport()->height() / cellHeight, viewport()->width() / cellWidth);
    sendOutput();
    scrolledBack = qMin(scrolledBack, screen->scrollbackSize());
    updateScrollBar();
    scheduleFrame();
}

void TerminalView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    fitScreen();
    viewport()->update();
}

void TerminalView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
    } else if (event->type() == QEvent::PaletteChange) {
        // A repaint is enough, because paintEvent() reads the palette and works out the base
        // colours anew each time.
        viewport()->update();
    }
}

// Shows the view inverted until flashTimer ends it. A further bell does not prolong the flash:
// bells at 0 and 100 ms still end it at about 120 ms.
void TerminalView::ringBell()
{
    if (flashing) {
        return; // a flood of bells is one flash at a time
    }
    flashing = true;
    flashTimer->start();
    viewport()->update();
}

// One past the highest line number: 100 dropped, 50 in the scrollback and 24 rows give 174, so the
// last line is 173.
qint64 TerminalView::lineCount() const
{
    return screen->dropped() + screen->scrollbackSize() + screen->rows();
}

qint64 TerminalView::firstShownLine() const
{
    return screen->dropped() + screen->scrollbackSize() - scrolledBack;
}

const TerminalLine &TerminalView::lineAt(qint64 line) const
{
    const int index = int(qBound(qint64(0), line - screen->dropped(),
                                 qint64(screen->scrollbackSize() + screen->rows() - 1)));
    if (index < screen->scrollbackSize()) {
        return screen->scrollbackLine(index);
    }
    return screen->row(index - screen->scrollbackSize());
}

QString TerminalView::screenText() const
{
    QStringList rows;
    const int shownBack = qMin(scrolledBack, screen->scrollbackSize());
    for (int row = 0; row < screen->rows(); ++row) {
        QString text;
        const int index = screen->scrollbackSize() - shownBack + row;
        if (index < screen->scrollbackSize()) {
            const TerminalLine &line = screen->scrollbackLine(index);
            text = line.textOf(0, line.columns());
            while (text.endsWith(QLatin1Char(' '))) {
                text.chop(1);
            }
        } else {
            text = screen->rowText(index - screen->scrollbackSize());
        }
        rows << text;
    }
    return rows.join(QLatin1Char('\n'));
}

// Decodes a cell's colour: a flag tells whether the low byte is a palette index or the low 24 bits
// are RGB. With neither flag the result is an invalid QColor. baseColours is filled by
// paintEvent(), so this is of use only during a paint.
QColor TerminalView::colour(quint32 value, bool foreground) const
{
    if (value & TerminalAttrs::Indexed) {
        const int index = int(value & 0xff);
        // A base colour in front is made readable on the user's background.
        return foreground && index < 16 ? baseColours[index]
                                        : DeviceColours::indexedColour(index);
    }
    if (value & TerminalAttrs::Rgb) {
        return QColor::fromRgb(value & 0xffffff);
    }
    return QColor();
}

void TerminalView::paintEvent(QPaintEvent *event)
{
    syncRows(); // the rows marked stay marked for the frame to come
    QPainter painter(viewport());
    const QColor text = palette().color(QPalette::Text);
    const QColor base = palette().color(QPalette::Base);
    for (int i = 0; i < 16; ++i) {
        baseColours[i] = DeviceColours::baseColour(i, base);
    }
    const QRect area = event->rect();
    // libvterm marks every cell reverse for a reversed screen; what lies beyond them follows.
    painter.fillRect(area, screen->reverseVideo() ? text : base);
    // Only rows the area touches are drawn: y 40 to 70 with cells 16 high is rows 2 to 4. The
    // strip below the last row gets just the fill.
    const int first = qMax(0, area.top() / cellHeight);
    const int last = qMin(screen->rows() - 1, area.bottom() / cellHeight);
    const qint64 top = firstShownLine();
    for (int row = first; row <= last; ++row) {
        paintLine(painter, lineAt(top + row), top + row, row * cellHeight, text, base);
    }

    // The cursor moves down with the screen as the view goes back: on row 20 of 24 with the view 5
    // back it would be at 25, so it isn't drawn.
    const int cursorRow = screen->cursorRow() + scrolledBack;
    if (screen->cursorVisible() && cursorRow < screen->rows()) {
        const int column = qMin(screen->cursorColumn(), screen->columns() - 1);
        const QRect cell(column * cellWidth, cursorRow * cellHeight, cellWidth, cellHeight);
        if (hasFocus()) {
            // The solid block covers the character, which is therefore drawn again in the
            // background colour.
            painter.fillRect(cell, text);
            const TerminalLine &line = screen->row(screen->cursorRow());
            painter.setFont(fonts[0]);
            painter.setPen(base);
            painter.drawText(cell.left(), cell.top() + ascent, line.textOf(column, column + 1));
        } else {
            painter.setPen(text);
            // A one-pixel outline reaches a pixel beyond its rectangle to the right and below, so
            // it is made smaller to stay in the cell.
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
        }
    }
    if (flashing) {
        // XOR with white inverts whatever is there, so this has to come after all other drawing.
        // The area was filled afresh in this same paint, so it is inverted once, not back again.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(area, Qt::white);
    }
}

void TerminalView::paintLine(QPainter &painter, const TerminalLine &line, qint64 number, int y,
                             const QColor &text, const QColor &base)
{
    // Both at INT_MAX mean no selection on this line: no span reaches that far, so the overlap
    // test below is false for every piece.
    int selectedFrom = INT_MAX;
    int selectedTo = INT_MAX;
    if (hasSelection()) {
        const Place from = qMin(anchor, cursorEnd);
        const Place to = qMax(anchor, cursorEnd);
        if (number >= from.line && number <= to.line) {
            selectedFrom = number == from.line ? from.column : 0;
            selectedTo = number == to.line ? to.column : screen->columns();
            painter.fillRect(selectedFrom * cellWidth, y,
                             (qMin(selectedTo, screen->columns()) - selectedFrom) * cellWidth,
                             cellHeight, palette().color(QPalette::Highlight));
        }
    }
    const QColor highlightedText = palette().color(QPalette::HighlightedText);
    for (int i = 0, count = line.spanCount(); i < count; ++i) {
        const TerminalLine::Span span = line.span(i);
        // A span cut by the selection's ends: its pieces are drawn apart.
        int cuts[4] = {span.column, span.column + span.columns, span.column + span.columns,
                       span.column + span.columns};
        int pieces = 1;
        // A span has up to three pieces, hence four cuts: columns 10 to 30 with 15 to 22 selected
        // give 10, 15, 22, 30. An end on or outside the span's edges makes no cut, so no piece is
        // empty. A single span stays whole, since its text units need not match its columns one to
        // one.
        if (!span.single) {
            for (int at : {selectedFrom, selectedTo}) {
                if (at > cuts[pieces - 1] && at < span.column + span.columns) {
                    cuts[pieces++] = at;
                }
            }
            cuts[pieces] = span.column + span.columns;
        }
        for (int piece = 0; piece < pieces; ++piece) {
            const int column = cuts[piece];
            const int columns = cuts[piece + 1] - column;
            const bool selected = column < selectedTo && column + columns > selectedFrom;
            const TerminalAttrs &attrs = span.attrs;
            QColor front = attrs.foreground ? colour(attrs.foreground, true) : text;
            QColor back = attrs.background ? colour(attrs.background, false) : base;
            // Swapped after the defaults were put in, so that reverse works for cells without
            // colours of their own too.
            if (attrs.flags & TerminalAttrs::Reverse) {
                std::swap(front, back);
            }
            const QRect cell(column * cellWidth, y, columns * cellWidth, cellHeight);
            // The highlight was painted before the spans, so a selected piece must not fill its
            // own background over it.
            if (selected) {
                front = highlightedText;
            } else if (back != base) {
                painter.fillRect(cell, back);
            }
            // Outside single spans a column is one unit of text: for a span at column 10 whose
            // text starts at unit 12, the piece at column 15 starts at unit 17.
            const QStringRef characters =
                span.single ? line.text.midRef(span.unit, span.units)
                            : line.text.midRef(span.unit + column - span.column, columns);
            // Blanks skip the text drawing but still get their underline or strike-out below.
            const bool blank = characters.trimmed().isEmpty();
            const int style = ((attrs.flags & TerminalAttrs::Bold) ? 1 : 0)
                | ((attrs.flags & TerminalAttrs::Italic) ? 2 : 0);
            painter.setPen(front);
            if (!blank) {
                painter.setFont(fonts[style]);
                if (fixedPitch && !span.single && drawGlyphs(painter, characters, style,
                                                            QPointF(cell.left(), y + ascent))) {
                    // drawn as glyphs on the grid, without text layout
                } else if (fixedPitch || span.single) {
                    painter.drawText(cell.left(), y + ascent, characters.toString());
                } else {
                    // Without a fixed pitch a whole run would drift off the grid, so each
                    // character is placed at its own cell.
                    for (int c = 0; c < characters.size(); ++c) {
                        painter.drawText(cell.left() + c * cellWidth, y + ascent,
                                         QString(characters.at(c)));
                    }
                }
            }
            if (attrs.flags & TerminalAttrs::Underline) {
                const int under = y + ascent + 1;
                painter.drawLine(cell.left(), under, cell.right(), under);
            }
            if (attrs.flags & TerminalAttrs::Strike) {
                const int through = y + ascent - QFontMetrics(fonts[style]).strikeOutPos();
                painter.drawLine(cell.left(), through, cell.right(), through);
            }
        }
    }
}

// Cells of one look whose characters the font has: their glyphs go straight to the grid,
// without the text layout that drawText() runs, which took most of a frame's time.
bool TerminalView::drawGlyphs(QPainter &painter, const QStringRef &characters, int style,
                              const QPointF &origin) const
{
    const QRawFont &font = rawFonts[style];
    // cellPositions has to hold an entry for each character, as the glyph run reads one per glyph.
    if (!font.isValid() || characters.size() > cellPositions.size()) {
        return false;
    }
    glyphs.resize(characters.size());
    int count = glyphs.size();
    // count goes in as the room in glyphs and comes back as the number found. Index 0 is the
    // font's missing glyph; a single one sends the whole piece to drawText(), which can fall back
    // to other fonts.
    if (!font.glyphIndexesForChars(characters.constData(), characters.size(), glyphs.data(),
                                   &count)
        || count != characters.size() || glyphs.contains(0)) {
        return false; // a character from another font
    }
    QGlyphRun run;
    run.setRawFont(font);
    // The run refers to these arrays without copying them, so they must stay unchanged until it
    // has been drawn.
    run.setRawData(glyphs.constData(), cellPositions.constData(), count);
    painter.drawGlyphRun(origin, run);
    return true;
}

// Keys the view keeps for itself, whatever the device: copy, paste and the scrollback's.
bool TerminalView::handleViewKey(const QKeyEvent *event)
{
    // The keypad's modifier is left out, so that Shift+PageUp works from the keypad too.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int key = event->key();
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_C) {
        copy();
        return true;
    }
    if ((modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_V)
        || (modifiers == Qt::ShiftModifier && key == Qt::Key_Insert)) {
        paste();
        return true;
    }
    if (modifiers == Qt::ShiftModifier && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        // One line less than a screen, so a line of the old page stays in view: 23 lines for 24
        // rows. The bar keeps the value in range and moves the view through scrollContentsBy().
        const int page = qMax(1, screen->rows() - 1);
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->value() + (key == Qt::Key_PageUp ? -page : page));
        return true;
    }
    return false;
}

// Ctrl+Shift with a letter is the window's (xterm sends the same as Ctrl alone), and so is
// the key of a shortcut of the window's own, such as a macro's: the user gave it that key.
// Every other key that means something to a terminal is the device's, the keys of menus
// included.
bool TerminalView::takesKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const int key = event->key();
    const QKeySequence sequence(int(modifiers & ~Qt::KeypadModifier) | key);
    // This finds QShortcut objects, not the shortcuts of QActions, which is why the keys of menus
    // still go to the device. Looking them up each time takes in shortcuts added or disabled
    // since.
    const QList<QShortcut *> shortcuts = window()->findChildren<QShortcut *>();
    for (const QShortcut *shortcut : shortcuts) {
        if (shortcut->isEnabled() && shortcut->key() == sequence) {
            return false;
        }
    }
    if ((modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier)
        && key >= Qt::Key_A && key <= Qt::Key_Z) {
        // C and V are claimed for handleViewKey(); the other letters are left for the window.
        return key == Qt::Key_C || key == Qt::Key_V;
    }
    if (modifiers == Qt::ShiftModifier
        && (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Insert)) {
        return true;
    }
    // Asks without sending, because the key press itself comes later and would send the bytes a
    // second time.
    return screen->isKey(key, modifiers, event->text());
}

bool TerminalView::event(QEvent *event)
{
    // Qt sends this before it tries a key as a shortcut. Accepting it makes the key arrive in
    // keyPressEvent() instead of setting off the shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (takesKey(keyEvent)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TerminalView::keyPressEvent(QKeyEvent *event)
{
    if (handleViewKey(event)) {
        return;
    }
    // Copy and paste were dealt with above, so what is left is the window's. It must stop here, as
    // screen->key() might send it as Ctrl with the letter.
    if ((event->modifiers() & Qt::ControlModifier) && (event->modifiers() & Qt::ShiftModifier)
        && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
        event->ignore();
        return;
    }
    if (!screen->key(event->key(), event->modifiers(), event->text())) {
        event->ignore();
        return;
    }
    sendOutput();
    if (scrolledBack > 0) {
        scrolledBack = 0; // typing shows where it goes
        updateScrollBar();
        viewport()->update();
    }
}

bool TerminalView::focusNextPrevChild(bool)
{
    return false; // Tab and Shift+Tab are keys for the device
}

void TerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    // Text still being composed is not sent; the device gets it once the input method commits it.
    if (!event->commitString().isEmpty()) {
        screen->type(event->commitString());
        sendOutput();
    }
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle || query == Qt::ImAnchorRectangle) {
        // Where the input method places its window: the cursor's cell, moved down by scrolledBack
        // just as paintEvent() moves it.
        return QRect(screen->cursorColumn() * cellWidth,
                     (screen->cursorRow() + scrolledBack) * cellHeight, cellWidth, cellHeight);
    }
    if (query == Qt::ImFont) {
        return fonts[0];
    }
    return QAbstractScrollArea::inputMethodQuery(query);
}

void TerminalView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    screen->focusChanged(true);
    sendOutput();
    // The cursor changes between outline and solid block with the focus.
    viewport()->update();
}

void TerminalView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    screen->focusChanged(false);
    sendOutput();
    viewport()->update();
}

// Turns a point into a line number and a column, keeping points outside the view at its edge.
// `nearest` gives the closest boundary between cells, for the ends of a selection; otherwise it is
// the cell under the point. With cells 8 wide, x 13 is boundary 2 but cell 1. The column can equal
// columns(), the end of the line.
TerminalView::Place TerminalView::placeAt(const QPoint &point, bool nearest) const
{
    const int row = qBound(0, point.y() / cellHeight, screen->rows() - 1);
    const int half = nearest ? cellWidth / 2 : 0;
    const int column = qBound(0, (point.x() + half) / cellWidth, screen->columns());
    return {firstShownLine() + row, column};
}

void TerminalView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        // Only some platforms, such as X11, have a selection clipboard; elsewhere the middle
        // button does nothing.
        if (QApplication::clipboard()->supportsSelection()) {
            screen->paste(QApplication::clipboard()->text(QClipboard::Selection));
            sendOutput();
        }
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Place place = placeAt(event->pos(), true);
    // The third click of a quick three selects the whole line.
    if (sinceDoubleClick.isValid()
        && sinceDoubleClick.elapsed() < QApplication::styleHints()->mouseDoubleClickInterval()) {
        // Used up, so that a fourth quick click starts a plain selection again.
        sinceDoubleClick.invalidate();
        setSelection({place.line, 0}, {place.line, screen->columns()});
        publishSelection();
        return;
    }
    dragging = true;
    clearSelection();
    // Both ends start at the same place, and mouseMoveEvent() moves cursorEnd alone. It may go
    // before the anchor, so code that reads the selection sorts the two first.
    anchor = cursorEnd = place;
    selecting = true;
}

void TerminalView::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging) {
        return;
    }
    const Place place = placeAt(event->pos(), true);
    // Moves that stay at the same boundary cause no repaint and no signal.
    if (place != cursorEnd) {
        setSelection(anchor, place);
    }
}

void TerminalView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && dragging) {
        dragging = false;
        publishSelection();
    }
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // With dragging off, the release that follows does not publish again, and moving the mouse
    // does not change the selected word.
    dragging = false;
    selectWord(placeAt(event->pos(), false));
    sinceDoubleClick.start();
    publishSelection();
}

// Spreads from the clicked cell both ways: in "cat /etc/hosts now" a click on column 7 selects
// columns 4 up to 14, the end not included. A cell that is no part of a word, or lies past the
// text, is selected alone; that test also keeps text.at() within the string.
void TerminalView::selectWord(const Place &place)
{
    syncRows();
    const QString text = lineAt(place.line).textOf(0, screen->columns());
    if (place.column >= text.size() || !isWordCharacter(text.at(place.column))) {
        setSelection(place, {place.line, place.column + 1});
        return;
    }
    int from = place.column;
    int to = place.column + 1;
    while (from > 0 && isWordCharacter(text.at(from - 1))) {
        --from;
    }
    while (to < text.size() && isWordCharacter(text.at(to))) {
        ++to;
    }
    setSelection({place.line, from}, {place.line, to});
}

void TerminalView::setSelection(const Place &from, const Place &to)
{
    selecting = true;
    anchor = from;
    cursorEnd = to;
    viewport()->update();
    emit selectionChanged();
}

void TerminalView::clearSelection()
{
    if (!selecting) {
        return;
    }
    selecting = false;
    viewport()->update();
    emit selectionChanged();
}

void TerminalView::publishSelection()
{
    QClipboard *clipboard = QApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection()) {
        clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

QString TerminalView::selectedText() const
{
    if (!hasSelection()) {
        return QString();
    }
    syncRows();
    const Place from = qMin(anchor, cursorEnd);
    const Place to = qMax(anchor, cursorEnd);
    QStringList lines;
    const qint64 first = qMax(from.line, screen->dropped());
    const qint64 last = qMin(to.line, lineCount() - 1);
    for (qint64 number = first; number <= last; ++number) {
        const int start = number == from.line ? from.column : 0;
        const int end = number == to.line ? to.column : screen->columns();
        QString text = lineAt(number).textOf(start, end);
        // Trailing blanks mostly just fill the row to the screen's width, so they are not copied.
        while (text.endsWith(QLatin1Char(' '))) {
            text.chop(1);
        }
        lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

void TerminalView::copy()
{
    if (hasSelection()) {
        QApplication::clipboard()->setText(selectedText());
    }
}

void TerminalView::paste()
{
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) {
        return;
    }
    screen->paste(text);
    sendOutput();
}

void TerminalView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(copyItem);
    menu.addAction(pasteItem);
    // The clipboard is looked at as the menu opens, so the item fits what it holds now.
    pasteItem->setEnabled(!QApplication::clipboard()->text().isEmpty());
    menu.exec(event->globalPos());
}
