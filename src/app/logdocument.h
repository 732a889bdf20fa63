#pragma once

class QChar;
class QString;
class QTextBlock;
class QTextDocument;

// What the receive view needs of its document beyond Qt's public API, which would cost a
// flood more than the rest of its way to the screen.

// Characters that QTextCursor::insertText turns into a paragraph break ("\r\n" makes one).
bool breaksParagraph(QChar c);

// Appends text at the end of the document as QTextCursor::insertText would, breaking
// paragraphs at the same characters, without its cost for each character and paragraph.
void appendText(QTextDocument *document, const QString &text);

// Drops the paragraph's layout object; the document makes a new one when the paragraph is
// next laid out.
void releaseLayout(const QTextBlock &block);
