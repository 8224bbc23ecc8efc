#include "generation/JpegBytes.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace {
constexpr int JPEG_QUALITY = 92;
}

bool JpegBytes::is_jpeg(const QByteArray& bytes) {
    return bytes.startsWith(QByteArray("\xFF\xD8\xFF", 3));
}

QByteArray JpegBytes::convert(const QByteArray& bytes) {
    if (is_jpeg(bytes))
        return bytes;
    const QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return {};
    // JPEG has no transparency: without a background it would turn black.
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!opaque.save(&buffer, "JPG", JPEG_QUALITY))
        return {};
    return jpeg;
}
