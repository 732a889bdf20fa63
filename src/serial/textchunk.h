#pragma once

#include <QByteArray>
#include <QStringList>

// What ends a received line. Lf: a line feed ends the line, and a carriage return inside it
// starts a paragraph of its own as well (so CR, LF and CR LF all break, as received). Cr and
// CrLf: only that ending does, and any other CR or LF shows as its symbol. Any: CR, LF or
// CR LF each end one line.
enum class LineEnding { Lf, Cr, CrLf, Any };

// What text mode shows of one read from the port.
struct TextChunk
{
    QStringList pieces;    // the first always, then every one that is not empty
    bool lineOpen = false; // no line end at the end: the next read may continue the last piece
    // An unfinished UTF-8 character at the end, or a carriage return that a line feed may
    // still follow, for the next read.
    QByteArray held;
};

// Received bytes as the view shows them: UTF-8, with a zero byte as the symbol for null (U+2400)
// so that it neither ends the text nor vanishes, and a backspace as the symbol for backspace
// (U+2408) unless `keepBackspace`, for a view that carries backspaces out.
QString decodeText(const char *data, int size, bool keepBackspace = false);
QString decodeText(const QByteArray &bytes);

// Splits a read at its line ends and decodes each piece with decodeText().
// With holdIncomplete, the start of a character cut off by the end of the read is not
// decoded but returned in `held`, so that it can be completed by the bytes that follow; so is
// a carriage return at the end when a line can end in CR LF.
TextChunk splitTextChunk(const QByteArray &chunk, bool holdIncomplete,
                         LineEnding ending = LineEnding::Lf, bool keepBackspace = false);
