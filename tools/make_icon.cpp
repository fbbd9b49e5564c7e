// Draws the application icon for the desktop's menus and docks: a teal tile like the
// wallpaper, a note, and an arrow that turns it into sound waves. Written as PNG files
// in the sizes of the hicolor icon theme: OUT/hicolor/NxN/apps/varnalo-kesh.png.
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// Drawn on a 256 x 256 canvas, scaled to the size asked for.
void Draw(QPainter& p) {
    QLinearGradient tile(0, 0, 256, 256);
    tile.setColorAt(0.0, QColor(12, 92, 104));
    tile.setColorAt(1.0, QColor(20, 150, 142));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    // The note: two heads joined by a beam.
    const QColor white(245, 252, 250);
    p.setBrush(white);
    p.drawEllipse(QRectF(38, 150, 44, 34));
    p.drawEllipse(QRectF(98, 136, 44, 34));
    p.drawRect(QRectF(72, 70, 10, 96));
    p.drawRect(QRectF(132, 56, 10, 96));
    QPainterPath beam;
    beam.moveTo(72, 70);
    beam.lineTo(142, 56);
    beam.lineTo(142, 80);
    beam.lineTo(72, 94);
    beam.closeSubpath();
    p.drawPath(beam);

    // The arrow, then the waves it becomes.
    QPen pen(QColor(160, 240, 230), 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(150, 196), QPointF(196, 196));
    p.drawPolyline(QPolygonF({QPointF(182, 182), QPointF(198, 196), QPointF(182, 210)}));
    pen.setWidth(10);
    p.setPen(pen);
    for (int k = 0; k < 3; ++k) {
        const double r = 22 + 20 * k;
        p.drawArc(QRectF(172 - r, 110 - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-icon OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 256.0, size / 256.0);
        Draw(p);
        p.end();
        const QString dir = QString("%1/hicolor/%2x%2/apps").arg(out).arg(size);
        if (!QDir().mkpath(dir) || !image.save(dir + "/varnalo-kesh.png", "PNG")) {
            std::fprintf(stderr, "make-icon: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
