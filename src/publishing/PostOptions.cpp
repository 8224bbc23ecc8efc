#include "publishing/PostOptions.h"

namespace {
QString text_at(const Json& document, const char* key) {
    return document.is_object() && document.contains(key) && document.at(key).is_string()
               ? to_qstring(document.at(key).get<std::string>())
               : QString();
}

QStringList names_at(const Json& document, const char* key) {
    QStringList names;
    if (!document.is_object() || !document.contains(key) || !document.at(key).is_array())
        return names;
    for (const Json& entry : document.at(key)) {
        const QString name = entry.is_string() ? to_qstring(entry.get<std::string>()).trimmed() : QString();
        // Categories are told apart without regard to letter case, as the site does.
        if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive))
            names << name;
    }
    return names;
}
} // namespace

const QStringList PostOptions::KEYS = {QStringLiteral("categories"), QStringLiteral("publish_when"),
                                       QStringLiteral("publish_date"), QStringLiteral("slug")};

PostOptions PostOptions::from_json(const Json& document) {
    PostOptions options;
    options.categories = names_at(document, "categories");
    options.when = when_of(text_at(document, "publish_when"));
    const QString date = text_at(document, "publish_date");
    if (!date.isEmpty())
        options.date = QDateTime::fromString(date, Qt::ISODate).toUTC();
    options.slug = text_at(document, "slug").trimmed();
    // A schedule without a usable date cannot be kept: the target decides then.
    if (options.when == When::Schedule && !options.date.isValid())
        options.when = When::Target;
    return options;
}

Json PostOptions::to_json() const {
    Json options = Json::object();
    Json names = Json::array();
    for (const QString& name : categories)
        names.push_back(to_std(name));
    options["categories"] = names;
    options["publish_when"] = to_std(when_name(when));
    options["publish_date"] = date.isValid() ? to_std(date.toUTC().toString(Qt::ISODate)) : std::string();
    options["slug"] = to_std(slug);
    return options;
}

bool PostOptions::is_default() const {
    return *this == PostOptions{};
}

bool PostOptions::operator==(const PostOptions& other) const {
    return categories == other.categories && when == other.when && date == other.date && slug == other.slug;
}

QString PostOptions::when_name(When when) {
    switch (when) {
    case When::Now:
        return QStringLiteral("now");
    case When::Draft:
        return QStringLiteral("draft");
    case When::Schedule:
        return QStringLiteral("schedule");
    case When::Target:
        break;
    }
    return QStringLiteral("target");
}

PostOptions::When PostOptions::when_of(const QString& name) {
    for (When when : {When::Now, When::Draft, When::Schedule})
        if (name == when_name(when))
            return when;
    return When::Target;
}

QString PostOptions::status() const {
    switch (when) {
    case When::Now:
        return QStringLiteral("publish");
    case When::Draft:
        return QStringLiteral("draft");
    case When::Schedule:
        return QStringLiteral("future");
    case When::Target:
        break;
    }
    return {};
}

bool PostOptions::has_passed(const QDateTime& now) const {
    return when == When::Schedule && date.isValid() && date <= now;
}

void PostOptions::apply_to(Json& fields) const {
    if (!status().isEmpty())
        fields["status"] = to_std(status());
    if (when == When::Schedule)
        fields["date_gmt"] = to_std(date_gmt_text(date));
    if (!slug.isEmpty())
        fields["slug"] = to_std(slug);
}

QString PostOptions::date_gmt_text(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}
