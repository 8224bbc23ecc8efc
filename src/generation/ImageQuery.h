#pragma once
#include "core/Json.h"
#include "generation/Query.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The picture's description followed by four fixed sentences naming the
// painter's style, the lighting, the medium and the emotion of the picture.
// The values come from the image settings, else from the first entry of each
// vocabulary. The image settings editor offers exactly these vocabularies.
class ImageQuery : public Query {
  public:
    static const QStringList _MEDIUM;
    static const QStringList _LIGHTING;
    // Keys "positives" and "negatives".
    static const QMap<QString, QStringList> _EMOTIONS;
    static const QStringList _PAINTERS;

    // options: only the presence of "emotion" matters; it adds the emotion
    // sentence with the first positive emotion when the settings name none.
    explicit ImageQuery(const QString& prompt = {}, const QString& mode = {},
                        const Json& options = Json::object());

    // The emotions of "positives" or "negatives"; with is_random, a list of one
    // of them chosen uniformly at random. Any other type gives an empty list.
    static QStringList _pick_emotion(const QString& emotion_type, bool is_random = false);

    // Kept for callers; they take no part in the composition.
    const QString& medium() const { return _medium; }
    void set_medium(const QString& medium) { _medium = medium; }
    const QString& color() const { return _color; }
    void set_color(const QString& color) { _color = color; }
    const QString& emotion() const { return _emotion; }
    void set_emotion(const QString& emotion) { _emotion = emotion; }
    const QString& painters() const { return _painters; }
    void set_painters(const QString& painters) { _painters = painters; }
    const QString& lighting() const { return _lighting; }
    void set_lighting(const QString& lighting) { _lighting = lighting; }

    static QString style_sentence(const QString& painter);
    static QString lighting_sentence(const QString& lighting);
    static QString medium_sentence(const QString& medium);
    static QString emotion_sentence(const QString& emotion);

  private:
    QString _medium;
    QString _color;
    QString _emotion;
    QString _painters;
    QString _lighting;
};
