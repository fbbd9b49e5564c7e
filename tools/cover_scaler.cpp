/*
 * Decodes a picture with Qt, shrinks it, flattens it onto white and returns it as a JPEG through a
 * C interface. The caller owns the returned buffer and must hand it to vk_cover_free; the output
 * arguments are set only when the result is 1.
 */
#include "cover_scaler.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kJpegQuality = 90;
}

extern "C" {

__attribute__((visibility("default"))) int vk_cover_fit(const unsigned char* data, size_t size,
                                                        int max, unsigned char** out,
                                                        size_t* outSize, int* width, int* height) {
    QImage image;
    if (max <= 0 || !image.loadFromData(data, static_cast<int>(size))) return -1;
    if (image.width() <= max && image.height() <= max) return 0;
    // Both sides are bounds, and the longer one meets `max`: 1200x800 with 600 gives 600x400.
    const QImage scaled = image.scaled(max, max, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // JPEG holds no transparency: what shows through is white, as on a page.
    QImage flat(scaled.size(), QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before drawing.
    flat.fill(Qt::white);
    {
        // The block ends the painter before `flat` is saved.
        QPainter painter(&flat);
        painter.drawImage(0, 0, scaled);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !flat.save(&buffer, "JPG", kJpegQuality)) return -1;
    // Handed across the part's C boundary, freed by vk_cover_free.
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
    auto* bytes = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(jpeg.size())));
    if (!bytes) return -1;
    // Copied because `jpeg` releases its memory on return.
    std::memcpy(bytes, jpeg.constData(), static_cast<size_t>(jpeg.size()));
    *out = bytes;
    *outSize = static_cast<size_t>(jpeg.size());
    *width = flat.width();
    *height = flat.height();
    return 1;
}

// The buffer vk_cover_fit made.
// NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
__attribute__((visibility("default"))) void vk_cover_free(unsigned char* data) { std::free(data); }
}
