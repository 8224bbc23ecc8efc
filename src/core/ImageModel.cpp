#include "core/ImageModel.h"

#include <cmath>
#include <limits>

namespace {
// How far apart two sizes are: a different shape outweighs any area.
double distance(const QSize& a, const QSize& b) {
    const double shape =
        std::fabs(std::log(double(a.width()) / a.height()) - std::log(double(b.width()) / b.height()));
    const double area =
        std::fabs(std::log(double(a.width()) * a.height() / (double(b.width()) * b.height())));
    return shape * 100.0 + area;
}
} // namespace

const QStringList ImageModel::KNOWN = {
    QStringLiteral("gpt-image-1"),
    QStringLiteral("gpt-image-1-mini"),
    QStringLiteral("dall-e-3"),
    QStringLiteral("dall-e-2"),
};

ImageModel::ImageModel(const QString& id)
    : _id(id.trimmed().isEmpty() ? QLatin1String(DEFAULT) : id.trimmed()), _family(Family::Current) {
    if (_id.startsWith(QLatin1String("dall-e-2")))
        _family = Family::DallE2;
    else if (_id.startsWith(QLatin1String("dall-e-3")))
        _family = Family::DallE3;
}

QStringList ImageModel::sizes() const {
    switch (_family) {
    case Family::DallE2:
        return {QStringLiteral("1024x1024"), QStringLiteral("512x512"), QStringLiteral("256x256")};
    case Family::DallE3:
        return {QStringLiteral("1024x1024"), QStringLiteral("1792x1024"), QStringLiteral("1024x1792")};
    case Family::Current:
        break;
    }
    return {QStringLiteral("1024x1024"), QStringLiteral("1536x1024"), QStringLiteral("1024x1536"),
            QLatin1String(AUTO)};
}

QStringList ImageModel::qualities() const {
    switch (_family) {
    case Family::DallE2:
        return {};
    case Family::DallE3:
        return {QStringLiteral("standard"), QStringLiteral("hd")};
    case Family::Current:
        break;
    }
    return {QLatin1String(AUTO), QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high")};
}

QSize ImageModel::parse_size(const QString& text) {
    const QStringList parts = text.trimmed().toLower().split(QLatin1Char('x'));
    if (parts.isEmpty() || parts.size() > 2)
        return {};
    bool width_ok = false;
    bool height_ok = false;
    const int width = parts.front().trimmed().toInt(&width_ok);
    const int height = parts.size() == 2 ? parts.back().trimmed().toInt(&height_ok) : width;
    if (parts.size() == 1)
        height_ok = width_ok;
    if (!width_ok || !height_ok || width <= 0 || height <= 0)
        return {};
    return {width, height};
}

QString ImageModel::nearest_size(const QString& wanted) const {
    const QStringList allowed = sizes();
    const QString text = wanted.trimmed().toLower();
    if (allowed.contains(text))
        return text;
    const QSize size = parse_size(text);
    if (!size.isValid())
        return allowed.front();
    QString nearest = allowed.front();
    double best = std::numeric_limits<double>::max();
    for (const QString& candidate : allowed) {
        const QSize option = parse_size(candidate);
        if (!option.isValid())
            continue; // "auto" is only ever chosen by name
        const double d = distance(size, option);
        if (d < best) {
            best = d;
            nearest = candidate;
        }
    }
    return nearest;
}

QString ImageModel::allowed_quality(const QString& wanted) const {
    const QStringList allowed = qualities();
    if (allowed.isEmpty())
        return {};
    const QString text = wanted.trimmed().toLower();
    return allowed.contains(text) ? text : allowed.front();
}
