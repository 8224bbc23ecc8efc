#include "publishing/SeoMeta.h"

#include "publishing/WordpressApi.h"

#include <QRegularExpression>

const char* const SeoMeta::YOAST_DESCRIPTION = "_yoast_wpseo_metadesc";
const char* const SeoMeta::YOAST_KEYWORD = "_yoast_wpseo_focuskw";
const char* const SeoMeta::RANK_MATH_DESCRIPTION = "rank_math_description";
const char* const SeoMeta::RANK_MATH_KEYWORDS = "rank_math_focus_keyword";

namespace {
QString element_text(const Json& content, const char* name) {
    return content.is_object() && content.contains(name) ? json_qstring(content.at(name)) : QString();
}

// The excerpt may be HTML when the content is written as HTML; a meta
// description is plain text on one line.
QString plain_text(const QString& text) {
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString plain = text;
    return WordpressApi::decode_html(plain.replace(tag, QStringLiteral(" "))).simplified();
}

bool exposes(const Json& meta, const char* key) {
    return meta.is_object() && meta.contains(key);
}

void put(Json& fields, const Json& exposed, const char* key, const QString& value) {
    if (!value.isEmpty() && exposes(exposed, key))
        fields[key] = to_std(value);
}
} // namespace

Json SeoMeta::fields(const Json& content, const Json& exposed) {
    const QString description = plain_text(element_text(content, "excerpt"));
    const QStringList keywords = WordpressApi::term_names(element_text(content, "keywords"));
    Json fields = Json::object();
    put(fields, exposed, YOAST_DESCRIPTION, description);
    put(fields, exposed, YOAST_KEYWORD, keywords.value(0));
    put(fields, exposed, RANK_MATH_DESCRIPTION, description);
    put(fields, exposed, RANK_MATH_KEYWORDS, keywords.join(QLatin1Char(',')));
    return fields;
}

QStringList SeoMeta::dropped(const Json& written, const Json& answer_meta) {
    QStringList lost;
    for (auto it = written.begin(); it != written.end(); ++it) {
        const bool kept = answer_meta.is_object() && answer_meta.contains(it.key()) &&
                          answer_meta.at(it.key()) == it.value();
        if (!kept)
            lost << to_qstring(it.key());
    }
    return lost;
}

QString SeoMeta::label(const QString& key) {
    if (key == QLatin1String(YOAST_DESCRIPTION))
        return QStringLiteral("Yoast SEO description");
    if (key == QLatin1String(YOAST_KEYWORD))
        return QStringLiteral("Yoast SEO focus keyphrase");
    if (key == QLatin1String(RANK_MATH_DESCRIPTION))
        return QStringLiteral("Rank Math description");
    if (key == QLatin1String(RANK_MATH_KEYWORDS))
        return QStringLiteral("Rank Math focus keywords");
    return key;
}
