#include "generation/ImageQuery.h"

#include "core/Settings.h"

#include "core/Utils.h"

#include <QRandomGenerator>

namespace {
// The stored text of a settings key, or nothing when the key is absent or null.
bool setting_of(const Json& settings, const char* key, QString& value) {
    if (!settings.contains(key) || settings[key].is_null())
        return false;
    value = json_qstring(settings[key]);
    return true;
}
} // namespace

const QStringList ImageQuery::_MEDIUM = {
    QStringLiteral("Acrylic"),       QStringLiteral("Watercolor"),     QStringLiteral("Oil"),
    QStringLiteral("Pastel"),        QStringLiteral("Pen and ink"),    QStringLiteral("Graphite"),
    QStringLiteral("Charcoal"),      QStringLiteral("Colored pencil"), QStringLiteral("Marker"),
    QStringLiteral("Pencil crayon"), QStringLiteral("Clay"),           QStringLiteral("Sculpture"),
    QStringLiteral("Photography"),   QStringLiteral("Printmaking"),    QStringLiteral("Collage"),
    QStringLiteral("Assemblage"),    QStringLiteral("Textile art"),    QStringLiteral("Digital art"),
};

const QStringList ImageQuery::_LIGHTING = {
    QStringLiteral("Natural light"),
    QStringLiteral("Cinematic lighting"),
    QStringLiteral("Contre-jour lighting"),
    QStringLiteral("Dramatic lighting"),
    QStringLiteral("Tungsten light"),
    QStringLiteral("Fluorescent light"),
    QStringLiteral("Umbrella"),
    QStringLiteral("Barn doors"),
    QStringLiteral("Grid spot"),
    QStringLiteral("Reflector"),
    QStringLiteral("Lantern"),
    QStringLiteral("Icicle lights"),
    QStringLiteral("String lights"),
    QStringLiteral("Neon lights"),
    QStringLiteral("Flood light"),
    QStringLiteral("Spot light"),
    QStringLiteral("Rainbow lighting"),
    QStringLiteral("Red light"),
    QStringLiteral("Reflection"),
    QStringLiteral("Side lighting"),
    QStringLiteral("Stage lighting"),
    QStringLiteral("Studio lighting"),
    QStringLiteral("Sunset"),
    QStringLiteral("Task lighting"),
    QStringLiteral("Uplight"),
    QStringLiteral("UV light"),
    QStringLiteral("Warm lighting"),
    QStringLiteral("White light"),
};

const QMap<QString, QStringList> ImageQuery::_EMOTIONS = {
    {QStringLiteral("positives"),
     {QStringLiteral("Joyful"), QStringLiteral("Playful"), QStringLiteral("Curious"),
      QStringLiteral("Serene"), QStringLiteral("Romantic"), QStringLiteral("Enchanted"),
      QStringLiteral("Inspired"), QStringLiteral("Empowered"), QStringLiteral("Motivated"),
      QStringLiteral("Proud"), QStringLiteral("Confident"), QStringLiteral("Grateful"),
      QStringLiteral("Peaceful")}},
    {QStringLiteral("negatives"),
     {QStringLiteral("Terrified"), QStringLiteral("Shocked"),     QStringLiteral("Anxious"),
      QStringLiteral("Disturbed"), QStringLiteral("Suspicious"),  QStringLiteral("Angry"),
      QStringLiteral("Furious"),   QStringLiteral("Hateful"),     QStringLiteral("Frustrated"),
      QStringLiteral("Jealous"),   QStringLiteral("Envious"),     QStringLiteral("Sad"),
      QStringLiteral("Depressed"), QStringLiteral("Despairing"),  QStringLiteral("Hopeless"),
      QStringLiteral("Nostalgic"), QStringLiteral("Sentimental"), QStringLiteral("Confused"),
      QStringLiteral("Lost"),      QStringLiteral("Overwhelmed")}},
};

// From the Renaissance to the twentieth century, roughly by birth; the first is
// the default style.
const QStringList ImageQuery::_PAINTERS = {
    QStringLiteral("Leonardo da Vinci"),
    QStringLiteral("Sandro Botticelli"),
    QStringLiteral("Albrecht Dürer"),
    QStringLiteral("Michelangelo"),
    QStringLiteral("Raphael"),
    QStringLiteral("Titian"),
    QStringLiteral("Pieter Bruegel the Elder"),
    QStringLiteral("El Greco"),
    QStringLiteral("Caravaggio"),
    QStringLiteral("Peter Paul Rubens"),
    QStringLiteral("Diego Velázquez"),
    QStringLiteral("Rembrandt van Rijn"),
    QStringLiteral("Johannes Vermeer"),
    QStringLiteral("Francisco Goya"),
    QStringLiteral("J. M. W. Turner"),
    QStringLiteral("Eugène Delacroix"),
    QStringLiteral("Édouard Manet"),
    QStringLiteral("Paul Cézanne"),
    QStringLiteral("Claude Monet"),
    QStringLiteral("Pierre-Auguste Renoir"),
    QStringLiteral("Edgar Degas"),
    QStringLiteral("Paul Gauguin"),
    QStringLiteral("Vincent van Gogh"),
    QStringLiteral("Georges Seurat"),
    QStringLiteral("Gustav Klimt"),
    QStringLiteral("Edvard Munch"),
    QStringLiteral("Wassily Kandinsky"),
    QStringLiteral("Henri Matisse"),
    QStringLiteral("Pablo Picasso"),
    QStringLiteral("Salvador Dalí"),
};

QString ImageQuery::style_sentence(const QString& painter) {
    return QStringLiteral("The image must be in a %1 style.").arg(painter);
}

QString ImageQuery::lighting_sentence(const QString& lighting) {
    return QStringLiteral("The image scene must be lighting with %1.").arg(lighting);
}

QString ImageQuery::medium_sentence(const QString& medium) {
    return QStringLiteral("The image is paint with %1 medium.").arg(medium);
}

QString ImageQuery::emotion_sentence(const QString& emotion) {
    return QStringLiteral("The image must express an  %1 emotion.").arg(emotion);
}

ImageQuery::ImageQuery(const QString& prompt, const QString& mode, const Json& options)
    : Query(prompt, mode) {
    const Json settings = Settings::load().data();
    QString painter = _PAINTERS.front();
    QString lighting = _LIGHTING.front();
    QString medium = _MEDIUM.front();
    QString emotion;
    bool has_emotion = options.is_object() && options.contains("emotion");
    if (has_emotion)
        emotion = _EMOTIONS.value(QStringLiteral("positives")).front();

    // Stored values stand as they are, even outside the vocabularies.
    setting_of(settings, "painter", painter);
    setting_of(settings, "lighting", lighting);
    setting_of(settings, "medium", medium);
    if (setting_of(settings, "emotion", emotion))
        has_emotion = true;

    _prompt = prompt + QLatin1Char('.') + style_sentence(painter) + QLatin1Char(' ') +
              lighting_sentence(lighting) + QLatin1Char(' ') + medium_sentence(medium) + QLatin1Char(' ') +
              (has_emotion ? emotion_sentence(emotion) : QString());
}

QStringList ImageQuery::_pick_emotion(const QString& emotion_type, bool is_random) {
    const QStringList emotions = _EMOTIONS.value(emotion_type);
    if (!is_random || emotions.isEmpty())
        return emotions;
    const auto index = static_cast<qsizetype>(QRandomGenerator::global()->bounded(int(emotions.size())));
    return {emotions.at(index)};
}
