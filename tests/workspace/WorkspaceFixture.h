#pragma once
// Shared set-up of the workspace tests: a resource folder with two content
// types and their shipped templates, a stored OpenAI key, and a stand-in for
// the main window that counts status bar rebuilds.
#include "config/ContentConfig.h"
#include "config/TestResourceRoot.h"
#include "core/Json.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "gui/common/WindowServices.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "storage/ContentManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>

namespace QTest {
template <> inline char* toString(const Json& value) {
    return qstrdup(value.dump().c_str());
}
} // namespace QTest

namespace workspace_fixture {

// article: six elements over two components; memo: one component with a
// drop-down element.
inline const QByteArray CONTENT_YAML = "types:\n"
                                       "  - article:\n"
                                       "      - widgets:\n"
                                       "          - seo:\n"
                                       "              - tags: input\n"
                                       "              - keywords: input\n"
                                       "          - Main:\n"
                                       "              - image: image\n"
                                       "              - excerpt: textarea\n"
                                       "              - body: textarea\n"
                                       "              - title: input\n"
                                       "  - memo:\n"
                                       "      - widgets:\n"
                                       "          - Main:\n"
                                       "              - summary: textarea\n"
                                       "              - mood: select\n"
                                       "              - title: input\n";

inline const QStringList ARTICLE_ELEMENTS{QStringLiteral("title"),    QStringLiteral("body"),
                                          QStringLiteral("excerpt"),  QStringLiteral("image"),
                                          QStringLiteral("keywords"), QStringLiteral("tags")};

// Prompts that each name the elements before them, so a request shows what
// the step saw.
inline Json article_template(const QString& name = QStringLiteral("default")) {
    Json data = Json::object();
    data["title"] = "Title about {topic}";
    data["body"] = "Body for {title}";
    data["excerpt"] = "Excerpt of {body}";
    data["image"] = "Picture for {title}";
    data["keywords"] = "Keywords of {excerpt}";
    data["tags"] = "Tags from {keywords} and {image}";
    data["name"] = to_std(name);
    data["style"] = "Formal";
    data["language"] = "French";
    data["seo"] = true;
    data["html"] = false;
    return data;
}

inline Json memo_template() {
    Json data = Json::object();
    data["title"] = "Memo title about {topic}";
    data["mood"] = "A mood for {title}";
    data["summary"] = "Summary of {title}";
    data["name"] = "default";
    data["style"] = "Serious";
    data["language"] = "English";
    data["seo"] = false;
    data["html"] = false;
    return data;
}

inline std::unique_ptr<TestResourceRoot> make_resources() {
    auto root = std::make_unique<TestResourceRoot>(CONTENT_YAML);
    root->ship_template(QStringLiteral("article"), QStringLiteral("default"), article_template());
    root->ship_template(QStringLiteral("memo"), QStringLiteral("default"), memo_template());
    return root;
}

inline void store_key() {
    Json settings = Json::object();
    settings["openaikey"] = "sk-test-workspace";
    create_file(QStringLiteral("settings.json"), settings);
}

// A new content document of a type, as the content list creates it.
inline std::shared_ptr<ContentManager> new_content(const QString& type, const QString& name) {
    auto document = std::make_shared<ContentManager>(type + QStringLiteral("/contents/") + name);
    const auto content_type = ContentConfig()._get_type(type);
    document->_write(Json::object(), content_type ? content_type->labels() : QStringList());
    return document;
}

inline qint64 log_size() {
    return QFileInfo(logger().file_path()).size();
}

inline QString log_since(qint64 offset) {
    QFile file(logger().file_path());
    file.open(QIODevice::ReadOnly);
    file.seek(offset);
    return QString::fromUtf8(file.readAll());
}

// Hands the next message box to handler, however long other modal dialogs
// (a progress dialog) are shown before it.
inline void on_next_message_box(std::function<void(QMessageBox*)> handler, int timeout_ms = 20000) {
    auto* timer = new QTimer(qApp);
    auto remaining = std::make_shared<int>(timeout_ms / 20);
    QObject::connect(timer, &QTimer::timeout, [timer, handler, remaining]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            if (--*remaining <= 0) {
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        handler(box);
    });
    timer->start(20);
}

// Answers message boxes in turn with these buttons, recording their texts.
inline void answer_messages(QList<QMessageBox::StandardButton> buttons, QStringList* seen = nullptr) {
    if (buttons.isEmpty())
        return;
    const QMessageBox::StandardButton button = buttons.takeFirst();
    on_next_message_box([button, buttons, seen](QMessageBox* box) {
        if (seen)
            *seen << box->text();
        answer_messages(buttons, seen); // armed before this box closes
        if (QAbstractButton* pressed = box->button(button))
            pressed->click();
        else
            box->reject();
    });
}

// Stands in for the main window: window-wide options and a status bar counter.
class FakeWindow : public QWidget, public WindowServices {
  public:
    FakeWindow() : options(new PromptConfiguratorWidget(false, this)) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(options);
    }
    PromptConfiguratorWidget* window_prompt_configurator() override { return options; }
    void _add_status_bar_widget() override { ++status_bar_rebuilds; }

    PromptConfiguratorWidget* options;
    int status_bar_rebuilds = 0;
};

} // namespace workspace_fixture
