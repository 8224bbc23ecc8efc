// The inputs a bulk row's steps are generated from, read from a template with
// no widget, against what the workspace's prompt editor, content editor and
// options row give for the same template.
#include "config/ContentTypeConfig.h"
#include "gui/common/WidgetBinding.h"
#include "gui/workspace/ContentWidget.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "gui/workspace/PromptWidget.h"
#include "storage/TemplateManager.h"
#include "support/TestEnvironment.h"
#include "workspace/TemplatePrompts.h"
#include "workspace/WorkspaceFixture.h"

#include <QtTest>

using namespace workspace_fixture;

// Lets Json values be used as columns in QTest data tables.
Q_DECLARE_METATYPE(Json)

namespace {
// With these keys gone, the options row falls back to its own defaults, which the test compares
// against.
Json without_options(Json data) {
    for (const char* key : {"style", "language", "seo", "html"})
        data.erase(key);
    return data;
}

// Gives the "tags" element its own model, gpt-4o-mini, so per-element models are compared too.
Json with_element_model(Json data) {
    TemplateManager::set_element_models(data, {{QStringLiteral("tags"), QStringLiteral("gpt-4o-mini")}});
    return data;
}

// A template with a single prompt, for the title, and html set.
Json only_title_prompt() {
    Json data = Json::object();
    data["title"] = "Just a title about {topic}";
    data["html"] = true;
    return data;
}
} // namespace

class TestTemplatePrompts : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    // The shipped resources are released after the last test.
    void cleanupTestCase() { _resources.reset(); }
    void reads_what_the_editors_show_data();
    void reads_what_the_editors_show();
    void topic_and_keywords_join_the_placeholders_data();
    void topic_and_keywords_join_the_placeholders();
    void missing_template_or_type_gives_nothing();

  private:
    std::unique_ptr<TestResourceRoot> _resources;
};

void TestTemplatePrompts::initTestCase() {
    TestEnvironment::require_scratch_home();
    _resources = make_resources();
}

void TestTemplatePrompts::reads_what_the_editors_show_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<Json>("data");
    QTest::newRow("article with every option") << "article" << article_template();
    QTest::newRow("memo with a drop-down element") << "memo" << memo_template();
    QTest::newRow("template without options") << "article" << without_options(article_template());
    QTest::newRow("a model for one element") << "article" << with_element_model(article_template());
    QTest::newRow("one prompt only") << "article" << only_title_prompt();
}

// Element order, prompts, editor kinds and models are the editors'; style,
// language, seo and html are what the options row shows once filled from the
// template (its own defaults where the template names none).
void TestTemplatePrompts::reads_what_the_editors_show() {
    QFETCH(QString, type);
    QFETCH(Json, data);
    // Each data row ships its template under its own name, so rows never overwrite each other;
    // "one prompt only" becomes "case_one_prompt_only".
    const QString name = QStringLiteral("case_%1").arg(QTest::currentDataTag()).replace(u' ', u'_');
    _resources->ship_template(type, name, data);
    const auto prompts = TemplatePrompts::load(type, name);
    // load gives nothing for a missing template or type, as the last test checks, so this confirms
    // that the shipped template was found.
    QVERIFY(prompts);
    const auto content_type = prompts->content_type();

    // Both editors are built with no parent, from the same content type and template that
    // TemplatePrompts read.
    PromptWidget prompt_widget(nullptr, content_type->get_template(name), content_type);
    ContentWidget content_widget(nullptr, content_type, name);
    QCOMPARE(prompts->elements(), content_widget.element_names());
    // For each element, the prompt, the editor kind and the model must match what the editors
    // give.
    for (const QString& element : prompts->elements()) {
        QCOMPARE(prompts->prompt(element), prompt_widget.prompt_text(element));
        QCOMPARE(prompts->kind(element), content_widget.editor_kind(element));
        QCOMPARE(prompts->model(element),
                 TemplateManager::element_model(prompt_widget.template_data, element));
    }

    PromptConfiguratorWidget options(false);
    // The options row is filled from the same template data that the prompt editor holds.
    hydrate_widget(prompt_widget.template_data, &options);
    // Empty values, the topic "Tides" and no keywords; of the placeholders, only style and
    // language are compared.
    const Json placeholders = prompts->placeholders(Json::object(), QStringLiteral("Tides"), QString());
    QCOMPARE(placeholders["style"], options._placeholders["style"]);
    QCOMPARE(placeholders["language"], options._placeholders["language"]);
    // The options read must equal the options row's parameters as a whole.
    QCOMPARE(prompts->options(), options._params);
}

void TestTemplatePrompts::topic_and_keywords_join_the_placeholders_data() {
    QTest::addColumn<QString>("keywords");
    QTest::addColumn<Json>("expected_keywords");
    // Keywords that are given are trimmed: " tide tables " becomes "tide tables".
    QTest::newRow("keywords given") << " tide tables " << Json("tide tables");
    // An empty keywords string leaves the written element value in place.
    QTest::newRow("no keywords: the element's value stays") << "" << Json("written keywords");
}

// As the single run's topic: the row's words go over the element values, and
// every element value written so far is there for the next prompt.
void TestTemplatePrompts::topic_and_keywords_join_the_placeholders() {
    QFETCH(QString, keywords);
    QFETCH(Json, expected_keywords);
    // The fixture's "default" article template, whose body prompt names the title.
    const auto prompts = TemplatePrompts::load(QStringLiteral("article"), QStringLiteral("default"));
    QVERIFY(prompts);
    Json values = Json::object();
    values["title"] = "A written title";
    values["keywords"] = "written keywords";
    // The body, not yet written, must stay null in the placeholders.
    values["body"] = nullptr;
    const GenerationRun::StepInput input =
        prompts->step_input(QStringLiteral("body"), values, QStringLiteral("Tides"), keywords);
    QCOMPARE(input.placeholders["topic"], Json("Tides"));
    QCOMPARE(input.placeholders["title"], Json("A written title"));
    QVERIFY(input.placeholders["body"].is_null());
    QCOMPARE(input.placeholders["keywords"], expected_keywords);
    // The prompt comes back as the template holds it, with {title} not filled in.
    QCOMPARE(input.prompt, QStringLiteral("Body for {title}"));
    // The body is edited in a "qtextedit" editor.
    QCOMPARE(input.kind, QStringLiteral("qtextedit"));
}

// load gives an empty result both for an unknown template of a known type and for an unknown type.
void TestTemplatePrompts::missing_template_or_type_gives_nothing() {
    QVERIFY(!TemplatePrompts::load(QStringLiteral("article"), QStringLiteral("no such template")));
    QVERIFY(!TemplatePrompts::load(QStringLiteral("no_such_type"), QStringLiteral("default")));
}

QTEST_MAIN(TestTemplatePrompts)
#include "test_template_prompts.moc"
