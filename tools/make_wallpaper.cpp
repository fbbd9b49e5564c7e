// Draws the 650 x 400 wallpaper: a deep teal gradient with soft sound waves.
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-wallpaper OUT.bmp\n");
        return 2;
    }
    const int w = 650, h = 400;
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0.0, QColor(8, 44, 58));
    sky.setColorAt(0.55, QColor(12, 92, 104));
    sky.setColorAt(1.0, QColor(20, 140, 138));
    p.fillRect(0, 0, w, h, sky);

    // Glows behind the panes.
    for (auto [x, y, r, a] : {std::tuple{520, 90, 260, 70}, std::tuple{120, 330, 220, 50}}) {
        // Past its radius the gradient keeps its last colour, whose alpha is 0, so filling the
        // whole image tints only the circle around (x, y).
        QRadialGradient glow(x, y, r);
        glow.setColorAt(0.0, QColor(120, 230, 220, a));
        glow.setColorAt(1.0, QColor(120, 230, 220, 0));
        p.fillRect(0, 0, w, h, glow);
    }

    // Sound waves across the window.
    for (int k = 0; k < 7; ++k) {
        QPainterPath wave;
        // From k = 0 to 6 the waves grow taller (18 to 60), lie lower (150 to 282) and ripple
        // faster. The exponential below shapes each one: full height at x = 330, about 54% of it
        // at x = 0.
        const double amp = 18 + 7 * k, base = 150 + 22 * k, freq = 0.011 + 0.0017 * k;
        wave.moveTo(0, base);
        for (int x = 0; x <= w; x += 4)
            wave.lineTo(x, base + amp * std::sin(freq * x + k * 0.9) *
                                      std::exp(-std::pow((x - 330.0) / 420.0, 2)));
        p.setPen(QPen(QColor(160, 240, 230, 38 + 9 * k), 1.6 + 0.25 * k));
        p.drawPath(wave);
    }

    // A faint equaliser along the bottom edge.
    for (int x = 6, i = 0; x < w; x += 13, ++i) {
        // Bars are 12 to 46 pixels high: the product of sine and cosine stays within 0..1, and the
        // first, at i = 0, gets the bare 12.
        int bar = 12 + static_cast<int>(34 * std::fabs(std::sin(i * 0.7) * std::cos(i * 0.23)));
        p.fillRect(x, h - bar, 8, bar, QColor(170, 250, 240, 26));
    }
    // Painting has to end before the image is saved.
    p.end();
    return image.save(QString::fromLocal8Bit(argv[1]), "BMP") ? 0 : 1;
}
