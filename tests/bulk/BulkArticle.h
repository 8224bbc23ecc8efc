#pragma once
#include "core/Json.h"

#include <QByteArray>

// The content type and template the bulk tests write: three elements, each
// prompt naming the topic directly or through the title written before it.
namespace bulk_article {
inline const QByteArray CONTENT_YAML = "types:\n"
                                       "  - article:\n"
                                       "      - widgets:\n"
                                       "          - Main:\n"
                                       "              - title: input\n"
                                       "              - body: textarea\n"
                                       "              - excerpt: textarea\n";

inline Json default_template() {
    Json data = Json::object();
    data["title"] = "Title about {topic}";
    data["body"] = "Body for {title}";
    data["excerpt"] = "Excerpt for {title}";
    data["name"] = "default";
    data["seo"] = false;
    data["html"] = false;
    return data;
}
} // namespace bulk_article
