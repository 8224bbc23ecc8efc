#pragma once
#include <QByteArray>
#include <QString>

// A picture handed over by image generation: its file name, media type, its
// bytes as standard Base64 text, and whether it may replace an existing file.
struct GeneratedImage {
    QString name;
    QString type;
    QByteArray bits;
    bool overwrite = false;
};
