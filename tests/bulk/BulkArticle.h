#pragma once
#include "core/Json.h"
#include "storage/ContentManager.h"
#include "workspace/BulkRow.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

// The content type and template the bulk tests write: three elements, each
// prompt naming the topic directly or through the title written before it,
// and a WordPress target.
namespace bulk_article {
inline const QByteArray CONTENT_YAML = "types:\n"
                                       "  - article:\n"
                                       "      - widgets:\n"
                                       "          - Main:\n"
                                       "              - title: input\n"
                                       "              - body: textarea\n"
                                       "              - excerpt: textarea\n"
                                       "      - targets:\n"
                                       "          - wordpress:\n"
                                       "              - api:\n"
                                       "                  - host: input\n"
                                       "                  - user: input\n"
                                       "                  - password: input\n"
                                       "                  - post_type: input\n"
                                       "                  - post_status: input\n";

inline const QStringList ELEMENTS{QStringLiteral("title"), QStringLiteral("body"), QStringLiteral("excerpt")};
inline const QStringList TOPICS{QStringLiteral("Alpha"),  QStringLiteral("Bravo"), QStringLiteral("Charlie"),
                                QStringLiteral("Delta"),  QStringLiteral("Echo"),  QStringLiteral("Foxtrot"),
                                QStringLiteral("Golf"),   QStringLiteral("Hotel"), QStringLiteral("India"),
                                QStringLiteral("Juliett")};

// The element and the topic a prompt asks for; empty when it is not one of the queue's.
inline std::pair<QString, QString> asked_for(const std::string& prompt) {
    const QString text = QString::fromStdString(prompt).toLower();
    QString element;
    if (text.contains(QLatin1String("title about")))
        element = QStringLiteral("title");
    else if (text.contains(QLatin1String("body for")))
        element = QStringLiteral("body");
    else if (text.contains(QLatin1String("excerpt for")))
        element = QStringLiteral("excerpt");
    for (const QString& topic : TOPICS) {
        if (text.contains(topic.toLower()))
            return {element, topic};
    }
    return {element, QString()};
}

// What the fake service writes for an element of a topic.
inline QString written(const QString& element, const QString& topic) {
    return element + QStringLiteral(" of ") + topic;
}

// The first count topics as rows of the article's default template, ids from 1.
inline std::vector<BulkRow> rows_of(int count, const QString& target = {}) {
    std::vector<BulkRow> rows;
    for (int i = 0; i < count; ++i) {
        BulkRow row;
        row.id = i + 1;
        row.topic = TOPICS.at(i);
        row.content_type = QStringLiteral("article");
        row.template_name = QStringLiteral("default");
        row.target = target;
        rows.push_back(row);
    }
    return rows;
}

inline Json document_of(const QString& name) {
    return ContentManager(QStringLiteral("article/contents/") + name)._read();
}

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
