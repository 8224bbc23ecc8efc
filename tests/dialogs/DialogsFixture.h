#pragma once
// Shared set-up of the dialog tests: a resource folder with a content type that
// has two publishing targets (article) and one without any (memo), shipped and
// user templates, saved target configurations and content documents.
#include "config/TestResourceRoot.h"
#include "core/AppContext.h"
#include "core/Json.h"
#include "core/Utils.h"
#include "storage/ContentManager.h"
#include "storage/TargetManager.h"
#include "storage/TemplateManager.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextEdit>
#include <memory>

namespace dialogs_fixture {

inline const QByteArray CONTENT_YAML = "types:\n"
                                       "  - article:\n"
                                       "      - widgets:\n"
                                       "          - Main:\n"
                                       "              - title: input\n"
                                       "              - body: textarea\n"
                                       "      - targets:\n"
                                       "          - wordpress:\n"
                                       "              - api:\n"
                                       "                  - host: input\n"
                                       "                  - user: input\n"
                                       "          - ghost:\n"
                                       "              - api:\n"
                                       "                  - host: input\n"
                                       "  - memo:\n"
                                       "      - widgets:\n"
                                       "          - Main:\n"
                                       "              - title: input\n"
                                       "              - body: textarea\n";

inline Json template_data(const QString& name, const char* style) {
    Json data = Json::object();
    data["title"] = to_std(QStringLiteral("Title of ") + name + QStringLiteral(" about {topic}"));
    data["body"] = "Body for {title}";
    data["name"] = to_std(name);
    data["style"] = style;
    data["language"] = "English";
    data["seo"] = false;
    data["html"] = false;
    return data;
}

class Resources {
  public:
    Resources() {
        const QString shipped_images = APPCTX.resource_root() + QStringLiteral("/images");
        _root = std::make_unique<TestResourceRoot>(CONTENT_YAML);
        QDir().mkpath(_root->path() + QStringLiteral("/images"));
        for (const QString& name : QDir(shipped_images).entryList(QDir::Files))
            QFile::copy(shipped_images + QLatin1Char('/') + name,
                        _root->path() + QStringLiteral("/images/") + name);
        for (const QString& type : {QStringLiteral("article"), QStringLiteral("memo")})
            _root->ship_template(type, QStringLiteral("default"),
                                 template_data(QStringLiteral("default"), "Serious"));
    }
    TestResourceRoot& root() { return *_root; }

  private:
    std::unique_ptr<TestResourceRoot> _root;
};

// Removes every user document of both types.
inline void remove_documents() {
    for (const QString& type : {QStringLiteral("article"), QStringLiteral("memo")})
        delete_path(USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + type);
}

inline void write_user_template(const QString& type, const QString& name, const char* style) {
    TemplateManager(type + QStringLiteral("/templates/") + name)._write(template_data(name, style));
}

inline void write_target_conf(const QString& target, const QString& name) {
    Json data = Json::object();
    data["host"] = to_std(name + QStringLiteral(".example"));
    data["name"] = to_std(name);
    TargetManager(QStringLiteral("article/targets/") + target + QLatin1Char('/') + name)._write(data);
}

// A content document as the list creates it, with extra keys merged over it.
inline void write_content(const QString& type, const QString& name, const Json& extra = Json::object()) {
    ContentManager document(type + QStringLiteral("/contents/") + name);
    document._write(Json::object(), {QStringLiteral("title"), QStringLiteral("body")});
    if (!extra.empty())
        document._write(extra);
}

inline Json read_content(const QString& type, const QString& name) {
    return read_json_path(USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + type + QStringLiteral("/contents/") +
                          name + QStringLiteral(".json"));
}

// The controls inside root that a user can click or type into and that have
// no accessible name (a button's text counts as its name).
inline QStringList unnamed_controls(QWidget* root) {
    auto inner_part = [](const QWidget* widget) {
        for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
            if (qobject_cast<const QComboBox*>(up) || up->inherits("QTabBar") ||
                up->inherits("QComboBoxPrivateContainer") || up->inherits("QCalendarWidget"))
                return true;
        }
        return widget->objectName().startsWith(QLatin1String("qt_"));
    };
    QStringList unnamed;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                             qobject_cast<QComboBox*>(widget) || qobject_cast<QTextEdit*>(widget) ||
                             qobject_cast<QPlainTextEdit*>(widget) ||
                             qobject_cast<QAbstractItemView*>(widget) ||
                             widget->inherits("QAbstractSlider") || widget->inherits("QAbstractSpinBox");
        if (!control || inner_part(widget))
            continue;
        QString name = widget->accessibleName();
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (name.isEmpty() && button)
            name = button->text().remove(QLatin1Char('&'));
        if (name.isEmpty())
            unnamed << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
                           widget->objectName();
    }
    return unnamed;
}

} // namespace dialogs_fixture
