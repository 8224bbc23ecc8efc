#include "core/Exceptions.h"
#include "generation/TextQuery.h"

#include <QtTest>

namespace {
Json placeholders(std::initializer_list<std::pair<const char*, Json>> members) {
    Json data = Json::object();
    for (const auto& [key, value] : members)
        data[key] = value;
    return data;
}
} // namespace

class TestTextQuery : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void compose_data();
    void compose();
    void unparsable_or_missing_data();
    void unparsable_or_missing();
    void instructions_in_call_order();
    void style_rules();
    void language_rules();
    void single_line_elements_take_no_seo_or_html();
    void include_instruction();
    void input_variables_sorted_and_distinct();
    void check_prompt_data();
    void check_prompt();
};

void TestTextQuery::compose_data() {
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("expected");
    QTest::newRow("field case folded, value kept") << "Write a title about {Topic}"
                                                   << "{\"topic\": \"Cats\"}"
                                                   << "write a title about Cats";
    QTest::newRow("escaped braces") << "Use {{braces}} for {title}"
                                    << "{\"title\": \"T\"}"
                                    << "use {braces} for T";
    QTest::newRow("no fields") << "PLAIN Text"
                               << "{\"title\": \"x\"}"
                               << "plain text";
    QTest::newRow("repeated field") << "{a} and {a}"
                                    << "{\"a\": \"x\"}"
                                    << "x and x";
    QTest::newRow("null value is empty") << "[{a}]"
                                         << "{\"a\": null}"
                                         << "[]";
    QTest::newRow("number value") << "{n} items"
                                  << "{\"n\": 3}"
                                  << "3 items";
    QTest::newRow("non-ascii lower-cased") << "ÉCRIS {Sujet}"
                                           << "{\"sujet\": \"Été\"}"
                                           << "écris Été";
}

void TestTextQuery::compose() {
    QFETCH(QString, prompt);
    QFETCH(QString, values);
    QFETCH(QString, expected);
    const TextQuery query({QStringLiteral("qplaintextedit"), prompt}, Json::parse(values.toStdString()));
    QCOMPARE(query.prompt(), expected);
    QCOMPARE(query.mode(), QStringLiteral("completion"));
}

void TestTextQuery::unparsable_or_missing_data() {
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("message_part");
    QTest::newRow("lone open") << "a { b"
                               << "'{' encountered in prompt at position 2";
    QTest::newRow("lone close") << "a } b"
                                << "'}' encountered in prompt at position 2";
    QTest::newRow("unclosed at end") << "about {topic"
                                     << "position 6";
    QTest::newRow("missing value") << "about {subject}"
                                   << "placeholder 'subject'";
}

void TestTextQuery::unparsable_or_missing() {
    QFETCH(QString, prompt);
    QFETCH(QString, message_part);
    try {
        TextQuery query({QStringLiteral("qlineedit"), prompt}, placeholders({{"topic", "x"}}));
        QFAIL("no error raised");
    } catch (const PromptTemplateError& error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(message_part), error.what());
    }
}

void TestTextQuery::instructions_in_call_order() {
    TextQuery query({QStringLiteral("qplaintextedit"), QStringLiteral("Body about {topic}")},
                    placeholders({{"topic", "tea"}}));
    query.set_language(QStringLiteral("French"));
    query.set_style(QStringLiteral("Formal"));
    query.set_seo(true);
    query.set_html_tags(true);
    QCOMPARE(query.prompt(),
             QStringLiteral("body about tea the result of the completion must be translate in French. "
                            "The result must be in Formal style. The result must be SEO compliants. "
                            "The result must includes HTML tags."));
    query.set_seo(true); // each call appends again
    QVERIFY(query.prompt().endsWith(QStringLiteral("HTML tags. The result must be SEO compliants.")));
}

void TestTextQuery::style_rules() {
    TextQuery query({QStringLiteral("qplaintextedit"), QStringLiteral("p")});
    query.set_style(QStringLiteral("formal"));
    QCOMPARE(query.prompt(), QStringLiteral("p The result must be in formal style."));
    QCOMPARE(query.style(), QStringLiteral("formal"));
    query.set_style(QStringLiteral("Informative"));
    query.set_style(QString());
    QCOMPARE(query.prompt(), QStringLiteral("p The result must be in formal style."));
    QCOMPARE(query.style(), QStringLiteral("formal"));
}

void TestTextQuery::language_rules() {
    TextQuery query({QStringLiteral("qplaintextedit"), QStringLiteral("p")});
    QCOMPARE(query.language(), QStringLiteral("english"));
    query.set_language(QStringLiteral("Latin"));
    QCOMPARE(query.prompt(), QStringLiteral("p the result of the completion must be translate in Latin."));
    query.set_language(QString());
    QCOMPARE(query.language(), QString());
    QCOMPARE(query.prompt(), QStringLiteral("p the result of the completion must be translate in Latin."));
}

void TestTextQuery::single_line_elements_take_no_seo_or_html() {
    TextQuery query({QStringLiteral("qlineedit"), QStringLiteral("Title")});
    query.set_seo(true);
    query.set_html_tags(true);
    QCOMPARE(query.prompt(), QStringLiteral("title"));
    QVERIFY(query.seo());
    QVERIFY(query.html_tags());
}

void TestTextQuery::include_instruction() {
    TextQuery query({QStringLiteral("qplaintextedit"), QStringLiteral("p")});
    query.set_include({});
    QCOMPARE(query.prompt(), QStringLiteral("p"));
    query.set_include({QStringLiteral("cats"), QStringLiteral("dogs")});
    QCOMPARE(query.prompt(), QStringLiteral("p The result must also include cats, dogs "));
}

void TestTextQuery::input_variables_sorted_and_distinct() {
    const PromptTemplate prompt_template(QStringLiteral("{title} {body} {title} {Zed} {{lit}}"));
    QCOMPARE(prompt_template.input_variables(),
             QStringList({QStringLiteral("Zed"), QStringLiteral("body"), QStringLiteral("title")}));
}

void TestTextQuery::check_prompt_data() {
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("expected");
    QTest::newRow("usable") << "{title}"
                            << "{\"title\": \"T\"}"
                            << "";
    QTest::newRow("one valueless")
        << "{title} {body}"
        << "{\"title\": \"T\", \"body\": \"\"}"
        << "This placeholder : body don't have any value yet. Fill it or generate a "
           "completion to make it availabe depending on it is prompt or completion result";
    QTest::newRow("several valueless")
        << "{title} {body}"
        << "{\"title\": null, \"body\": \"\"}"
        << "This placeholders : body, title don't have any value yet, fill them or "
           "generate a completion to make them availabe depending on they are prompt "
           "or completion result";
    QTest::newRow("unknown lists kept names")
        << "{foo}"
        << "{\"title\": \"a\", \"topic\": \"b\"}"
        << "This placeholder : foo is unknown. Remember that you must add "
           "placeholder of this list : title, topic";
    QTest::newRow("prompt keys left out") << "{foo}"
                                          << "{\"title\": \"a\", \"body_prompt\": \"b\", \"topic\": \"c\"}"
                                          << "This placeholder : foo is unknown. Remember that you must add "
                                             "placeholder of this list : title, topic";
    QTest::newRow("unknown wins")
        << "{a} {b}"
        << "{\"title\": \"a\"}"
        << "This placeholder : a, b is unknown. Remember that you must add placeholder of "
           "this list : title";
    QTest::newRow("case folded") << "{TITLE}"
                                 << "{\"title\": \"x\"}"
                                 << "";
}

void TestTextQuery::check_prompt() {
    QFETCH(QString, prompt);
    QFETCH(QString, values);
    QFETCH(QString, expected);
    QCOMPARE(TextQuery::check_prompt(prompt, Json::parse(values.toStdString())), expected);
}

QTEST_GUILESS_MAIN(TestTextQuery)
#include "test_text_query.moc"
