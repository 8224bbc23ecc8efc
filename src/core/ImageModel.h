#pragma once
#include <QSize>
#include <QString>
#include <QStringList>

// What a picture model accepts: its sizes, its qualities and the request
// fields it takes. The dall-e models answer with an address when asked
// (`response_format`) and take no `output_format`; every other model (the
// gpt-image models and whatever a compatible server names) answers in base64,
// refuses `response_format` and can be asked for JPEG.
class ImageModel {
  public:
    static constexpr const char* DEFAULT = "gpt-image-1";
    static constexpr const char* AUTO = "auto";
    // The models the settings offer; any other name may be typed in.
    static const QStringList KNOWN;

    enum class Family { Current, DallE3, DallE2 };

    explicit ImageModel(const QString& id = {});

    const QString& id() const { return _id; }
    Family family() const { return _family; }

    // The sizes the model takes, its default first.
    QStringList sizes() const;
    // The qualities it takes, its default first; none for dall-e-2.
    QStringList qualities() const;
    // Only the dall-e models take `response_format`; the others refuse it.
    bool takes_response_format() const { return _family != Family::Current; }
    // Only the current models can be asked for JPEG bytes.
    bool takes_output_format() const { return _family == Family::Current; }

    // The allowed size nearest to wanted ("256x256", "512", "1792x1024",
    // "auto"): the same shape first, then the nearest area. The default size
    // when wanted names none.
    QString nearest_size(const QString& wanted) const;
    // wanted when the model takes it, else its default quality (empty for dall-e-2).
    QString allowed_quality(const QString& wanted) const;

    // "256x256" or "512" as a size; an invalid size otherwise.
    static QSize parse_size(const QString& text);

  private:
    QString _id;
    Family _family;
};
