#pragma once
// Shared set-up of the main window tests: a resource folder with two content
// types (article, memo), their shipped default templates and the application's
// icons, and helpers that write content documents into the scratch home.
#include "config/TestResourceRoot.h"
#include "core/AppContext.h"
#include "core/Json.h"
#include "core/Utils.h"
#include "storage/ContentManager.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <memory>

namespace window_fixture {

inline const QByteArray CONTENT_YAML = "types:\n"
                                       "  - article:\n"
                                       "      - widgets:\n"
                                       "          - Main:\n"
                                       "              - title: input\n"
                                       "              - body: textarea\n"
                                       "  - memo:\n"
                                       "      - widgets:\n"
                                       "          - Main:\n"
                                       "              - title: input\n";

inline Json shipped_template(const char* style, const char* language, bool seo) {
    Json data = Json::object();
    data["title"] = "Title about {topic}";
    data["body"] = "Body for {title}";
    data["name"] = "default";
    data["style"] = style;
    data["language"] = language;
    data["seo"] = seo;
    data["html"] = false;
    return data;
}

class Resources {
  public:
    Resources() {
        // The icons come from the application's own images folder.
        const QString shipped_images = APPCTX.resource_root() + QStringLiteral("/images");
        _root = std::make_unique<TestResourceRoot>(CONTENT_YAML);
        QDir().mkpath(_root->path() + QStringLiteral("/images"));
        for (const QString& name : QDir(shipped_images).entryList(QDir::Files))
            QFile::copy(shipped_images + QLatin1Char('/') + name,
                        _root->path() + QStringLiteral("/images/") + name);
        _root->ship_template(QStringLiteral("article"), QStringLiteral("default"),
                             shipped_template("Serious", "English", false));
        _root->ship_template(QStringLiteral("memo"), QStringLiteral("default"),
                             shipped_template("Serious", "English", false));
    }
    TestResourceRoot& root() { return *_root; }

  private:
    std::unique_ptr<TestResourceRoot> _root;
};

inline QString contents_dir(const QString& type) {
    return USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + type + QStringLiteral("/contents");
}

inline QString content_path(const QString& type, const QString& name) {
    return contents_dir(type) + QLatin1Char('/') + name + QStringLiteral(".json");
}

// Removes every document of both types, so each test starts from an empty list.
inline void remove_documents() {
    for (const QString& type : {QStringLiteral("article"), QStringLiteral("memo")})
        delete_path(USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + type);
}

// A content document as the list creates it, with extra keys merged over it.
inline void write_content(const QString& type, const QString& name, const Json& extra = Json::object()) {
    const QStringList labels = type == QLatin1String("memo")
                                   ? QStringList{QStringLiteral("title")}
                                   : QStringList{QStringLiteral("title"), QStringLiteral("body")};
    ContentManager document(type + QStringLiteral("/contents/") + name);
    document._write(Json::object(), labels);
    if (!extra.empty())
        document._write(extra);
}

inline Json read_content(const QString& type, const QString& name) {
    return read_json_path(content_path(type, name));
}

} // namespace window_fixture
