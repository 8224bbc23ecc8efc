// The template editor: the per-type pages and heads, the placeholder check
// that reports and removes wrong names, and loading a stored template.
#include "config/ContentConfig.h"
#include "config/ContentTypeConfig.h"
#include "editors/EditorsFixture.h"
#include "generation/ModelList.h"
#include "gui/common/WidgetBinding.h"
#include "gui/configuration/ConfigurationStore.h"
#include "gui/configuration/PlaceholderCheck.h"
#include "gui/configuration/TemplateTabsWidget.h"
#include "gui/configuration/TemplateWidget.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "storage/TemplateManager.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QErrorMessage>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

using namespace editors_fixture;

class TestTemplateEditor : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { _resources.reset(); }
    void builds_one_page_and_head_per_type();
    void tabs_follow_components_data();
    void tabs_follow_components();
    void placeholder_check_removes_wrong_names_data();
    void placeholder_check_removes_wrong_names();
    void placeholder_check_while_typing();
    void placeholder_message_is_shown();
    void type_change_switches_page_name_and_templates();
    void members_found_by_name();
    void templates_listed_by_caption_user_first();
    void loading_fills_fields_and_keeps_missing_ones();
    void loading_keeps_lower_case_placeholders_as_upper_case();
    void no_template_list_when_first_type_has_none();
    void every_control_has_an_accessible_name();
    void template_without_models_saves_as_it_was();
    void element_models_load_and_save_data();
    void element_models_load_and_save();
    void model_choices_offer_the_kept_list();
    void model_warning_follows_the_choice_data();
    void model_warning_follows_the_choice();

  private:
    static QPlainTextEdit* field(TemplateWidget& editor, const QString& type, const QString& label);
    std::unique_ptr<TestResourceRoot> _resources;
};

void TestTemplateEditor::initTestCase() {
    TestEnvironment::require_scratch_home();
    _resources = make_resources();
    // The user's template of article, named in mixed case; it has no tags prompt.
    Json mine = Json::object();
    mine["title"] = "My title about {TOPIC}";
    mine["body"] = "My body for {TITLE}";
    mine["name"] = "MyPosts";
    mine["style"] = "Formal";
    mine["language"] = "French";
    mine["seo"] = true;
    mine["html"] = true;
    QVERIFY(TemplateManager(QStringLiteral("article/templates/MyPosts"))._write(mine));
}

QPlainTextEdit* TestTemplateEditor::field(TemplateWidget& editor, const QString& type, const QString& label) {
    TemplateTabsWidget* tabs = editor.template_tabs(type);
    return tabs ? tabs->prompt_field(label) : nullptr;
}

void TestTemplateEditor::builds_one_page_and_head_per_type() {
    TemplateWidget editor;
    QCOMPARE(editor.maximumHeight(), 700);
    QStringList types;
    for (int i = 0; i < editor.contents_list->count(); ++i)
        types << editor.contents_list->itemText(i);
    QCOMPARE(types, (QStringList{"article", "memo", "digest"}));
    QCOMPARE(editor.stackedWidget->count(), 3);
    QCOMPARE(editor.head_stack->count(), 3);
    QCOMPARE(editor.stackedWidget->currentIndex(), 0);
    QCOMPARE(editor.stackedWidget->widget(0)->objectName(), QStringLiteral("template_tabs_widget"));

    // The head: help line, options in a row, name field.
    QWidget* head = editor.head_stack->widget(0);
    QStringList texts;
    for (const QLabel* label : head->findChildren<QLabel*>())
        texts << label->text();
    QVERIFY2(
        texts.contains(QStringLiteral(" Available placeholders : TITLE, BODY, TAGS, STYLE, LANGUAGE, TOPIC")),
        qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY(texts.contains(QStringLiteral("Name: ")));
    QCOMPARE(editor.template_tabs(QStringLiteral("article"))->placeholders,
             (QStringList{"TITLE", "BODY", "TAGS", "STYLE", "LANGUAGE", "TOPIC"}));
    QCOMPARE(editor.name, editor.template_tabs(QStringLiteral("article"))->name);
    QCOMPARE(editor.name_field(), editor.name);
    QCOMPARE(editor.name->placeholderText(), QStringLiteral("Enter template name here"));
    QVERIFY(head->isAncestorOf(editor.name));
    QVERIFY(head->isAncestorOf(editor.template_options(QStringLiteral("article"))));
}

void TestTemplateEditor::tabs_follow_components_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<bool>("tab_bar");
    // Components by name (upper case first), elements by rank; "name" gets no field.
    QTest::newRow("two components") << "article" << QStringList{"Main", "seo"}
                                    << QStringList{"Title:", "Body:", "Tags:"} << true;
    QTest::newRow("single component has no tab bar")
        << "memo" << QStringList{"Main"} << QStringList{"Title:", "Summary:"} << false;
}

void TestTemplateEditor::tabs_follow_components() {
    QFETCH(QString, type);
    QFETCH(QStringList, tabs);
    QFETCH(QStringList, captions);
    QFETCH(bool, tab_bar);
    TemplateWidget editor;
    editor.contents_list->setCurrentText(type);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    TemplateTabsWidget* page = editor.template_tabs(type);
    QCOMPARE(editor.stackedWidget->currentWidget(), page);
    QStringList titles;
    for (int i = 0; i < page->tab_widget->count(); ++i) {
        titles << page->tab_widget->tabText(i);
        QCOMPARE(page->member(titles.last() + QStringLiteral("_tab")), page->tab_widget->widget(i));
    }
    QCOMPARE(titles, tabs);
    QCOMPARE(page->tab_widget->tabBar()->isVisible(), tab_bar);

    QStringList shown;
    for (int i = 0; i < page->tab_widget->count(); ++i) {
        for (const QLabel* label : page->tab_widget->widget(i)->findChildren<QLabel*>()) {
            // Each element also has a model choice with its caption, and a shutdown warning.
            if (auto* choice = qobject_cast<QComboBox*>(label->buddy())) {
                QCOMPARE(label->text(), QStringLiteral("Model:"));
                QCOMPARE(page->model_choice(choice->objectName().chopped(6)), choice);
                continue;
            }
            if (label->objectName().endsWith(QStringLiteral("_model_warning"))) {
                QCOMPARE(page->model_warning(label->objectName().chopped(14)), label);
                continue;
            }
            shown << label->text();
            // Every prompt field is a plain text field named by its element.
            auto* buddy = qobject_cast<QPlainTextEdit*>(label->buddy());
            QVERIFY(buddy);
            QCOMPARE(page->prompt_field(buddy->objectName()), buddy);
        }
    }
    QCOMPARE(shown, captions);
    QVERIFY(!page->prompt_field(QStringLiteral("name")));
    QCOMPARE(page->member(QStringLiteral("name")), page->name);
}

void TestTemplateEditor::placeholder_check_removes_wrong_names_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("messages");
    const QString fixed = QStringLiteral(" cannot be used as placeholder");
    QTest::newRow("known names accepted") << "About {TOPIC} in {STYLE}, see {TITLE}"
                                          << "About {TOPIC} in {STYLE}, see {TITLE}" << QStringList();
    QTest::newRow("lower-case topic removed") << "About {topic} now"
                                              << "About  now" << QStringList{"topic" + fixed};
    QTest::newRow("empty pair removed") << "a {} b"
                                        << "a  b" << QStringList{fixed};
    QTest::newRow("opening brace without closing one unchanged") << "a {TITLE and {topic"
                                                                 << "a {TITLE and {topic" << QStringList();
    QTest::newRow("doubled braces keep the last closing one") << "x {{TITLE}} y"
                                                              << "x } y" << QStringList{"{TITLE" + fixed};
    QTest::newRow("two wrong names: both, then the second, then the first")
        << "{foo} and {bar} on {TOPIC}"
        << " and  on {TOPIC}" << QStringList{"foo, bar" + fixed, "bar" + fixed, "foo" + fixed};
    QTest::newRow("a name twice is named twice and removed at both places")
        << "{foo}-{foo}."
        << "-." << QStringList{"foo, foo" + fixed};
    QTest::newRow("name is no placeholder") << "By {NAME}"
                                            << "By " << QStringList{"NAME" + fixed};
}

void TestTemplateEditor::placeholder_check_removes_wrong_names() {
    QFETCH(QString, text);
    QFETCH(QString, result);
    QFETCH(QStringList, messages);
    TemplateWidget editor;
    QPlainTextEdit* body = field(editor, QStringLiteral("article"), QStringLiteral("body"));
    QVERIFY(body);
    body->setPlainText(text);
    QCOMPARE(body->toPlainText(), result);
    QCOMPARE(editor.reported_messages, messages);
    if (!messages.isEmpty())
        QCOMPARE(body->textCursor().position(), 0);
}

void TestTemplateEditor::placeholder_check_while_typing() {
    TemplateWidget editor;
    QPlainTextEdit* title = field(editor, QStringLiteral("article"), QStringLiteral("title"));
    title->moveCursor(QTextCursor::End);
    QTest::keyClicks(title, QStringLiteral("On {topic}"));
    // Removed as soon as the closing brace was typed.
    QCOMPARE(title->toPlainText(), QStringLiteral("On "));
    QCOMPARE(editor.reported_messages, QStringList{QStringLiteral("topic cannot be used as placeholder")});
    title->moveCursor(QTextCursor::End);
    QTest::keyClicks(title, QStringLiteral("{TOPIC}"));
    QCOMPARE(title->toPlainText(), QStringLiteral("On {TOPIC}"));
    QCOMPARE(editor.reported_messages.size(), 1);
}

void TestTemplateEditor::placeholder_message_is_shown() {
    TemplateWidget editor;
    editor.show();
    field(editor, QStringLiteral("memo"), QStringLiteral("summary"))->setPlainText(QStringLiteral("{BODY}"));
    // BODY is an element of article, not of memo.
    QCOMPARE(editor.reported_messages, QStringList{QStringLiteral("BODY cannot be used as placeholder")});
    QVERIFY(editor.error_message->isVisible());
    const auto* shown = editor.error_message->findChild<QTextEdit*>();
    QVERIFY(shown);
    QCOMPARE(shown->toPlainText(), QStringLiteral("BODY cannot be used as placeholder"));
}

void TestTemplateEditor::type_change_switches_page_name_and_templates() {
    TemplateWidget editor;
    const SwitchRecorder switched(&editor);
    QLineEdit* article_name = editor.name;
    editor.contents_list->setCurrentIndex(1);
    QCOMPARE(editor.stackedWidget->currentIndex(), 1);
    QCOMPARE(editor.head_stack->currentIndex(), 1);
    QLineEdit* memo_name = editor.template_tabs(QStringLiteral("memo"))->name;
    QVERIFY(memo_name != article_name);
    QCOMPARE(editor.name, memo_name);
    QCOMPARE(switched.fields.size(), 1);
    QCOMPARE(switched.fields.at(0), memo_name);
    // memo has no template: the list empties.
    QVERIFY(editor.templates_list);
    QCOMPARE(editor.templates_list->count(), 0);

    // Each type keeps its own name field and text.
    memo_name->setText(QStringLiteral("memo one"));
    editor.contents_list->setCurrentIndex(0);
    QCOMPARE(editor.name, article_name);
    QCOMPARE(article_name->text(), QString());
    QCOMPARE(switched.fields.size(), 2);
    QCOMPARE(editor.templates_list->count(), 2);
}

void TestTemplateEditor::members_found_by_name() {
    TemplateWidget editor;
    auto* tabs = editor.template_tabs(QStringLiteral("digest"));
    auto* options = editor.template_options(QStringLiteral("digest"));
    QVERIFY(tabs && options);
    QCOMPARE(editor.member(QStringLiteral("digest_widget")), tabs);
    QCOMPARE(editor.member(QStringLiteral("digest_widget_conf")), options);
    QCOMPARE(options->objectName(), QStringLiteral("digest_widget_conf"));
    QVERIFY(!editor.member(QStringLiteral("nothing_widget")));

    // Every key of a template document of the type has its editor.
    QCOMPARE(editor.template_field(QStringLiteral("digest"), QStringLiteral("title")),
             tabs->prompt_field(QStringLiteral("title")));
    QCOMPARE(editor.template_field(QStringLiteral("digest"), QStringLiteral("name")), tabs->name);
    QCOMPARE(editor.template_field(QStringLiteral("digest"), QStringLiteral("style")), options->style);
    QCOMPARE(editor.template_field(QStringLiteral("digest"), QStringLiteral("html")), options->html);
    QVERIFY(!editor.template_field(QStringLiteral("digest"), QStringLiteral("body")));
    tabs->prompt_field(QStringLiteral("title"))->setPlainText(QStringLiteral("Digest of {TOPIC}"));
    options->seo->setChecked(true);
    QCOMPARE(drain_widget(editor.template_field(QStringLiteral("digest"), QStringLiteral("title"))),
             Json("Digest of {TOPIC}"));
    QCOMPARE(drain_widget(editor.template_field(QStringLiteral("digest"), QStringLiteral("seo"))),
             Json(true));
}

void TestTemplateEditor::templates_listed_by_caption_user_first() {
    TemplateWidget editor;
    QVERIFY(editor.templates_list && editor.load_template_btn);
    QCOMPARE(editor.load_template_btn->text(), QStringLiteral("Load Template"));
    QCOMPARE(editor.templates_list->count(), 2);
    QCOMPARE(editor.templates_list->itemText(0), QStringLiteral("Myposts"));
    QCOMPARE(editor.templates_list->itemData(0).toString(), QStringLiteral("MyPosts"));
    QCOMPARE(editor.templates_list->itemText(1), QStringLiteral("Default"));
    QCOMPARE(editor.templates_list->itemData(1).toString(), QStringLiteral("default"));
}

void TestTemplateEditor::loading_fills_fields_and_keeps_missing_ones() {
    TemplateWidget editor;
    QPlainTextEdit* tags = field(editor, QStringLiteral("article"), QStringLiteral("tags"));
    tags->setPlainText(QStringLiteral("Tags I wrote"));
    editor.templates_list->setCurrentIndex(0); // "Myposts"
    QTest::mouseClick(editor.load_template_btn, Qt::LeftButton);

    QCOMPARE(field(editor, QStringLiteral("article"), QStringLiteral("title"))->toPlainText(),
             QStringLiteral("My title about {TOPIC}"));
    QCOMPARE(field(editor, QStringLiteral("article"), QStringLiteral("body"))->toPlainText(),
             QStringLiteral("My body for {TITLE}"));
    QCOMPARE(tags->toPlainText(), QStringLiteral("Tags I wrote"));
    QCOMPARE(editor.name->text(), QStringLiteral("MyPosts"));
    PromptConfiguratorWidget* options = editor.template_options(QStringLiteral("article"));
    QCOMPARE(options->style->currentText(), QStringLiteral("Formal"));
    QCOMPARE(options->language->currentText(), QStringLiteral("French"));
    QVERIFY(options->seo->isChecked());
    QVERIFY(options->html->isChecked());
    QVERIFY(editor.reported_messages.isEmpty());

    // The shipped one then replaces what it has, tags included.
    editor.templates_list->setCurrentIndex(1);
    editor._load_template();
    QCOMPARE(tags->toPlainText(), QStringLiteral("Shipped tags"));
    QCOMPARE(editor.name->text(), QStringLiteral("default"));
    QVERIFY(!options->seo->isChecked());
}

void TestTemplateEditor::loading_keeps_lower_case_placeholders_as_upper_case() {
    // Prompts name placeholders in any case when a content is generated, so
    // a template written with lower-case names keeps them on loading; a name
    // the type does not have is still reported and removed.
    Json lower = Json::object();
    lower["title"] = "Headline about {topic}";
    lower["body"] = "Body for {title} in {Language}, not {summary}";
    lower["name"] = "lower";
    QVERIFY(TemplateManager(QStringLiteral("article/templates/lower"))._write(lower));
    TemplateWidget editor;
    const int index = editor.templates_list->findData(QStringLiteral("lower"));
    QVERIFY(index >= 0);
    editor.templates_list->setCurrentIndex(index);
    editor._load_template();
    QCOMPARE(field(editor, QStringLiteral("article"), QStringLiteral("title"))->toPlainText(),
             QStringLiteral("Headline about {TOPIC}"));
    QCOMPARE(field(editor, QStringLiteral("article"), QStringLiteral("body"))->toPlainText(),
             QStringLiteral("Body for {TITLE} in {LANGUAGE}, not "));
    QCOMPARE(editor.reported_messages, QStringList{QStringLiteral("summary cannot be used as placeholder")});
    QVERIFY(TemplateManager(QStringLiteral("article/templates/lower")).delete_());
}

void TestTemplateEditor::no_template_list_when_first_type_has_none() {
    const QByteArray memo_first = "types:\n"
                                  "  - memo:\n"
                                  "      - widgets:\n"
                                  "          - Main:\n"
                                  "              - title: input\n"
                                  "  - article:\n"
                                  "      - widgets:\n"
                                  "          - Main:\n"
                                  "              - title: input\n";
    _resources.reset();
    auto resources = make_resources(memo_first);
    {
        TemplateWidget editor;
        QVERIFY(!editor.templates_list);
        QVERIFY(!editor.load_template_btn);
        for (const QPushButton* button : editor.findChildren<QPushButton*>())
            QVERIFY(button->text() != QStringLiteral("Load Template"));
        // article has templates, yet the list stays absent; the page still switches.
        editor.contents_list->setCurrentIndex(1);
        QCOMPARE(editor.stackedWidget->currentIndex(), 1);
        QVERIFY(!editor.templates_list);
        editor._load_template(); // nothing to load from
    }
    resources.reset();
    _resources = make_resources();
}

void TestTemplateEditor::every_control_has_an_accessible_name() {
    TemplateWidget editor;
    const QList<QWidget*> controls = user_controls(&editor);
    QVERIFY(controls.size() > 10);
    for (QWidget* control : controls)
        QVERIFY2(!control->accessibleName().isEmpty(),
                 qPrintable(QStringLiteral("%1 (%2)").arg(control->objectName(),
                                                          control->metaObject()->className())));
}

namespace {
// What Save would store for the article type from the editor as it stands.
Json saved_article(const TemplateWidget& editor) {
    const auto type = ContentConfig()._get_type(QStringLiteral("article"));
    return type ? ConfigurationStore::template_data(editor, *type) : Json();
}

// Key for key, whatever the order the editor collects them in.
bool same_keys_and_values(const Json& saved, const Json& expected) {
    if (saved.size() != expected.size()) {
        qWarning("saved %s, expected %s", saved.dump().c_str(), expected.dump().c_str());
        return false;
    }
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (!saved.contains(it.key()) || saved.at(it.key()) != it.value()) {
            qWarning("%s: saved %s, expected %s", it.key().c_str(), saved.dump().c_str(),
                     expected.dump().c_str());
            return false;
        }
    }
    return true;
}

void load_named(TemplateWidget& editor, const QString& file) {
    editor.templates_list->setCurrentIndex(editor.templates_list->findData(file));
    editor._load_template();
}
} // namespace

// A template of an earlier version, loaded and saved again, holds the same keys
// and values: no model key appears.
void TestTemplateEditor::template_without_models_saves_as_it_was() {
    TemplateWidget editor;
    load_named(editor, QStringLiteral("default"));
    QVERIFY(same_keys_and_values(saved_article(editor), shipped_article_template()));
}

void TestTemplateEditor::element_models_load_and_save_data() {
    QTest::addColumn<QString>("stored");   // the template's element_models, as JSON; empty: no key
    QTest::addColumn<QString>("element");  // the element whose choice the user then sets; empty: none
    QTest::addColumn<QString>("typed");    // what the user types there
    QTest::addColumn<QString>("expected"); // element_models saved, as JSON; empty: no key
    QTest::newRow("one element named") << R"({"tags":"gpt-4o-mini"})"
                                       << ""
                                       << ""
                                       << R"({"tags":"gpt-4o-mini"})";
    QTest::newRow("a free name typed") << ""
                                       << "title"
                                       << "my-local-model"
                                       << R"({"title":"my-local-model"})";
    QTest::newRow("back to the settings' model") << R"({"tags":"gpt-4o","body":"o3-mini"})"
                                                 << "tags"
                                                 << "Settings' model"
                                                 << R"({"body":"o3-mini"})";
    QTest::newRow("an empty entry is the settings' model") << R"({"body":"o3-mini"})"
                                                           << "body"
                                                           << "  "
                                                           << "";
    QTest::newRow("a broken entry reads as none") << R"({"body":7,"tags":""})"
                                                  << ""
                                                  << ""
                                                  << "";
}

void TestTemplateEditor::element_models_load_and_save() {
    QFETCH(QString, stored);
    QFETCH(QString, element);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    Json document = shipped_article_template();
    document["name"] = "models";
    if (!stored.isEmpty())
        document[TemplateManager::ELEMENT_MODELS_KEY] = Json::parse(stored.toStdString());
    TemplateManager file(QStringLiteral("article/templates/models"));
    QVERIFY(file._write(document));
    {
        TemplateWidget editor;
        TemplateTabsWidget* tabs = editor.template_tabs(QStringLiteral("article"));
        // A choice left from before loading is replaced by the template's.
        tabs->model_choice(QStringLiteral("title"))->setEditText(QStringLiteral("left-over"));
        load_named(editor, QStringLiteral("models"));
        const Json named = stored.isEmpty() ? Json::object() : Json::parse(stored.toStdString());
        for (const QString& label : tabs->element_labels()) {
            const Json model = named.value(to_std(label), Json());
            const QString shown = model.is_string() && !model.get<std::string>().empty()
                                      ? json_qstring(model)
                                      : TemplateTabsWidget::SETTINGS_MODEL;
            QCOMPARE(tabs->model_choice(label)->currentText(), shown);
        }
        if (!element.isEmpty())
            tabs->model_choice(element)->setEditText(typed);
        const Json saved = saved_article(editor);
        if (expected.isEmpty())
            QVERIFY2(!saved.contains(TemplateManager::ELEMENT_MODELS_KEY), saved.dump().c_str());
        else
            QVERIFY(same_keys_and_values(saved[TemplateManager::ELEMENT_MODELS_KEY],
                                         Json::parse(expected.toStdString())));
        // Nothing else of the template changes.
        Json rest = saved;
        rest.erase(TemplateManager::ELEMENT_MODELS_KEY);
        Json before = document;
        before.erase(TemplateManager::ELEMENT_MODELS_KEY);
        QVERIFY(same_keys_and_values(rest, before));
    }
    QVERIFY(file.delete_());
}

void TestTemplateEditor::model_choices_offer_the_kept_list() {
    ModelList kept;
    kept.models = QStringList{QStringLiteral("gpt-4o"), QStringLiteral("gpt-4o-mini")};
    kept.read_at = QDateTime::currentDateTimeUtc();
    QVERIFY(kept.save());
    {
        TemplateWidget editor;
        QComboBox* choice =
            editor.template_tabs(QStringLiteral("article"))->model_choice(QStringLiteral("tags"));
        QVERIFY(choice->isEditable());
        QCOMPARE(choice->count(), 3);
        QCOMPARE(choice->itemText(0), TemplateTabsWidget::SETTINGS_MODEL);
        QCOMPARE(choice->itemText(1), QStringLiteral("gpt-4o"));
        QCOMPARE(choice->itemText(2), QStringLiteral("gpt-4o-mini"));
        QCOMPARE(choice->currentIndex(), 0);
        QCOMPARE(choice->accessibleName(), QStringLiteral("Model for Tags"));
    }
    QVERIFY(QFile::remove(ModelList::file_path()));
}

void TestTemplateEditor::model_warning_follows_the_choice_data() {
    QTest::addColumn<int>("days_before");  // from today to the model's shutdown date
    QTest::addColumn<QString>("expected"); // a part of the warning; empty: none shown
    QTest::newRow("31 days before") << 31 << "";
    QTest::newRow("30 days before") << 30 << "will be shut down on";
    QTest::newRow("on the day") << 0 << "was shut down on";
    QTest::newRow("after the day") << -3 << "was shut down on";
}

// The editor warns about the model an element names, as Settings does.
void TestTemplateEditor::model_warning_follows_the_choice() {
    QFETCH(int, days_before);
    QFETCH(QString, expected);
    const QDate today(2026, 12, 1);
    const QDate shutdown = today.addDays(days_before);
    TemplateWidget editor;
    TemplateTabsWidget* tabs = editor.template_tabs(QStringLiteral("article"));
    tabs->offer_models({QStringLiteral("old-model")}, {{QStringLiteral("old-model"), shutdown}}, today);
    QLabel* warning = tabs->model_warning(QStringLiteral("tags"));
    QVERIFY(warning && warning->isHidden());
    tabs->model_choice(QStringLiteral("tags"))->setCurrentIndex(1);
    QCOMPARE(warning->isHidden(), expected.isEmpty());
    QCOMPARE(warning->text().contains(expected), true);
    if (!expected.isEmpty())
        QVERIFY2(warning->text().contains(QStringLiteral("old-model")) &&
                     warning->text().contains(shutdown.toString(Qt::ISODate)),
                 qPrintable(warning->text()));
    // Other elements, on the settings' model, warn of nothing.
    QVERIFY(tabs->model_warning(QStringLiteral("title"))->isHidden());
    tabs->model_choice(QStringLiteral("tags"))->setCurrentIndex(0);
    QVERIFY(warning->isHidden());
}

QTEST_MAIN(TestTemplateEditor)
#include "test_template_editor.moc"
