// The body of a post turned into block editor markup, without any site.
#include <QFloat16>

#include "publishing/BlockMarkup.h"

#include <QtTest>

class TestBlockMarkup : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void converts_the_body_data();
    void converts_the_body();
    void option_of_the_target_data();
    void option_of_the_target();
    void only_the_content_field_changes();
};

void TestBlockMarkup::converts_the_body_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("blocks");
    QTest::newRow("empty body") << ""
                                << "";
    QTest::newRow("blanks only") << " \n\n \t"
                                 << "";
    QTest::newRow("html paragraphs")
        << "<p>One <b>bold</b> word.</p>\n<p>Two</p>"
        << "<!-- wp:paragraph -->\n<p>One <b>bold</b> word.</p>\n<!-- /wp:paragraph -->\n\n"
           "<!-- wp:paragraph -->\n<p>Two</p>\n<!-- /wp:paragraph -->";
    QTest::newRow("level 2 heading has no attribute")
        << "<h2>Where</h2>"
        << "<!-- wp:heading -->\n<h2 class=\"wp-block-heading\">Where</h2>\n<!-- /wp:heading -->";
    QTest::newRow("other levels say theirs")
        << "<H3>When</H3><h1>Top</h1>"
        << "<!-- wp:heading {\"level\":3} -->\n<h3 class=\"wp-block-heading\">When</h3>\n"
           "<!-- /wp:heading -->\n\n"
           "<!-- wp:heading {\"level\":1} -->\n<h1 class=\"wp-block-heading\">Top</h1>\n<!-- /wp:heading -->";
    QTest::newRow("unordered list")
        << "<ul>\n  <li>Trams</li>\n  <li>Tiles</li>\n</ul>"
        << "<!-- wp:list -->\n<ul class=\"wp-block-list\"><!-- wp:list-item -->\n<li>Trams</li>\n"
           "<!-- /wp:list-item -->\n\n<!-- wp:list-item -->\n<li>Tiles</li>\n<!-- /wp:list-item --></ul>\n"
           "<!-- /wp:list -->";
    QTest::newRow("ordered list")
        << "<ol><li>First</li></ol>"
        << "<!-- wp:list {\"ordered\":true} -->\n<ol class=\"wp-block-list\"><!-- wp:list-item -->\n"
           "<li>First</li>\n<!-- /wp:list-item --></ol>\n<!-- /wp:list -->";
    QTest::newRow("nested list inside its item")
        << "<ul><li>Fruit<ul><li>Figs</li></ul></li></ul>"
        << "<!-- wp:list -->\n<ul class=\"wp-block-list\"><!-- wp:list-item -->\n<li>Fruit"
           "<!-- wp:list -->\n<ul class=\"wp-block-list\"><!-- wp:list-item -->\n<li>Figs</li>\n"
           "<!-- /wp:list-item --></ul>\n<!-- /wp:list --></li>\n<!-- /wp:list-item --></ul>\n"
           "<!-- /wp:list -->";
    QTest::newRow("list with something else than items is kept as html")
        << "<ul><li>a</li><p>b</p></ul>"
        << "<!-- wp:html -->\n<ul><li>a</li><p>b</p></ul>\n<!-- /wp:html -->";
    QTest::newRow("quote holds paragraph blocks")
        << "<blockquote>Saudade.</blockquote>"
        << "<!-- wp:quote -->\n<blockquote class=\"wp-block-quote\"><!-- wp:paragraph -->\n<p>Saudade.</p>\n"
           "<!-- /wp:paragraph --></blockquote>\n<!-- /wp:quote -->";
    QTest::newRow("unknown element goes whole into an html block")
        << "<p>Before</p><table><tr><td>1</td></tr></table>"
        << "<!-- wp:paragraph -->\n<p>Before</p>\n<!-- /wp:paragraph -->\n\n"
           "<!-- wp:html -->\n<table><tr><td>1</td></tr></table>\n<!-- /wp:html -->";
    QTest::newRow("element with attributes is kept as written")
        << "<p class=\"lead\">Hi</p>"
        << "<!-- wp:html -->\n<p class=\"lead\">Hi</p>\n<!-- /wp:html -->";
    QTest::newRow("nested elements of the same name close at their own end")
        << "<div><div>in</div>after</div><p>x</p>"
        << "<!-- wp:html -->\n<div><div>in</div>after</div>\n<!-- /wp:html -->\n\n"
           "<!-- wp:paragraph -->\n<p>x</p>\n<!-- /wp:paragraph -->";
    QTest::newRow("text and inline elements between blocks become paragraphs")
        << "Intro with <a href=\"https://x.test/?a=1&b=2\">a link</a>.\n\nSecond<h2>T</h2>tail"
        << "<!-- wp:paragraph -->\n<p>Intro with <a href=\"https://x.test/?a=1&b=2\">a link</a>.</p>\n"
           "<!-- /wp:paragraph -->\n\n<!-- wp:paragraph -->\n<p>Second</p>\n<!-- /wp:paragraph -->\n\n"
           "<!-- wp:heading -->\n<h2 class=\"wp-block-heading\">T</h2>\n<!-- /wp:heading -->\n\n"
           "<!-- wp:paragraph -->\n<p>tail</p>\n<!-- /wp:paragraph -->";
    QTest::newRow("an element left open keeps the rest as html")
        << "<p>ok</p><section>never closed"
        << "<!-- wp:paragraph -->\n<p>ok</p>\n<!-- /wp:paragraph -->\n\n"
           "<!-- wp:html -->\n<section>never closed\n<!-- /wp:html -->";
    QTest::newRow("a comment is kept") << "<!-- note --><p>x</p>"
                                       << "<!-- wp:html -->\n<!-- note -->\n<!-- /wp:html -->\n\n"
                                          "<!-- wp:paragraph -->\n<p>x</p>\n<!-- /wp:paragraph -->";
    QTest::newRow("plain text: blank-line paragraphs, escaped, line breaks kept")
        << "Trams & tiles\nall day.\n\n  \nCustard < cake"
        << "<!-- wp:paragraph -->\n<p>Trams &amp; tiles<br>all day.</p>\n<!-- /wp:paragraph -->\n\n"
           "<!-- wp:paragraph -->\n<p>Custard &lt; cake</p>\n<!-- /wp:paragraph -->";
    QTest::newRow("plain text with Windows line ends")
        << "One\r\ntwo\r\n\r\nThree"
        << "<!-- wp:paragraph -->\n<p>One<br>two</p>\n<!-- /wp:paragraph -->\n\n"
           "<!-- wp:paragraph -->\n<p>Three</p>\n<!-- /wp:paragraph -->";
    QTest::newRow("a body already in blocks is left alone")
        << "<!-- wp:paragraph -->\n<p>x</p>\n<!-- /wp:paragraph -->"
        << "<!-- wp:paragraph -->\n<p>x</p>\n<!-- /wp:paragraph -->";
    QTest::newRow("a quoted > inside an attribute does not end the tag")
        << "<p>a <a title=\"x > y\">b</a></p>"
        << "<!-- wp:paragraph -->\n<p>a <a title=\"x > y\">b</a></p>\n<!-- /wp:paragraph -->";
    QString deep;
    for (int i = 0; i < 40; ++i)
        deep = QStringLiteral("<blockquote>%1</blockquote>").arg(deep.isEmpty() ? QStringLiteral("x") : deep);
    QString kept = deep;
    for (int i = 0; i < 32; ++i)
        kept = kept.mid(12, kept.size() - 12 - 13);
    QString expected = QStringLiteral("<!-- wp:html -->\n%1\n<!-- /wp:html -->").arg(kept);
    for (int i = 0; i < 32; ++i)
        expected = QStringLiteral("<!-- wp:quote -->\n<blockquote class=\"wp-block-quote\">%1</blockquote>\n"
                                  "<!-- /wp:quote -->")
                       .arg(expected);
    QTest::newRow("quotes nested deeper than 32 levels stay as written") << deep << expected;
    QTest::newRow("stray closing tag is kept")
        << "</div><p>x</p>"
        << "<!-- wp:html -->\n</div>\n<!-- /wp:html -->\n\n<!-- wp:paragraph -->\n<p>x</p>\n"
           "<!-- /wp:paragraph -->";
}

void TestBlockMarkup::converts_the_body() {
    QFETCH(QString, body);
    QFETCH(QString, blocks);
    QCOMPARE(BlockMarkup::from_body(body), blocks);
}

void TestBlockMarkup::option_of_the_target_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("wanted");
    QTest::newRow("saved before the option existed") << "{\"host\": \"example.com\"}" << false;
    QTest::newRow("No") << "{\"block_markup\": \"No\"}" << false;
    QTest::newRow("Yes") << "{\"block_markup\": \"Yes\"}" << true;
    QTest::newRow("yes in any case") << "{\"block_markup\": \" yES \"}" << true;
    QTest::newRow("true as a boolean") << "{\"block_markup\": true}" << true;
    QTest::newRow("false as a boolean") << "{\"block_markup\": false}" << false;
    QTest::newRow("left empty") << "{\"block_markup\": \"\"}" << false;
    QTest::newRow("null") << "{\"block_markup\": null}" << false;
}

void TestBlockMarkup::option_of_the_target() {
    QFETCH(QString, target);
    QFETCH(bool, wanted);
    QCOMPARE(BlockMarkup::wanted(Json::parse(target.toStdString())), wanted);
}

void TestBlockMarkup::only_the_content_field_changes() {
    const Json fields = {{"title", "<h2>T</h2>"}, {"content", "<h2>T</h2>"}, {"excerpt", "<p>E</p>"}};
    const Json converted = BlockMarkup::apply(fields, Json{{"block_markup", "Yes"}});
    QCOMPARE(json_qstring(converted.at("content")), BlockMarkup::from_body(QStringLiteral("<h2>T</h2>")));
    QCOMPARE(converted.at("title"), fields.at("title"));
    QCOMPARE(converted.at("excerpt"), fields.at("excerpt"));
    QCOMPARE(BlockMarkup::apply(fields, Json{{"block_markup", "No"}}), fields);
    QCOMPARE(BlockMarkup::apply(fields, Json::object()), fields);
}

QTEST_GUILESS_MAIN(TestBlockMarkup)
#include "test_block_markup.moc"
