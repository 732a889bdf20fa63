// Draws every image in resources/icons. The PNGs and tarnwick.ico are
// committed; rebuild them after changing this file with:
//
//   cmake -S resources/icons/tools -B /tmp/drawicons && cmake --build /tmp/drawicons
//   /tmp/drawicons/drawicons resources/icons
//
// Everything is vector drawing so the shapes survive Qt shrinking them to
// 16-24 px toolbar icons; the .ico is written by hand because Qt's image
// writers cannot produce a 4-bit icon with an AND mask.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTransform>
#include <QtMath>

#include <cstdio>
#include <cstdlib>

namespace {

// Set once in main before any drawing starts; save and writeDogIco both build their output paths
// from it.
QString g_outDir;

// Premultiplied ARGB suits QPainter's blending; save converts back to plain ARGB before writing.
QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this fill stray pixels would show around
    // the shapes.
    img.fill(Qt::transparent);
    return img;
}

// Ends the whole program with status 1 when the file cannot be written, so callers need no error
// handling. They end their painter first, so the drawing is complete when the image is read here.
void save(const QImage &img, const char *name)
{
    const QString path = QDir(g_outDir).filePath(QString::fromLatin1(name));
    // Quality 0 asks the PNG writer for the strongest zlib level.
    if (!img.convertToFormat(QImage::Format_ARGB32).save(path, "PNG", 0)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Without NoPen, QPainter's default black pen would outline each filled shape. Functions that want
// an outline set their own pen afterwards.
void begin(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
}

// ---------------------------------------------------------------- macro dock

QPolygonF hexagon(QPointF c, qreal circumradius)
{
    // Pointy top, so the three hexagons nest into a trefoil.
    QPolygonF poly;
    // Image y grows downwards, hence the minus before the sine. i = 0 gives 90 degrees and the top
    // corner (0, -R); i = 1 gives 150 degrees, the upper left one.
    for (int i = 0; i < 6; ++i) {
        const qreal a = qDegreesToRadians(90.0 + 60.0 * i);
        poly << c + QPointF(circumradius * qCos(a), -circumradius * qSin(a));
    }
    return poly;
}

// A bar with both ends cut at 60 degrees, leaning right like italics.
QPolygonF slantedBar(qreal x, qreal y, qreal length, qreal height)
{
    // The horizontal shift of the top edge against the bottom one. At a height of 40.8 it is about
    // 23.6, and the bar takes up length + slant in width.
    const qreal slant = height / qTan(qDegreesToRadians(60.0));
    return QPolygonF({QPointF(x + slant, y), QPointF(x + length + slant, y),
                      QPointF(x + length, y + height), QPointF(x, y + height)});
}

void drawMacross()
{
    const int size = 1000;
    QImage img = blank(size, size);
    QPainter p(&img);
    begin(p);

    const QColor yellow(0xf6, 0xd6, 0x27);
    // All other sizes in this drawing scale with R. The trefoil reaches 1.75 R above and below the
    // middle, here 476 of the 500 available, so an R above about 285 would be clipped.
    const qreal R = 272;                    // circumradius of each hexagon
    const qreal w = qSqrt(3.0) * R;         // flat-to-flat width
    const qreal border = 0.17 * R;          // broad so it survives 16 px
    // The border is measured square to the flat sides, but hexagon() takes the distance to a
    // corner, which shrinks by 2/sqrt(3) times as much. With R = 272 the border is 46.2 and innerR
    // about 218.6.
    const qreal innerR = R - border * 2 / qSqrt(3.0);
    const QPointF mid(size / 2.0, size / 2.0);
    // Centres lie w apart: half of w sideways and 1.5 R down also give sqrt(3) R. Neighbours
    // therefore share a full edge without gap or overlap.
    const QPointF centres[3] = {mid + QPointF(-w / 2, -0.75 * R),
                                mid + QPointF(w / 2, -0.75 * R),
                                mid + QPointF(0, 0.75 * R)};

    // One outline path for all three, so no seam shows where they touch.
    QPainterPath outline;
    for (const QPointF &c : centres)
        outline.addPolygon(hexagon(c, R));
    p.setBrush(yellow);
    p.drawPath(outline.simplified());

    // The three bars and two gaps are stacked so that the middle bar is centred on c.y(). With its
    // slant that bar runs from -0.52 R to about +0.52 R, so it is centred sideways too.
    const qreal h = 0.15 * R;               // bar thickness
    const qreal gap = 0.11 * R;
    const qreal left = -0.52 * R;
    for (const QPointF &c : centres) {
        p.setBrush(Qt::black);
        p.drawPolygon(hexagon(c, innerR));
        // Ragged like lines of a script: the dock holds command macros.
        p.setBrush(yellow);
        p.drawPolygon(slantedBar(c.x() + left, c.y() - 1.5 * h - gap, 0.80 * R, h));
        p.drawPolygon(slantedBar(c.x() + left, c.y() - 0.5 * h, 0.95 * R, h));
        p.drawPolygon(slantedBar(c.x() + left, c.y() + 0.5 * h + gap, 0.58 * R, h));
    }
    p.end();
    save(img, "macross.png");
}

// ------------------------------------------------------- connect/disconnect

void drawPowerButton(const QColor &base, const char *name)
{
    const int size = 35;
    QImage img = blank(size, size);
    QPainter p(&img);
    begin(p);

    // The disc spans 0.5 to 34.5. The ellipse is drawn another 0.7 inside it, half the 1.4 pen, so
    // the outer edge of the stroke lands on this rectangle and is not cut off by the image border.
    const QRectF disc(0.5, 0.5, size - 1.0, size - 1.0);
    const QPointF c = disc.center();
    // The gradient starts up and to the left of the centre, which makes the button look lit from
    // there.
    QRadialGradient face(c - QPointF(4, 5), size * 0.62);
    face.setColorAt(0.0, base.lighter(118));
    face.setColorAt(0.7, base);
    face.setColorAt(1.0, base.darker(112));
    p.setBrush(face);
    p.setPen(QPen(base.darker(150), 1.4));
    p.drawEllipse(disc.adjusted(0.7, 0.7, -0.7, -0.7));

    QPen white(Qt::white, 3.0, Qt::SolidLine, Qt::RoundCap);
    p.setPen(white);
    p.setBrush(Qt::NoBrush);
    const qreal r = 8.5;
    // The ring sits one pixel low to leave room for the stem. Qt counts arc angles in sixteenths
    // of a degree, anticlockwise from three o'clock: starting at 50 and going back 280 ends at
    // 130, leaving 80 degrees open around the top.
    const QRectF ring(c.x() - r, c.y() - r + 1, 2 * r, 2 * r);
    // Open at the top: start 40 degrees right of twelve o'clock, go round.
    p.drawArc(ring, (90 - 40) * 16, -(360 - 80) * 16);
    // The stem runs from y = 7.5 to 16.5 and crosses the ring's top at y = 10, inside the opening,
    // so the two strokes stay apart.
    p.drawLine(QPointF(c.x(), c.y() - 10), QPointF(c.x(), c.y() - 1));
    p.end();
    save(img, name);
}

// ------------------------------------------------------------------ settings

void drawSettings()
{
    const int size = 256;
    QImage img = blank(size, size);
    QPainter p(&img);
    begin(p);

    const QPointF c(size / 2.0, size / 2.0);
    // Radii of the gear body, the tooth tips and the hole, with tooth as the width of one tooth.
    // Tips plus the outline must stay within 128, half the image.
    const qreal body = 86, tip = 118, tooth = 40, hole = 30;

    QPainterPath gear;
    gear.addEllipse(c, body, body);
    for (int i = 0; i < 8; ++i) {
        QPainterPath t;
        // A tooth is built along the x axis around the origin. It starts 20 inside the body
        // because the circle curves away from a flat edge: at 20 off the axis the body reaches
        // only about 83.6, so a tooth starting at 86 would leave slivers at its corners.
        t.addRect(QRectF(body - 20, -tooth / 2, tip - body + 20, tooth));
        // QTransform applies the last call first: the tooth turns about the origin, then moves to
        // the centre. The 22.5 degree offset puts a gap, not a tooth, at the top.
        gear = gear.united(QTransform().translate(c.x(), c.y()).rotate(22.5 + 45.0 * i).map(t));
    }
    // Cut out of both the gear and the hub, so the background shows through the middle.
    QPainterPath holePath;
    holePath.addEllipse(c, hole, hole);
    gear = gear.subtracted(holePath);

    QLinearGradient metal(c - QPointF(tip, tip), c + QPointF(tip, tip));
    metal.setColorAt(0.0, QColor(0xf2, 0xf2, 0xf2));
    metal.setColorAt(0.45, QColor(0xb4, 0xb4, 0xb4));
    metal.setColorAt(1.0, QColor(0x4e, 0x4e, 0x4e));
    p.setBrush(metal);
    p.drawPath(gear);

    // A hub turned the other way makes the face look machined, not flat.
    QPainterPath hub;
    hub.addEllipse(c, 58, 58);
    hub = hub.subtracted(holePath);
    QLinearGradient hubShade(c - QPointF(58, 58), c + QPointF(58, 58));
    hubShade.setColorAt(0.0, QColor(0x70, 0x70, 0x70));
    hubShade.setColorAt(1.0, QColor(0xe4, 0xe4, 0xe4));
    p.setBrush(hubShade);
    p.setPen(QPen(QColor(0x3a, 0x3a, 0x3a), 3));
    p.drawPath(hub);

    // The outline comes last because its 7 wide stroke around the hole has to cover the hub's
    // thinner one. Miter joins keep the tooth corners sharp.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 7, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(gear);
    p.end();
    save(img, "settings.png");
}

// ------------------------------------------------------------ glossy buttons

struct Gloss {
    // Not read when silverRim is set, so they may be left as default colours then.
    QColor rimLight, rimDark;      // rim runs light at the top-left to dark
    QColor faceCentre, faceEdge;
    bool silverRim;
};

// Returns the face rectangle so the caller can put a symbol on it.
QRectF drawGlossyButton(QPainter &p, const QRectF &outer, const Gloss &g)
{
    // Sets its own pen and brush throughout and leaves the gloss brush behind, so a caller must
    // choose both again before drawing its symbol.
    p.setPen(Qt::NoPen);
    QLinearGradient rim(outer.topLeft(), outer.bottomRight());
    if (g.silverRim) {
        rim.setColorAt(0.0, QColor(0xfa, 0xfa, 0xfa));
        rim.setColorAt(0.35, QColor(0xa8, 0xa8, 0xa8));
        rim.setColorAt(0.6, QColor(0xe6, 0xe6, 0xe6));
        rim.setColorAt(1.0, QColor(0x6c, 0x6c, 0x6c));
    } else {
        rim.setColorAt(0.0, g.rimLight);
        rim.setColorAt(1.0, g.rimDark);
    }
    p.setBrush(rim);
    p.drawEllipse(outer);
    // A hairline around the rim keeps the disc distinct on any toolbar.
    p.setBrush(Qt::NoBrush);
    // Scales with the button: about 2.7 for a disc 292 wide. The ellipse is inset by half of it to
    // keep the stroke inside the disc.
    const qreal hair = outer.width() / 110.0;
    p.setPen(QPen(QColor(0, 0, 0, 110), hair));
    p.drawEllipse(outer.adjusted(hair / 2, hair / 2, -hair / 2, -hair / 2));
    p.setPen(Qt::NoPen);

    // The rim takes 7.5 percent on each side, leaving the face 85 percent of the outer width:
    // 248.2 of 292.
    const qreal rimWidth = outer.width() * 0.075;
    const QRectF face = outer.adjusted(rimWidth, rimWidth, -rimWidth, -rimWidth);
    QRadialGradient fg(face.center() + QPointF(0, face.height() * 0.08), face.width() * 0.55);
    fg.setColorAt(0.0, g.faceCentre);
    fg.setColorAt(1.0, g.faceEdge);
    p.setBrush(fg);
    p.drawEllipse(face);

    // Gloss: a pale cap over the top half, fading downwards.
    const QRectF cap(face.left() + face.width() * 0.14, face.top() + face.height() * 0.03,
                     face.width() * 0.72, face.height() * 0.48);
    // The gradient reaches zero alpha at the cap's lower end, so no edge shows across the middle
    // of the face.
    QLinearGradient shine(cap.topLeft(), cap.bottomLeft());
    shine.setColorAt(0.0, QColor(255, 255, 255, 190));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(shine);
    p.drawEllipse(cap);
    return face;
}

const Gloss greenGloss{QColor(0x2e, 0x7a, 0x18), QColor(0x0e, 0x38, 0x06),
                       QColor(0x9c, 0xe0, 0x5e), QColor(0x2c, 0x86, 0x1a), false};

void drawPlay()
{
    const int size = 300;
    QImage img = blank(size, size);
    QPainter p(&img);
    begin(p);
    const QRectF face = drawGlossyButton(p, QRectF(4, 4, size - 8, size - 8), greenGloss);

    const QPointF c = face.center();
    const qreal w = face.width() * 0.40, h = face.height() * 0.46;
    // A triangle's centroid lies a third of its width from the upright side. With w = 99.3 the
    // side stands 33.1 left of the centre and the tip 66.2 right of it.
    const qreal x0 = c.x() - w / 3; // centroid on the centre, not the box
    const QPolygonF tri({QPointF(x0, c.y() - h / 2), QPointF(x0 + w, c.y()),
                         QPointF(x0, c.y() + h / 2)});
    const QColor pale(0xdc, 0xf8, 0xc8);
    p.setBrush(pale);
    // A pen in the fill colour rounds the corners and also grows the triangle by half the pen
    // width, 3 percent of the face, on each side.
    p.setPen(QPen(pale, face.width() * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolygon(tri);
    p.end();
    save(img, "play.png");
}

void drawStopMacro()
{
    const int size = 256;
    QImage img = blank(size, size);
    QPainter p(&img);
    begin(p);
    // The first two colours are placeholders: the silver rim brings its own.
    const Gloss red{QColor(), QColor(), QColor(0xf4, 0x5a, 0x52), QColor(0xa0, 0x12, 0x1a), true};
    const QRectF face = drawGlossyButton(p, QRectF(4, 4, size - 8, size - 8), red);

    const qreal s = face.width() * 0.40;
    const QRectF sq(face.center() - QPointF(s / 2, s / 2), QSizeF(s, s));
    QLinearGradient fill(sq.topLeft(), sq.bottomLeft());
    fill.setColorAt(0.0, Qt::white);
    fill.setColorAt(1.0, QColor(0xb0, 0xb0, 0xb0));
    p.setBrush(fill);
    p.setPen(QPen(QColor(0x70, 0x10, 0x14, 160), 2.5));
    p.drawRoundedRect(sq, s * 0.16, s * 0.16);
    p.end();
    save(img, "stopmacro.png");
}

// Two clockwise arrows chasing each other round the centre.
QPainterPath repeatArrows(QPointF c, qreal radius, qreal thickness)
{
    const QRectF orbit(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    QPainterPathStroker stroker;
    stroker.setWidth(thickness);
    // Flat caps end the band exactly at the arc's angles. Other caps would stick out past the tail
    // and narrow the gap to the other arrow's tip.
    stroker.setCapStyle(Qt::FlatCap);

    QPainterPath result;
    // The starts are half a turn apart and each band covers 132 degrees clockwise, 250 to 118 and
    // 70 to -62. That leaves 48 degrees for each head; with the sizes drawRepeat passes, a tip
    // reaches about 38 of them.
    for (qreal start : {250.0, 70.0}) {
        const qreal sweep = -132.0;
        QPainterPath arc;
        arc.arcMoveTo(orbit, start);
        arc.arcTo(orbit, start, sweep);
        // Turning the arc into a filled outline lets it merge with its head, so the edge pen finds
        // no line between them.
        result = result.united(stroker.createStroke(arc));

        // The angle where the band stops and the head begins. As a check of the two vectors below,
        // 90 degrees would give out = (0, -1), straight up, and ahead = (1, 0), to the right,
        // which is clockwise.
        const qreal end = qDegreesToRadians(start + sweep);
        const QPointF out(qCos(end), -qSin(end)); // away from the centre
        const QPointF ahead(qSin(end), qCos(end)); // clockwise tangent
        const QPointF base = c + out * radius;
        const qreal half = thickness * 1.25, length = thickness * 1.6;
        QPainterPath head;
        // The first point is repeated at the end because addPolygon does not close the outline
        // itself.
        head.addPolygon(QPolygonF({base + out * half, base + ahead * length,
                                   base - out * half, base + out * half}));
        result = result.united(head);
    }
    return result.simplified();
}

void drawRepeat(const Gloss &g, const QColor &arrowTop, const QColor &arrowBottom,
                const QColor &arrowEdge, const char *name)
{
    const int size = 256;
    QImage img = blank(size, size);
    QPainter p(&img);
    begin(p);

    // Faint square shadow, softened by stacking translucent rounded squares.
    for (int i = 0; i < 8; ++i) {
        // Each square lies 2 further in on all sides, so the layers add up towards the middle: one
        // layer of alpha 7 at the edge, about 20 percent black where all eight overlap. The disc
        // drawn next hides all but the corners.
        const qreal inset = 14 + i * 2.0;
        p.setBrush(QColor(0, 0, 0, 7));
        p.drawRoundedRect(QRectF(inset + 4, inset + 7, size - 2 * inset, size - 2 * inset - 6),
                          18, 18);
    }

    const QRectF face = drawGlossyButton(p, QRectF(10, 8, size - 20, size - 20), g);
    const QPainterPath arrows = repeatArrows(face.center(), face.width() * 0.27,
                                             face.width() * 0.13);
    // The gradient spans the whole face, not the arrows, so the arrows show colours from between
    // the two ends.
    QLinearGradient fill(face.topLeft(), face.bottomLeft());
    fill.setColorAt(0.0, arrowTop);
    fill.setColorAt(1.0, arrowBottom);
    p.setBrush(fill);
    p.setPen(QPen(arrowEdge, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(arrows);
    p.end();
    save(img, name);
}

// ---------------------------------------------------------- application icon

// 32 x 36, one character per pixel:
// '.' transparent, 'k' black, 't' tan, 'g' grey, 'w' white.
const char *const dog[] = {
    "................................",
    "..........kkkkkkkk..............",
    ".....kkkkkttttttttkkkkk.........",
    "....kkkkkkttttttttkkkkkk........",
    "...kkkkkkkttttttttkkkkkkk.......",
    "...kkkkkkttttttttttkkkkkk.......",
    "...kkkkkkttwkttwkttkkkkkk.......",
    "...kkkkkkttkkttkkttkkkkkk.......",
    "...kkkkkkttttttttttkkkkkk.......",
    "....kkkkktttkkkktttkkkkk........",
    "....kkkkkttttkkttttkkkkk........",
    ".....kkkkttttkkttttkkkk.........",
    "......kkktttkttktttkkk..........",
    "........kttttttttttk............",
    ".........kttttttttk.............",
    ".........kkkkkkkkkk.....kkkk....",
    ".........ktttggtttk....kttttk...",
    "........kttttttttttk...ktkkttk..",
    ".......kttttttttttttk...k..ktk..",
    ".......kttttttttttttk......ktk..",
    "......kttttttttttttttk.....ktk..",
    "......kttttttttttttttk.....ktk..",
    "......kttttttttttttttk....kttk..",
    ".....kttttttttttttttttk...ktk...",
    ".....kttkttttttttttkttk..kttk...",
    ".....kttkttttttttttkttk.kttk....",
    ".....kttkttttttttttktttttk......",
    "....ktttkttttkkttttktttttk......",
    "....ktttkttttkkttttktttkk.......",
    "....ktttkttttkkttttktttk........",
    "....ktttkttttkkttttktttk........",
    "....ktttkttttkkttttktttk........",
    ".....kttktkttkkttktkttk.........",
    ".....kttkttttkkttttkttk.........",
    ".....kkkkkkkkkkkkkkkkkk.........",
    "................................",
};
// Used as loop bounds and in the icon headers. checkDog compares them with the grid, so change
// both together. The icon directory stores each in a single byte.
const int dogW = 32, dogH = 36;

// Palette of the icon: black, grey, tan, then white for the rest.
QRgb paletteEntry(int i)
{
    // Indices 3 to 15 all give white, which lets writeDogIco fill a complete 16-entry colour
    // table. The order must match the numbers dogIndex returns.
    switch (i) {
    case 0: return qRgb(0, 0, 0);
    case 1: return qRgb(189, 189, 189);
    case 2: return qRgb(206, 156, 99);
    default: return qRgb(255, 255, 255);
    }
}

// Palette index of a grid character, or -1 for transparent.
int dogIndex(char ch)
{
    // The PNG writer skips -1, while the icon writer turns it into index 0 plus a mask bit. Any
    // character outside these five ends the program with status 1.
    switch (ch) {
    case '.': return -1;
    case 'k': return 0;
    case 'g': return 1;
    case 't': return 2;
    case 'w': return 3;
    }
    std::fprintf(stderr, "unknown pixel '%c' in the dog\n", ch);
    std::exit(1);
}

// Has to run before either writer: both index the grid by dogW and dogH without checking, so a
// short row would be read past its end.
void checkDog()
{
    if (int(sizeof dog / sizeof *dog) != dogH) {
        std::fprintf(stderr, "the dog has %d rows, not %d\n", int(sizeof dog / sizeof *dog), dogH);
        std::exit(1);
    }
    for (int y = 0; y < dogH; ++y) {
        if (int(qstrlen(dog[y])) != dogW) {
            std::fprintf(stderr, "row %d of the dog is not %d wide\n", y, dogW);
            std::exit(1);
        }
    }
}

// Low byte first, as icon files need on any host: 0x1234 becomes 34 12. put32 likewise writes its
// low half first.
void put16(QByteArray &b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); }
void put32(QByteArray &b, quint32 v)
{
    put16(b, quint16(v & 0xffff));
    put16(b, quint16(v >> 16));
}

void writeDogIco()
{
    // Bitmap rows are padded to whole 32-bit units. 32 pixels of 4 bits are 128 bits, or 16 bytes;
    // the one-bit mask needs 4 bytes. Over 36 rows that makes 576 and 144 bytes.
    const int xorStride = ((dogW * 4 + 31) / 32) * 4;
    const int andStride = ((dogW + 31) / 32) * 4;
    const int xorSize = xorStride * dogH, andSize = andStride * dogH;

    // Built before the directory, which has to state its size: 40 bytes of header, 64 of palette,
    // 576 of pixels and 144 of mask, 824 in all.
    QByteArray dib;
    put32(dib, 40);            // BITMAPINFOHEADER
    put32(dib, dogW);
    put32(dib, dogH * 2);      // icons count the mask in the height
    // One colour plane, then four bits per pixel.
    put16(dib, 1);
    put16(dib, 4);
    put32(dib, 0);             // BI_RGB
    put32(dib, xorSize + andSize);
    put32(dib, 0);
    put32(dib, 0);
    // The number of palette entries, which must match the loop below or readers would look for the
    // pixels in the wrong place.
    put32(dib, 16);
    put32(dib, 0);
    for (int i = 0; i < 16; ++i) {
        // Entries are stored blue, green, red and a zero byte, so tan (206, 156, 99) becomes 63 9C
        // CE 00.
        const QRgb c = paletteEntry(i);
        dib.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append('\0');
    }
    // Rows go bottom-up. Transparent pixels are index 0 under a set mask
    // bit, so the screen shows through unchanged.
    for (int y = dogH - 1; y >= 0; --y) {
        QByteArray row(xorStride, '\0');
        for (int x = 0; x < dogW; ++x) {
            // dogIndex gives -1 for transparent, which would set all the bits of the byte if it
            // were merged in.
            const int idx = qMax(0, dogIndex(dog[y][x]));
            // Two pixels share a byte, the left one in the high half: tan (2) followed by white
            // (3) gives 0x23.
            row[x / 2] = char(row[x / 2] | (x % 2 ? idx : idx << 4));
        }
        dib.append(row);
    }
    // The mask is a second full pass because it follows all the colour rows. The leftmost pixel
    // takes the highest bit: x = 9 sets 0x40 in byte 1.
    for (int y = dogH - 1; y >= 0; --y) {
        QByteArray row(andStride, '\0');
        for (int x = 0; x < dogW; ++x)
            if (dogIndex(dog[y][x]) < 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        dib.append(row);
    }

    QByteArray ico;
    // A reserved zero, type 1 for an icon, and a count of one image.
    put16(ico, 0);             // ICONDIR
    put16(ico, 1);
    put16(ico, 1);
    // Width, height, number of colours and a reserved zero, one byte each.
    ico.append(char(dogW)).append(char(dogH)).append(char(16)).append('\0');
    put16(ico, 1);
    put16(ico, 4);
    put32(ico, quint32(dib.size()));
    // Where the bitmap starts: after the 6-byte directory and its single 16-byte entry, at offset
    // 22.
    put32(ico, 6 + 16);
    ico.append(dib);

    QFile f(QDir(g_outDir).filePath(QStringLiteral("tarnwick.ico")));
    // A short write counts as a failure too.
    if (!f.open(QIODevice::WriteOnly) || f.write(ico) != ico.size()) {
        std::fprintf(stderr, "cannot write tarnwick.ico\n");
        std::exit(1);
    }
}

void drawDogPng()
{
    // Pixels are set one by one, without a painter, so edges stay hard and the colours match the
    // icon's exactly. Transparent ones are skipped and keep the blank background.
    QImage img = blank(dogW, dogH);
    for (int y = 0; y < dogH; ++y)
        for (int x = 0; x < dogW; ++x) {
            const int idx = dogIndex(dog[y][x]);
            if (idx >= 0)
                img.setPixel(x, y, paletteEntry(idx));
        }
    save(img, "tarnwick.png");
}

} // namespace

// Creates no application object: painting shapes onto a QImage works without one, whereas drawing
// text would need it. Wrong usage returns 2, a failed output 1.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-DIR\n", argv[0]);
        return 2;
    }
    g_outDir = QString::fromLocal8Bit(argv[1]);
    // mkpath also succeeds when the directory already exists, so the tool can be run again over
    // its earlier output.
    if (!QDir().mkpath(g_outDir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    // Each drawing has its own image, so their order is free. A failed save exits at once and
    // leaves the files already written in place.
    drawMacross();
    drawPowerButton(QColor(0x8b, 0xc3, 0x2c), "start.png");
    drawPowerButton(QColor(0xc3, 0x2c, 0x33), "stop.png");
    drawSettings();
    drawPlay();
    drawStopMacro();
    drawRepeat(greenGloss, Qt::white, QColor(0xd4, 0xf2, 0xc0), QColor(0x16, 0x4c, 0x0c, 150),
               "macroactive.png");
    const Gloss greyGloss{QColor(0x7a, 0x7a, 0x7a), QColor(0x38, 0x38, 0x38),
                          QColor(0xb8, 0xb8, 0xb8), QColor(0x5e, 0x5e, 0x5e), false};
    drawRepeat(greyGloss, Qt::white, QColor(0xdc, 0xdc, 0xdc), QColor(0x30, 0x30, 0x30, 150),
               "macropassive.png");

    // Must stay ahead of the two dog writers.
    checkDog();
    writeDogIco();
    drawDogPng();
    return 0;
}
