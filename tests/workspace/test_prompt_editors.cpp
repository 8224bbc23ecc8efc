// The prompt editors: the options row, one prompt editor per template with its
// topic and prompt fields, and the stack that shows the current template's.
#include "gui/common/ContentBlueprintWidget.h"
#include "gui/common/WidgetBinding.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "gui/workspace/PromptWidget.h"
#include "gui/workspace/PromptsStackedWidget.h"
#include "storage/TemplateManager.h"
#include "support/TestEnvironment.h"
#include "workspace/WorkspaceFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>

using namespace workspace_fixture;

class TestPromptEditors : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { _resources.reset(); }
    void configurator_starts_with_defaults();
    void configurator_tracks_choices_data();
    void configurator_tracks_choices();
    void configurator_filled_from_template_data();
    void configurator_filled_from_template();
    void caption_of_element_data();
    void caption_of_element();
    void prompt_editor_shows_template_prompts();
    void topic_is_null_until_changed();
    void prompt_boxes_show_whole_lines_data();
    void prompt_boxes_show_whole_lines();
    void single_component_has_no_tab_bar();
    void stack_registers_one_editor_per_template();
    void stack_picks_up_new_templates_and_keeps_edited_ones();
    void stack_fills_window_options_from_template();

  private:
    std::unique_ptr<TestResourceRoot> _resources;
};

void TestPromptEditors::initTestCase() {
    // Runs before make_resources, so the resource root is built only after the environment
    // requirement has been checked.
    TestEnvironment::require_scratch_home();
    _resources = make_resources();
}

void TestPromptEditors::configurator_starts_with_defaults() {
    PromptConfiguratorWidget options(false);
    // The data map registers exactly four controls, and iterating it yields them in the order
    // checked below: the two drop-downs, then the two check boxes.
    QCOMPARE(options.data.size(), std::size_t(4));
    QStringList names;
    for (const auto& [name, control] : options.data) {
        names << name;
        // registered_editor must return the very control stored under the same name in data, not
        // merely one of the same kind.
        QCOMPARE(registered_editor(&options, name), control);
        QVERIFY(!control->accessibleName().isEmpty());
    }
    QCOMPARE(names, (QStringList{"style", "language", "seo", "html"}));
    QCOMPARE(options.style->currentText(), QStringLiteral("Serious"));
    QCOMPARE(options.style->count(), 15);
    QCOMPARE(options.language->currentText(), QStringLiteral("English"));
    QCOMPARE(options.language->count(), 10);
    QCOMPARE(options.style->width(), 140);
    QCOMPARE(options.seo->text(), QStringLiteral("Seo"));
    QCOMPARE(options.html->text(), QStringLiteral("Html"));
    // Only the drop-downs feed _placeholders, keyed by name with their shown text; the check boxes
    // feed _params as booleans, both false on a fresh widget.
    Json expected = Json::object();
    expected["style"] = "Serious";
    expected["language"] = "English";
    QCOMPARE(options._placeholders, expected);
    QCOMPARE(options._params["seo"], Json(false));
    QCOMPARE(options._params["html"], Json(false));
    QVERIFY(options.minimumHeight() >= 50);
    // The drop-downs are captioned "Style: " and "Language: ".
    QStringList captions;
    for (const QLabel* label : options.findChildren<QLabel*>())
        captions << label->text();
    QVERIFY(captions.contains(QStringLiteral("Style: ")));
    QVERIFY(captions.contains(QStringLiteral("Language: ")));
}

void TestPromptEditors::configurator_tracks_choices_data() {
    // Rows map a check state to the boolean expected in _params: a partial check counts as true,
    // so only Unchecked gives false.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("flag");
    QTest::newRow("checked") << int(Qt::Checked) << true;
    QTest::newRow("partly checked counts") << int(Qt::PartiallyChecked) << true;
    QTest::newRow("unchecked") << int(Qt::Unchecked) << false;
}

void TestPromptEditors::configurator_tracks_choices() {
    QFETCH(int, state);
    QFETCH(bool, flag);
    PromptConfiguratorWidget options;
    // Tristate must be on before PartiallyChecked can be set. Checked is set first so each row
    // ends on a real state change; in the "checked" row the second call changes nothing, so
    // _params must already hold true from the first call.
    options.html->setTristate(true);
    options.html->setCheckState(Qt::Checked);
    options.html->setCheckState(static_cast<Qt::CheckState>(state));
    QCOMPARE(options._params["html"], Json(flag));
    // Picking another language updates _placeholders at once, with no explicit refresh call.
    options.language->setCurrentText(QStringLiteral("Dutch"));
    QCOMPARE(options._placeholders["language"], Json("Dutch"));
}

void TestPromptEditors::configurator_filled_from_template_data() {
    // A listed language is taken from the template; an unlisted one is ignored, the drop-down
    // keeps English, and _placeholders follows what is shown rather than what the template held.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("shown");
    QTest::newRow("listed language") << "French"
                                     << "French";
    QTest::newRow("unlisted language keeps the choice") << "Klingon"
                                                        << "English";
}

void TestPromptEditors::configurator_filled_from_template() {
    QFETCH(QString, language);
    QFETCH(QString, shown);
    PromptConfiguratorWidget options(false);
    Json data = article_template();
    data["language"] = to_std(language);
    // hydrate_widget pushes the template's values into the options; besides the language,
    // article_template carries the Formal style and seo on, as the checks below show.
    hydrate_widget(data, &options);
    QCOMPARE(options.language->currentText(), shown);
    QCOMPARE(options._placeholders["language"], Json(to_std(shown)));
    QCOMPARE(options.style->currentText(), QStringLiteral("Formal"));
    QVERIFY(options.seo->isChecked());
    QCOMPARE(options._params["seo"], Json(true));
}

void TestPromptEditors::caption_of_element_data() {
    // element_caption uppercases the first character and lowercases all the rest, so
    // "cALL_To_action" gives "Call_to_action"; underscores are kept and the empty string stays
    // empty.
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("caption");
    QTest::newRow("lower") << "title"
                           << "Title";
    QTest::newRow("mixed") << "cALL_To_action"
                           << "Call_to_action";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPromptEditors::caption_of_element() {
    QFETCH(QString, element);
    QFETCH(QString, caption);
    QCOMPARE(ContentBlueprintWidget::element_caption(element), caption);
}

void TestPromptEditors::prompt_editor_shows_template_prompts() {
    const auto type = ContentConfig()._get_type(QStringLiteral("article"));
    auto document = type->get_template(QStringLiteral("default"));
    // Ships a "partial" article template with its excerpt prompt removed. The editor is built from
    // a TemplateManager on that file, so template_data names "partial", not the default template.
    Json partial = article_template(QStringLiteral("partial"));
    partial.erase("excerpt");
    const QString path =
        _resources->ship_template(QStringLiteral("article"), QStringLiteral("partial"), partial);
    PromptWidget prompts(nullptr, std::make_shared<TemplateManager>(path), type);
    QCOMPARE(prompts.objectName(), QStringLiteral("prompt_widget"));
    QCOMPARE(prompts.template_data["name"], Json("partial"));
    QCOMPARE(prompts.prompt_text(QStringLiteral("title")), QStringLiteral("Title about {topic}"));
    QCOMPARE(prompts.prompt_text(QStringLiteral("tags")), QStringLiteral("Tags from {keywords} and {image}"));
    // An element the template has no prompt for gives empty text rather than a failure.
    QVERIFY(prompts.prompt_text(QStringLiteral("excerpt")).isEmpty()); // the template has none
    // The template's "name" key gets no prompt field: prompt_field returns null for it.
    QVERIFY(!prompts.prompt_field(QStringLiteral("name")));
    // Loading a prompt into its box must not mark the box's document as modified.
    QVERIFY(!prompts.prompt_field(QStringLiteral("title"))->document()->isModified());
    QVERIFY(prompts.prompt_field(QStringLiteral("title"))->maximumHeight() <= 90);
    QCOMPARE(prompts.prompt_field(QStringLiteral("body"))->accessibleName(), QStringLiteral("Body prompt"));
    QCOMPARE(prompts.tab_widget->tabText(0), QStringLiteral("Main"));
    QVERIFY(prompts.findChild<QWidget*>(QStringLiteral("seo_tab")));
    QCOMPARE(prompts.topic->placeholderText(), QStringLiteral("Enter the topic prompt text here "));
    QCOMPARE(prompts.topic->accessibleName(), QStringLiteral("Topic prompt"));
    QStringList captions;
    for (const QLabel* label : prompts.findChildren<QLabel*>())
        captions << label->text();
    QVERIFY(captions.contains(QStringLiteral("Topic prompt: ")));
    QVERIFY(captions.contains(QStringLiteral("Keywords prompt: ")));
    // Removes the shipped file so later stack tests, which count templates, see only the default
    // one.
    QFile::remove(path);
}

void TestPromptEditors::prompt_boxes_show_whole_lines_data() {
    QTest::addColumn<QString>("style_sheet");
    QTest::newRow("plain") << QString();
    QTest::newRow("padded like the theme")
        << QStringLiteral("QPlainTextEdit { border: 1px solid gray; border-bottom: 2px solid gray; "
                          "padding: 4px 6px; font-size: 10pt; }");
    QTest::newRow("large font") << QStringLiteral("QPlainTextEdit { padding: 3px; font-size: 15pt; }");
}

// A box at its full height ends on a whole line: no line is cut in half.
void TestPromptEditors::prompt_boxes_show_whole_lines() {
    QFETCH(QString, style_sheet);
    const auto type = ContentConfig()._get_type(QStringLiteral("article"));
    QWidget window;
    window.setStyleSheet(style_sheet);
    auto* layout = new QVBoxLayout(&window);
    auto* prompts = new PromptWidget(&window, type->get_template(QStringLiteral("default")), type);
    layout->addWidget(prompts);
    // The window is tall enough that each box can grow to its maximum height, which the checks
    // below require.
    window.resize(700, 1200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(100); // the layout settles
    // Checks the topic box and two element boxes on the Main tab; all of them must be visible for
    // their heights to mean anything.
    QList<QPlainTextEdit*> fields = {prompts->topic};
    for (const QString& element : {QStringLiteral("title"), QStringLiteral("body")})
        fields << prompts->prompt_field(element);
    for (QPlainTextEdit* field : fields) {
        QVERIFY(field->isVisible());
        QVERIFY(field->height() <= 90);
        QCOMPARE(field->height(), field->maximumHeight());
        // The text area is the viewport minus the document margin at top and bottom. It must hold
        // at least one line and be a whole number of lines: with a line spacing of 16, a viewport
        // of 72 and a margin of 4, the area is 64, exactly 4 lines.
        const int line = QFontMetrics(field->document()->defaultFont()).lineSpacing();
        const int text_height =
            field->viewport()->height() - 2 * static_cast<int>(field->document()->documentMargin());
        QVERIFY2(text_height >= line, qPrintable(QString::number(text_height)));
        QCOMPARE(text_height % line, 0);
    }
}

void TestPromptEditors::topic_is_null_until_changed() {
    const auto type = ContentConfig()._get_type(QStringLiteral("article"));
    PromptWidget prompts(nullptr, type->get_template(QStringLiteral("default")), type);
    // The topic starts as null and is the only placeholder. Editing stores the text, and clearing
    // stores an empty string, not null, so null means the topic was never touched.
    QVERIFY(prompts._placeholders["topic"].is_null());
    QCOMPARE(prompts._placeholders.size(), std::size_t(1));
    prompts.topic->setPlainText(QStringLiteral("Sailing"));
    QCOMPARE(prompts._placeholders["topic"], Json("Sailing"));
    prompts.topic->clear();
    QCOMPARE(prompts._placeholders["topic"], Json(""));
}

void TestPromptEditors::single_component_has_no_tab_bar() {
    // A memo has a single component, so its one tab's bar is hidden. show() is needed because an
    // unshown widget's tab bar reports itself invisible anyway.
    const auto type = ContentConfig()._get_type(QStringLiteral("memo"));
    PromptWidget prompts(nullptr, type->get_template(QStringLiteral("default")), type);
    prompts.show();
    QCOMPARE(prompts.tab_widget->count(), 1);
    QVERIFY(!prompts.tab_widget->tabBar()->isVisible());
}

void TestPromptEditors::stack_registers_one_editor_per_template() {
    QWidget parent;
    // With only the default template present, the stack holds one editor under a name built from
    // the type and template. That editor's _parent is the widget given to the stack, not the stack
    // itself.
    PromptsStackedWidget stack(&parent, ContentConfig()._get_type(QStringLiteral("article")));
    QCOMPARE(stack.objectName(), QStringLiteral("prompts_stacked"));
    QCOMPARE(stack.count(), 1);
    QCOMPARE(stack.registered_name(QStringLiteral("default")), QStringLiteral("article_default_widget"));
    QVERIFY(stack.prompt_widget(QStringLiteral("default")));
    QCOMPARE(stack.current_prompt_widget(), stack.prompt_widget(QStringLiteral("default")));
    QCOMPARE(stack.current_prompt_widget()->_parent, &parent);
}

void TestPromptEditors::stack_picks_up_new_templates_and_keeps_edited_ones() {
    QWidget parent;
    PromptsStackedWidget stack(&parent, ContentConfig()._get_type(QStringLiteral("article")));
    PromptWidget* before = stack.prompt_widget(QStringLiteral("default"));

    // The user saves a new template and edits the default one.
    TemplateManager created(QStringLiteral("article/templates/weekly"));
    created._write(article_template(QStringLiteral("weekly")));
    Json edited = article_template();
    edited["title"] = "A changed title prompt";
    TemplateManager(QStringLiteral("article/templates/default"))._write(edited);

    // Rescanning adds an editor for the new template but keeps the existing editor as the same
    // object. That editor still shows the old title prompt, so edits on disk do not reload a
    // registered editor, and it stays current.
    stack._set_current_widget();
    QCOMPARE(stack.count(), 2);
    QVERIFY(stack.prompt_widget(QStringLiteral("weekly")));
    QCOMPARE(stack.prompt_widget(QStringLiteral("default")), before);
    QCOMPARE(before->prompt_text(QStringLiteral("title")), QStringLiteral("Title about {topic}"));
    QCOMPARE(stack.current_prompt_widget(), before);

    // Both written files are deleted so later tests see the shipped default template again.
    created.delete_();
    TemplateManager(QStringLiteral("article/templates/default")).delete_();
}

void TestPromptEditors::stack_fills_window_options_from_template() {
    // FakeWindow supplies the options row. Merely constructing the stack fills it from the default
    // template: Formal, French, seo on and html off.
    FakeWindow window;
    PromptsStackedWidget stack(&window, ContentConfig()._get_type(QStringLiteral("article")));
    QCOMPARE(window.options->style->currentText(), QStringLiteral("Formal"));
    QCOMPARE(window.options->language->currentText(), QStringLiteral("French"));
    QVERIFY(window.options->seo->isChecked());
    QVERIFY(!window.options->html->isChecked());
}

QTEST_MAIN(TestPromptEditors)
#include "test_prompt_editors.moc"
