/*
 * Supplies the shared inputs of the editor tests and two helpers for checking an editor.
 * make_resources turns a YAML layout into a TestResourceRoot and ships the article template under
 * the name default; the layout is CONTENT_YAML unless a test passes its own, and the caller owns
 * the returned root. SwitchRecorder collects each name field an editor announces while the
 * recorder lives. user_controls gathers the widgets a user operates, so a test can inspect each
 * one.
 */
#pragma once
// Shared set-up of the editor tests: a resource folder with three content
// types. article has two components (its Main one with a "name" element) and
// two targets; memo has one component and no target; digest has one target
// with a drop-down field.
#include "config/TestResourceRoot.h"
#include "core/Json.h"
#include "gui/configuration/ConfEditorWidget.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <memory>

namespace editors_fixture {

// Nesting runs type, then widgets or targets, then component or target, then field: kind, with a
// target's fields inside its api list. The kinds used are input, textarea and select. Tests add
// fields by replacing one exact line of this text, and QByteArray::replace does nothing when the
// line is not found, so changing a line's spacing can quietly stop such a splice.
inline const QByteArray CONTENT_YAML = "types:\n"
                                       "  - article:\n"
                                       "      - widgets:\n"
                                       "          - seo:\n"
                                       "              - tags: input\n"
                                       "          - Main:\n"
                                       "              - body: textarea\n"
                                       "              - name: input\n"
                                       "              - title: input\n"
                                       "      - targets:\n"
                                       "          - wordpress:\n"
                                       "              - api:\n"
                                       "                  - user: input\n"
                                       "                  - post_type: input\n"
                                       "                  - host: input\n"
                                       "                  - password: input\n"
                                       "                  - post_status: input\n"
                                       "          - ghost:\n"
                                       "              - api:\n"
                                       "                  - url: input\n"
                                       "                  - key: textarea\n"
                                       "  - memo:\n"
                                       "      - widgets:\n"
                                       "          - Main:\n"
                                       "              - summary: textarea\n"
                                       "              - title: input\n"
                                       "  - digest:\n"
                                       "      - widgets:\n"
                                       "          - Main:\n"
                                       "              - title: input\n"
                                       "      - targets:\n"
                                       "          - medium:\n"
                                       "              - api:\n"
                                       "                  - token: input\n"
                                       "                  - channel: select\n";

// Template values for article's default entry. Besides article's own fields it sets style,
// language, seo and html, and the {TOPIC} and {TITLE} text is stored exactly as written.
inline Json shipped_article_template() {
    Json data = Json::object();
    data["title"] = "Shipped title about {TOPIC}";
    data["body"] = "Shipped body for {TITLE}";
    data["tags"] = "Shipped tags";
    data["name"] = "default";
    data["style"] = "Serious";
    data["language"] = "English";
    data["seo"] = false;
    data["html"] = false;
    return data;
}

// ship_template is called for article whatever yaml is passed, including a variant layout handed
// in by a test.
inline std::unique_ptr<TestResourceRoot> make_resources(const QByteArray& yaml = CONTENT_YAML) {
    auto root = std::make_unique<TestResourceRoot>(yaml);
    root->ship_template(QStringLiteral("article"), QStringLiteral("default"), shipped_article_template());
    return root;
}

// The name fields an editor announced, in order.
struct SwitchRecorder {
    // Connecting in the constructor means only emissions after construction are recorded. The
    // lambda captures this, so copying is deleted and the destructor disconnects; without that, a
    // signal sent after the recorder is gone would append to a freed list.
    explicit SwitchRecorder(ConfEditorWidget* editor)
        : connection(QObject::connect(editor, &ConfEditorWidget::name_field_switched,
                                      [this](QLineEdit* field) { fields << field; })) {}
    ~SwitchRecorder() { QObject::disconnect(connection); }
    SwitchRecorder(const SwitchRecorder&) = delete;
    SwitchRecorder& operator=(const SwitchRecorder&) = delete;
    QMetaObject::Connection connection;
    // One entry per emission, in emission order and with repeats kept, so its size counts the
    // switches.
    QList<QLineEdit*> fields;
};

// Every control a user can click or type into, for the accessible-name check.
inline QList<QWidget*> user_controls(QWidget* root) {
    // findChildren searches all descendants, not only direct children. The button test covers
    // every QAbstractButton subclass, check boxes included.
    QList<QWidget*> controls;
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(child) || qobject_cast<QPlainTextEdit*>(child) ||
            qobject_cast<QTextEdit*>(child) || qobject_cast<QComboBox*>(child) ||
            qobject_cast<QAbstractButton*>(child)) {
            // A combo box's own line edit belongs to it; a child window (the
            // placeholder message) is a dialog of its own.
            if (qobject_cast<QComboBox*>(child->parentWidget()) || child->window() != root->window())
                continue;
            controls << child;
        }
    }
    return controls;
}

} // namespace editors_fixture
