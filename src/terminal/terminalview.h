#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QVector>
#include <QScopedPointer>

#include <vector>

class QAction;
class QTimer;
class TerminalScreen;
struct TerminalAttrs;
struct TerminalLine;

// A terminal screen for what the device sends: a program that draws on it (a shell with line
// editing, vi, top, a bootloader's menu) shows as in xterm, and keys go to the device as xterm
// sends them. Bytes come in by feed(); what the terminal sends comes out by sendRequested().
// Changed rows are drawn at the next frame, at most 60 a second.
class TerminalView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TerminalView(QWidget *parent = nullptr);
    ~TerminalView() override;

    // The rows shown, top to bottom, trailing spaces cut off, joined by line feeds.
    Q_INVOKABLE QString screenText() const;
    int rows() const;
    int columns() const;
    // The size of the widget whose screen has that many columns and rows.
    QSize sizeFor(int columns, int rows) const;
    QSize sizeHint() const override { return sizeFor(80, 24); }
    int scrollbackLimit() const;
    bool hasSelection() const { return selecting && anchor != cursorEnd; }
    QString selectedText() const;
    QAction *copyAction() const { return copyItem; }
    QAction *pasteAction() const { return pasteItem; }

public slots:
    void feed(const QByteArray &data);
    // The most lines kept above the screen; 0 keeps all.
    void setScrollbackLimit(int lines);
    void copy();
    void paste();
    // An empty screen and scrollback, as the terminal started.
    void reset();

signals:
    // Bytes for the device: typed keys, pastes and the terminal's answers to the device.
    void sendRequested(const QByteArray &data);
    void selectionChanged();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // A place between cells: a line of all there is (as TerminalScreen numbers it) and the
    // column left of which it lies.
    struct Place
    {
        qint64 line = 0;
        int column = 0;
        bool operator==(const Place &other) const
        {
            return line == other.line && column == other.column;
        }
        bool operator!=(const Place &other) const { return !(*this == other); }
        bool operator<(const Place &other) const
        {
            return line < other.line || (line == other.line && column < other.column);
        }
    };

    bool takesKey(const QKeyEvent *event);
    bool handleViewKey(const QKeyEvent *event);
    void sendOutput();
    void scheduleFrame();
    void showFrame();
    void syncRows() const;
    void updateMetrics();
    void updateScrollBar();
    void fitScreen();
    void ringBell();
    const TerminalLine &lineAt(qint64 line) const;
    qint64 firstShownLine() const;
    qint64 lineCount() const;
    Place placeAt(const QPoint &point, bool nearest) const;
    void selectWord(const Place &place);
    void setSelection(const Place &from, const Place &to);
    void clearSelection();
    void publishSelection();
    QColor colour(quint32 value, bool foreground) const;
    bool drawGlyphs(QPainter &painter, const QStringRef &characters, int style,
                    const QPointF &origin) const;
    void paintLine(QPainter &painter, const TerminalLine &line, qint64 number, int y,
                   const QColor &text, const QColor &base);

    QScopedPointer<TerminalScreen> screen;
    QTimer *frameTimer = nullptr;
    QTimer *flashTimer = nullptr;
    QElapsedTimer sinceFrame;
    // Rows read from the screen since the last frame, which the frame draws.
    mutable std::vector<char> changedRows;
    QAction *copyItem = nullptr;
    QAction *pasteItem = nullptr;

    int cellWidth = 8;
    int cellHeight = 16;
    int ascent = 12;
    bool fixedPitch = true;
    QFont fonts[4]; // plain, bold, italic, bold italic
    QRawFont rawFonts[4];
    QVector<QPointF> cellPositions; // where the glyphs of a row's cells go
    mutable QVector<quint32> glyphs;
    QColor baseColours[16];

    int scrolledBack = 0; // lines above the screen shown, 0 at the bottom
    bool flashing = false;
    bool selecting = false;
    bool dragging = false;
    Place anchor;
    Place cursorEnd;
    QElapsedTimer sinceDoubleClick;
};
