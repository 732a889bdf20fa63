// The terminal screen, fed read by read through the view's own path, resized, scrolled, typed
// at and drawn in between. Whatever came before, the screen keeps its size, the scrollback
// its bound, and a reset (CAN, then RIS) leaves an empty screen.
//
// Input: a sequence of operations. 0xff a b resizes the view to 1 + a % 120 columns and
// 1 + b % 60 rows, 0xfe k presses key k of a small table, 0xfd draws the view, 0xfc scrolls
// back a page, 0 is skipped, any other byte n feeds the next n bytes as one read.
#include "terminalview.h"

#include "fuzzapp.h"

#include <QKeyEvent>
#include <QScrollBar>

namespace {

constexpr int scrollbackLimit = 40;

TerminalView &view()
{
    static FuzzApplication app;
    static TerminalView *terminal = [] {
        auto *created = new TerminalView; // lives as long as the fuzzing process
        created->setScrollbackLimit(scrollbackLimit);
        created->show();
        return created;
    }();
    return *terminal;
}

void resizeTo(TerminalView &terminal, int columns, int rows)
{
    terminal.resize(terminal.sizeFor(columns, rows));
    QCoreApplication::sendPostedEvents();
}

void press(TerminalView &terminal, uchar index)
{
    static const struct
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char *text;
    } keys[] = {
        {Qt::Key_A, Qt::NoModifier, "a"},       {Qt::Key_Return, Qt::NoModifier, "\r"},
        {Qt::Key_Up, Qt::NoModifier, ""},       {Qt::Key_F5, Qt::ShiftModifier, ""},
        {Qt::Key_C, Qt::ControlModifier, ""},   {Qt::Key_Enter, Qt::KeypadModifier, "\r"},
        {Qt::Key_5, Qt::KeypadModifier, "5"},   {Qt::Key_PageUp, Qt::ShiftModifier, ""},
        {Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, ""},
    };
    const auto &key = keys[index % (sizeof keys / sizeof keys[0])];
    QKeyEvent event(QEvent::KeyPress, key.key, key.modifiers, QString::fromLatin1(key.text));
    QCoreApplication::sendEvent(&terminal, &event);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TerminalView &terminal = view();
    terminal.reset();
    resizeTo(terminal, 20, 6);
    const char *bytes = reinterpret_cast<const char *>(data);
    size_t at = 0;
    while (at < size) {
        const uchar op = data[at++];
        if (op == 0xff && at + 2 <= size) {
            resizeTo(terminal, 1 + data[at] % 120, 1 + data[at + 1] % 60);
            at += 2;
        } else if (op == 0xfe && at < size) {
            press(terminal, data[at++]);
        } else if (op == 0xfd) {
            terminal.viewport()->grab();
        } else if (op == 0xfc) {
            QKeyEvent event(QEvent::KeyPress, Qt::Key_PageUp, Qt::ShiftModifier);
            QCoreApplication::sendEvent(&terminal, &event);
        } else if (op != 0) {
            const size_t length = qMin(size_t(op), size - at);
            terminal.feed(QByteArray::fromRawData(bytes + at, int(length)));
            at += length;
        }
        FUZZ_CHECK(terminal.screenText().count(QLatin1Char('\n')) == terminal.rows() - 1);
        FUZZ_CHECK(terminal.verticalScrollBar()->maximum() <= scrollbackLimit);
    }
    terminal.viewport()->grab();
    terminal.feed(QByteArrayLiteral("\x18\x1b" "c"));
    const QString empty(terminal.rows() - 1, QLatin1Char('\n'));
    FUZZ_CHECK(terminal.screenText() == empty);
    return 0;
}
