#pragma once
#include <QByteArray>

// The pictures are stored under names ending in ".jpg": their bytes must be
// JPEG whatever the service sent (PNG, WebP...).
class JpegBytes {
  public:
    // JPEG bytes start with this marker.
    static bool is_jpeg(const QByteArray& bytes);
    // bytes as they are when already JPEG; the picture they hold as JPEG when
    // they decode (transparent parts on white); nothing when they do not.
    static QByteArray convert(const QByteArray& bytes);
};
