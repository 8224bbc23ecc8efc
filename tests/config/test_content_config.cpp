// The content-type model read from YAML: order of components and elements,
// registration of entries, targets, listings, and the start-up check of a
// broken configuration.
#include "config/ConfigLoader.h"
#include "config/ContentConfig.h"
#include "config/TestResourceRoot.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "generation/PromptTemplate.h"
#include "generation/TextQuery.h"
#include "storage/ContentManager.h"
#include "storage/TargetManager.h"
#include "storage/TemplateManager.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {
// A type with two components; "wordpress" is its target.
const QByteArray TWO_TYPES = "types:\n"
                             "  - article:\n"
                             "      - widgets:\n"
                             "          - seo:\n"
                             "              - tags: input\n"
                             "              - keywords: input\n"
                             "          - Main:\n"
                             "              - body: textarea\n"
                             "              - title: input\n"
                             "      - targets:\n"
                             "          - wordpress:\n"
                             "              - api:\n"
                             "                  - user: input\n"
                             "                  - post_type: input\n"
                             "                  - host: input\n"
                             "                  - password: input\n"
                             "                  - post_status: input\n"
                             "  - memo:\n"
                             "      - widgets:\n"
                             "          - Main:\n"
                             "              - summary: textarea\n"
                             "              - title: input\n";

// Returns the log file's current size in bytes, taken as an offset before the action under test.
qint64 log_size() {
    return QFileInfo(logger().file_path()).size();
}

// Returns only the log text appended after an offset from log_size, so lines from earlier tests
// cannot satisfy a later check.
QString log_since(qint64 offset) {
    QFile file(logger().file_path());
    file.open(QIODevice::ReadOnly);
    file.seek(offset);
    return QString::fromUtf8(file.readAll());
}

// Builds a flat JSON object of string values from key/value pairs. A repeated key keeps its last
// value, because operator[] overwrites it.
Json template_of(std::initializer_list<std::pair<const char*, const char*>> members) {
    Json data = Json::object();
    for (const auto& [key, value] : members)
        data[key] = value;
    return data;
}
} // namespace

// QtTest runs these slots in the order declared. Each slot ending in _data supplies the rows for
// the slot of the same name without the suffix.
class TestContentConfig : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void types_components_and_elements();
    void parsed_once_and_read_again_when_changed();
    void component_order();
    void element_order();
    void registration_of_entries();
    void scalars_keep_their_yaml_types();
    void duplicate_type_names();
    void targets_only_from_the_closing_entry();
    void target_api_fields();
    void target_documents();
    void template_listing_prefers_the_user();
    void content_listing_is_read_at_each_call();
    void unknown_config_name_is_logged();

    void broken_configuration_data();
    void broken_configuration();
    void broken_file_never_crashes_the_model();
    void other_broken_file_is_left_out();

    void shipped_configuration_loads();
    void shipped_templates_chain_their_prompts();
};

// QtTest calls this once, before the first test function.
void TestContentConfig::initTestCase() {
    TestEnvironment::require_scratch_home();
}

// Runs after every test function and every data row. It deletes the user folders of the three type
// names the tests use, so a document written by one test cannot show up in another test's listing.
// For example, content_listing_is_read_at_each_call expects no memo contents at first.
void TestContentConfig::cleanup() {
    for (const char* type : {"article", "memo", "t"})
        delete_path(USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + QLatin1String(type));
}

void TestContentConfig::types_components_and_elements() {
    TestResourceRoot root(TWO_TYPES);
    // check_content returns an empty result when the file passes the start-up check and an error
    // object otherwise.
    QVERIFY(!ConfigLoader::check_content());
    ContentConfig config;
    QCOMPARE(config.type_names(), QStringList({"article", "memo"}));
    const auto& article = config.types[0];
    QCOMPARE(article->name, QStringLiteral("article"));
    // labels() runs across components, Main first and then seo. Within a component it follows the
    // element order rather than the YAML order: title comes before body although body is written
    // first.
    QCOMPARE(article->labels(), QStringList({"title", "body", "keywords", "tags"}));
    const auto components = article->widgets->_get_components();
    QCOMPARE(components.size(), size_t(2));
    QCOMPARE(components[0]._name, QStringLiteral("Main"));
    QCOMPARE(components[0].kind(QStringLiteral("body")), QStringLiteral("textarea"));
    // The kind textarea maps to a QTextEdit editor and input maps to a QLineEdit.
    QCOMPARE(components[0].widget_class(QStringLiteral("body")), QStringLiteral("QTextEdit"));
    QCOMPARE(components[1].widget_class(QStringLiteral("tags")), QStringLiteral("QLineEdit"));
    QVERIFY(article->widgets->_get_component(QStringLiteral("seo")));
    // Component and type lookups compare names exactly, so a change of case finds nothing.
    QVERIFY(!article->widgets->_get_component(QStringLiteral("SEO")));
    QVERIFY(config._get_type(QStringLiteral("memo")));
    QVERIFY(!config._get_type(QStringLiteral("Memo"))); // exact, case-sensitive
}

// Every screen builds its own configuration: it is parsed once, and a file
// changed in place (same size, same inode) is parsed again.
void TestContentConfig::parsed_once_and_read_again_when_changed() {
    TestResourceRoot root(
        "types:\n  - aaaaa:\n      - widgets:\n          - Main:\n              - title: input\n");
    // shared_directory hands out a shared pointer. Getting the same pointer twice shows that the
    // unchanged directory was not parsed again.
    const auto first = ConfigLoader::shared_directory();
    QCOMPARE(ConfigLoader::shared_directory().get(), first.get());
    QCOMPARE(ContentConfig().type_names(), QStringList{"aaaaa"});
    // Both type names have five letters, so the rewritten file has the same size as before and the
    // change must be found some other way.
    root.write_config(
        QStringLiteral("content.yaml"),
        "types:\n  - bbbbb:\n      - widgets:\n          - Main:\n              - title: input\n");
    QVERIFY(ConfigLoader::shared_directory().get() != first.get());
    QCOMPARE(ContentConfig().type_names(), QStringList{"bbbbb"});
    // A file added later is also read, keyed by its name without ".yaml".
    root.write_config(QStringLiteral("extra.yaml"), "a: 1\n");
    QCOMPARE(ConfigLoader::shared_directory()->at("extra"), Json({{"a", 1}}));
}

void TestContentConfig::component_order() {
    // Each component is a one-key map holding a single "title: input" element. Only the order of
    // the component names is varied.
    Json list = Json::array();
    for (const char* name : {"seo", "Main", "body"}) {
        Json component = Json::object();
        component[name] = Json::array({Json::object({{"title", "input"}})});
        list.push_back(component);
    }
    ContentTypeWidgetsConfig config(list);
    QStringList names;
    for (const auto& component : config._components)
        names.append(component._name);
    // Main always comes first and the rest are sorted by name: body precedes seo although seo was
    // given first.
    QCOMPARE(names, QStringList({"Main", "body", "seo"}));
}

void TestContentConfig::element_order() {
    Json elements = Json::array();
    for (const char* name : {"tags", "title", "body", "summary", "image", "name", "Zeta", "alpha"})
        elements.push_back(Json::object({{name, "input"}}));
    ContentTypeWidgetComponentConfig component(QStringLiteral("Main"), elements);
    // Known names take fixed places ahead of the others. Zeta and alpha keep their given order,
    // while summary moves to the end.
    QCOMPARE(component._labels,
             QStringList({"name", "title", "body", "image", "tags", "Zeta", "alpha", "summary"}));
}

void TestContentConfig::registration_of_entries() {
    Json entries = Json::array();
    entries.push_back(Json::object({{"body", "textarea"}}));
    // A name starting with an underscore is stored as a property but is not listed among the
    // labels.
    entries.push_back(Json::object({{"_hidden", "input"}}));
    entries.push_back(Json::object({{"colour", "blue"}}));
    entries.push_back(Json::object({{"body", "input"}})); // a later entry replaces the earlier one
    // An entry that is not a map is skipped without an error.
    entries.push_back("not a map");
    ContentTypeWidgetComponentConfig component(QStringLiteral("c"), entries);
    QCOMPARE(component._labels, QStringList({"body", "colour"}));
    QCOMPARE(component.kind(QStringLiteral("body")), QStringLiteral("input"));
    QVERIFY(component.has_property(QStringLiteral("_hidden")));
    // A value that is no kind stays as it is and has no editor.
    QCOMPARE(component.property(QStringLiteral("colour")), Json("blue"));
    QCOMPARE(component.kind(QStringLiteral("colour")), QString());
    QCOMPARE(component.widget_class(QStringLiteral("colour")), QString());
}

// Checks that YAML scalars keep their types: an unquoted 3 is an integer, "3" stays a string, "~"
// becomes a null that still counts as present, and a flow list becomes an array.
void TestContentConfig::scalars_keep_their_yaml_types() {
    TestResourceRoot root("types:\n"
                          "  - t:\n"
                          "      - widgets:\n"
                          "          - Main:\n"
                          "              - title: input\n"
                          "      - count: 3\n"
                          "      - quoted: \"3\"\n"
                          "      - ratio: 0.5\n"
                          "      - flag: true\n"
                          "      - nothing: ~\n"
                          "      - words: plain text\n"
                          "      - list: [a, b]\n");
    const auto type = ContentConfig()._get_type(QStringLiteral("t"));
    QVERIFY(type);
    QCOMPARE(type->property(QStringLiteral("count")), Json(3));
    QCOMPARE(type->property(QStringLiteral("quoted")), Json("3"));
    QCOMPARE(type->property(QStringLiteral("ratio")), Json(0.5));
    QCOMPARE(type->property(QStringLiteral("flag")), Json(true));
    QVERIFY(type->property(QStringLiteral("nothing")).is_null());
    QVERIFY(type->has_property(QStringLiteral("nothing")));
    QCOMPARE(type->property(QStringLiteral("words")), Json("plain text"));
    QCOMPARE(type->property(QStringLiteral("list")), Json::array({"a", "b"}));
    // The type's own _labels are its entry keys in alphabetical order, including "widgets". They
    // differ from labels(), which lists the elements.
    QCOMPARE(type->_labels,
             QStringList({"count", "flag", "list", "nothing", "quoted", "ratio", "widgets", "words"}));
}

void TestContentConfig::duplicate_type_names() {
    TestResourceRoot root("types:\n"
                          "  - t:\n"
                          "      - widgets:\n"
                          "          - Main:\n"
                          "              - title: input\n"
                          "  - t:\n"
                          "      - widgets:\n"
                          "          - Main:\n"
                          "              - body: textarea\n");
    ContentConfig config;
    // Both entries named "t" are kept in the list, but looking the name up returns the later one,
    // whose only element is body.
    QCOMPARE(config.types.size(), size_t(2));
    QCOMPARE(config._get_type(QStringLiteral("t"))->labels(), QStringList({"body"}));
}

// Targets are read only when "targets" is the last entry of a type. The "earlier" type, whose
// targets come before widgets, gets none.
void TestContentConfig::targets_only_from_the_closing_entry() {
    TestResourceRoot root("types:\n"
                          "  - closing:\n"
                          "      - widgets:\n"
                          "          - Main:\n"
                          "              - title: input\n"
                          "      - targets:\n"
                          "          - one:\n"
                          "              - api:\n"
                          "                  - host: input\n"
                          "          - two:\n"
                          "              - api:\n"
                          "                  - host: input\n"
                          "  - earlier:\n"
                          "      - targets:\n"
                          "          - one:\n"
                          "              - api:\n"
                          "                  - host: input\n"
                          "      - widgets:\n"
                          "          - Main:\n"
                          "              - title: input\n"
                          "  - bare:\n"
                          "      - widgets:\n"
                          "          - Main:\n"
                          "              - title: input\n");
    ContentConfig config;
    const auto closing = config._get_type(QStringLiteral("closing"));
    QCOMPARE(closing->targets.size(), size_t(2));
    QCOMPARE(closing->targets[0]->_name, QStringLiteral("one"));
    QCOMPARE(closing->targets[1]->_name, QStringLiteral("two"));
    // Each target refers back to its type through a weak pointer. Locking it yields the same
    // shared pointer that the lookup returns.
    QCOMPARE(closing->targets[0]->_parent.lock(), closing);
    QCOMPARE(closing->_get_target(QStringLiteral("two"))->_name, QStringLiteral("two"));
    QVERIFY(!closing->_get_target(QStringLiteral("three")));
    QVERIFY(config._get_type(QStringLiteral("earlier"))->targets.empty());
    QVERIFY(config._get_type(QStringLiteral("bare"))->targets.empty());
}

void TestContentConfig::target_api_fields() {
    TestResourceRoot root(TWO_TYPES);
    const auto target =
        ContentConfig()._get_type(QStringLiteral("article"))->_get_target(QStringLiteral("wordpress"));
    QVERIFY(target);
    QCOMPARE(target->_labels, QStringList({"api"}));
    // The api fields come out sorted alphabetically, not in the YAML order of user, post_type,
    // host, password and post_status.
    QCOMPARE(target->_api._labels, QStringList({"host", "password", "post_status", "post_type", "user"}));
    QCOMPARE(target->_api.widget_class(QStringLiteral("password")), QStringLiteral("QLineEdit"));
    QCOMPARE(target->_parent_name, QStringLiteral("article"));
}

void TestContentConfig::target_documents() {
    TestResourceRoot root(TWO_TYPES);
    const auto target =
        ContentConfig()._get_type(QStringLiteral("article"))->_get_target(QStringLiteral("wordpress"));
    const QString folder = USER_HOME_APP_DIRECTORY() + QStringLiteral("/article/targets/wordpress");
    QVERIFY(!QFileInfo::exists(folder));
    // _targets() reads the user folder at each call. When the folder is missing it creates it
    // empty and returns no documents.
    QVERIFY(target->_targets().empty());
    QVERIFY(QFileInfo(folder).isDir()); // a target never configured gets its empty folder

    // The manager's path is relative to the user application folder, so the document lands in the
    // folder that _targets() reads.
    TargetManager site(QStringLiteral("article/targets/wordpress/site"));
    QVERIFY(site._write(template_of({{"host", "example.org"}, {"name", "site"}})));
    const auto documents = target->_targets();
    QCOMPARE(documents.size(), size_t(1));
    QCOMPARE(documents[0]->filename, QStringLiteral("site"));
    QCOMPARE(target->_target(QStringLiteral("site"))->data["host"], Json("example.org"));
    QVERIFY(!target->_target(QStringLiteral("other")));
}

// Shipped templates and the user's templates are merged by file name. The user's "default"
// replaces the shipped one, while "extra", which only the shipped folder has, is still listed.
void TestContentConfig::template_listing_prefers_the_user() {
    TestResourceRoot root(TWO_TYPES);
    root.ship_template(QStringLiteral("article"), QStringLiteral("default"),
                       template_of({{"title", "shipped"}}));
    root.ship_template(QStringLiteral("article"), QStringLiteral("extra"), template_of({{"title", "extra"}}));
    TemplateManager mine(QStringLiteral("article/templates/default"));
    QVERIFY(mine._write(template_of({{"title", "mine"}, {"name", "default"}})));

    const auto type = ContentConfig()._get_type(QStringLiteral("article"));
    const auto templates = type->_templates();
    QStringList names;
    for (const auto& document : templates)
        names.append(document->filename);
    QCOMPARE(names, QStringList({"default", "extra"}));
    QCOMPARE(templates[0]->data["title"], Json("mine"));
    QCOMPARE(type->get_template(QStringLiteral("default"))->data["title"], Json("mine"));
    QCOMPARE(type->get_template(QStringLiteral("extra"))->data["title"], Json("extra"));
    QVERIFY(!type->get_template(QStringLiteral("missing")));
}

// The listing is read from disk at each call, so a document written or renamed after the type was
// built shows up at once.
void TestContentConfig::content_listing_is_read_at_each_call() {
    TestResourceRoot root(TWO_TYPES);
    const auto type = ContentConfig()._get_type(QStringLiteral("memo"));
    QVERIFY(type->_contents().empty());
    ContentManager note(QStringLiteral("memo/contents/note"));
    QVERIFY(note._write(Json::object(), type->labels()));
    QCOMPARE(type->_contents().size(), size_t(1));
    // Only an empty object was written, so the content_type field must have been added when the
    // document was written or read.
    QCOMPARE(type->content(QStringLiteral("note"))->data["content_type"], Json("memo"));
    QVERIFY(note.edit_filename(QStringLiteral("renamed")));
    QVERIFY(!type->content(QStringLiteral("note")));
    QVERIFY(type->content(QStringLiteral("renamed")));
    QCOMPARE(type->contents().size(), size_t(1));
}

void TestContentConfig::unknown_config_name_is_logged() {
    TestResourceRoot root(TWO_TYPES);
    // The offset is taken before the Config is built, so only the error logged by this lookup is
    // searched.
    const qint64 offset = log_size();
    Config config(QStringLiteral("nowhere"));
    QVERIFY(config._data.is_null());
    QVERIFY(
        log_since(offset).contains(QStringLiteral(" - ERROR - cannot find nowhere config in configs list")));
    QVERIFY(Config(QStringLiteral("content"))._data.is_object());
}

void TestContentConfig::broken_configuration_data() {
    QTest::addColumn<QByteArray>("yaml");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("problem");
    const QByteArray type_head = "types:\n  - article:\n";
    const QByteArray widgets = "      - widgets:\n          - Main:\n              - title: input\n";
    QTest::newRow("syntax error") << QByteArray("types:\n  - a: b\n  c: d\n") << 3
                                  << QStringLiteral("YAML syntax error");
    QTest::newRow("no types") << QByteArray("kinds:\n  - article: []\n") << 1
                              << QStringLiteral("there is no \"types\" list");
    QTest::newRow("empty file") << QByteArray("") << 0 << QStringLiteral("there is no \"types\" list");
    QTest::newRow("empty types") << QByteArray("types: []\n") << 1
                                 << QStringLiteral("\"types\" must be a non-empty list");
    QTest::newRow("type without widgets") << QByteArray(type_head + "      - colour: blue\n") << 2
                                          << QStringLiteral("the type \"article\" has no \"widgets\" entry");
    QTest::newRow("type name not an identifier")
        << QByteArray("types:\n  - my-type:\n" + widgets) << 2
        << QStringLiteral("the type name \"my-type\" is not a plain identifier");
    QTest::newRow("type name starting with a digit")
        << QByteArray("types:\n  - 1st:\n" + widgets) << 2 << QStringLiteral("the type name \"1st\"");
    QTest::newRow("element name not an identifier")
        << QByteArray(type_head + "      - widgets:\n          - Main:\n              - \"a b\": input\n")
        << 5 << QStringLiteral("the element name \"a b\" is not a plain identifier");
    QTest::newRow("target without api")
        << QByteArray(type_head + widgets +
                      "      - targets:\n          - wordpress:\n              - colour: x\n")
        << 7 << QStringLiteral("the target \"wordpress\" of the type \"article\" has no \"api\" entry");
    QTest::newRow("target name escaping its folder")
        << QByteArray(type_head + widgets +
                      "      - targets:\n          - ../up:\n              - api:\n"
                      "                  - host: input\n")
        << 7 << QStringLiteral("the target name \"../up\" is not a plain identifier");
    QTest::newRow("type entry not a list")
        << QByteArray(type_head.left(type_head.size() - 1) + " plain\n") << 2
        << QStringLiteral("the type \"article\" must be a non-empty list");
}

void TestContentConfig::broken_configuration() {
    QFETCH(QByteArray, yaml);
    QFETCH(int, line);
    QFETCH(QString, problem);
    TestResourceRoot root(yaml);
    const qint64 offset = log_size();
    const auto error = ConfigLoader::check_content();
    QVERIFY(error);
    QCOMPARE(error->file, root.content_yaml());
    QCOMPARE(error->line, line);
    QVERIFY2(error->problem.contains(problem), qPrintable(error->problem));
    QVERIFY(error->text().contains(root.content_yaml()));
    // The ", line N: " part appears only when a line is known. The empty-file row, whose line is
    // 0, does not check for it.
    if (line > 0)
        QVERIFY(error->text().contains(QStringLiteral(", line %1: ").arg(line)));
    // The same text is the one critical log line that start-up shows.
    QVERIFY(log_since(offset).contains(QStringLiteral(" - CRITICAL - ") + error->text()));
}

void TestContentConfig::broken_file_never_crashes_the_model() {
    // The inputs are an unclosed flow list, a scalar where a list is expected, and entries of the
    // wrong shape. Two more use aliases: one anchor refers to itself, and one nests eight copies
    // at each of six levels, so fully expanded f would hold 8^6 = 262144 integers. Any type the
    // model keeps from such input must have no labels.
    for (const QByteArray& yaml :
         {QByteArray("types: [unclosed\n"), QByteArray("types: 3\n"),
          QByteArray("types:\n  - a: 1\n  - b: [1, 2]\n  - c:\n      - widgets: 5\n"),
          QByteArray("a: &x [*x, *x]\n"),
          QByteArray("a: &a [1, 2, 3, 4, 5, 6, 7, 8]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a]\n"
                     "c: &c [*b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c]\n"
                     "e: &e [*d, *d, *d, *d, *d, *d, *d, *d]\nf: [*e, *e, *e, *e, *e, *e, *e, *e]\n")}) {
        TestResourceRoot root(yaml);
        ContentConfig config;
        for (const auto& type : config.types)
            QVERIFY(type->labels().isEmpty());
    }
    TestResourceRoot missing;
    QVERIFY(ContentConfig().types.empty());
    const auto error = ConfigLoader::check_content();
    QVERIFY(error);
    QCOMPARE(error->line, 0);
    QVERIFY(error->text().endsWith(QStringLiteral("content.yaml: the file does not exist")));
}

void TestContentConfig::other_broken_file_is_left_out() {
    TestResourceRoot root(TWO_TYPES);
    root.write_config(QStringLiteral("extra.yaml"), "a: [b\n");
    root.write_config(QStringLiteral("more.yaml"), "key: value\n");
    // A config file that fails to parse is left out of the directory, while the other files,
    // including content, still load.
    const Json configs = ConfigLoader::load_directory();
    QVERIFY(configs.contains("content"));
    QVERIFY(configs.contains("more"));
    QVERIFY(!configs.contains("extra"));
    QCOMPARE(ContentConfig().types.size(), size_t(2));
}

// No TestResourceRoot is alive here; earlier destructors reset the root to empty, so the build's
// own resources are read.
void TestContentConfig::shipped_configuration_loads() {
    // The resource root of the build: share/quillory beside bin/.
    QVERIFY(!ConfigLoader::check_content());
    ContentConfig config;
    QCOMPARE(config.type_names(), QStringList({"article", "newsletter"}));
    const auto article = config._get_type(QStringLiteral("article"));
    QCOMPARE(article->labels(), QStringList({"title", "body", "excerpt", "image", "keywords", "tags"}));
    QVERIFY(article->widgets->_components.size() >= 2);
    const auto wordpress = article->_get_target(QStringLiteral("wordpress"));
    QVERIFY(wordpress);
    QCOMPARE(wordpress->_api._labels,
             QStringList({"block_markup", "host", "password", "post_status", "post_type", "user"}));
    // The block markup switch is chosen from a list; the others are typed.
    for (const QString& field : wordpress->_api._labels)
        QCOMPARE(wordpress->_api.kind(field),
                 field == QLatin1String("block_markup") ? QStringLiteral("select") : QStringLiteral("input"));
    const auto newsletter = config._get_type(QStringLiteral("newsletter"));
    QVERIFY(newsletter->widgets->_components.size() >= 2);
    QVERIFY(newsletter->labels() != article->labels());
}

void TestContentConfig::shipped_templates_chain_their_prompts() {
    for (const auto& type : ContentConfig().types) {
        const auto chosen = type->get_template(QStringLiteral("default"));
        QVERIFY2(chosen, qPrintable(type->name));
        const Json& data = chosen->data;
        QStringList keys;
        // The comparison below needs the object to iterate its keys in file order: the labels
        // first, then name, style, language, seo and html.
        for (auto it = data.begin(); it != data.end(); ++it)
            keys.append(to_qstring(it.key()));
        QCOMPARE(keys, type->labels() + QStringList({"name", "style", "language", "seo", "html"}));
        QCOMPARE(data["name"], Json("default"));
        QVERIFY(TextQuery::_TEXT_STYLE.contains(json_qstring(data["style"])));
        QVERIFY(TextQuery::_LANGUAGES.contains(json_qstring(data["language"])));
        QVERIFY(data["seo"].is_boolean() && data["html"].is_boolean());
        // Each prompt may name the topic, style, language and the elements generated before it.
        QStringList known{"topic", "style", "language"};
        int chained = 0;
        for (const QString& label : type->labels()) {
            const QString prompt = json_qstring(data[to_std(label)]);
            QVERIFY2(!prompt.trimmed().isEmpty(), qPrintable(label));
            // The prompt is lowercased before its variables are extracted, so a variable written
            // as {Topic} still matches "topic".
            const QStringList names = PromptTemplate(prompt.toLower()).input_variables();
            QVERIFY2(!names.isEmpty(), qPrintable(label));
            for (const QString& name : names) {
                QVERIFY2(known.contains(name),
                         qPrintable(type->name + QLatin1Char('.') + label + QLatin1String(": ") + name));
                chained += name != QLatin1String("topic") ? 1 : 0;
            }
            // A label becomes known only after its own prompt is checked, so a prompt may refer to
            // earlier elements but not to itself or to later ones.
            known.append(label);
        }
        // Every reference other than topic counts as a link in the chain. A type with six labels
        // therefore needs at least five such references.
        QVERIFY(chained >= type->labels().size() - 1);
    }
}

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestContentConfig)
#include "test_content_config.moc"
