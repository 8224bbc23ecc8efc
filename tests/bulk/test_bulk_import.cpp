// Bulk rows from CSV files and pasted text: the CSV forms spreadsheets save
// (quotes, line breaks in cells, BOM, CRLF, ";" and tab), header names and
// their aliases, the defaults of empty cells, and the refused rows' sentences.
#include "core/CsvReader.h"
#include "workspace/BulkCsvImport.h"
#include "workspace/BulkDateText.h"

#include <QtTest>

namespace {
// Builds the choices every test starts from: two content types, each with its own template list,
// and two targets. The defaults name Blog and its template Short. Paris is the zone for dates
// without an offset. Tests that need more copy the result and change a field.
BulkImportChoices choices() {
    BulkImportChoices choices;
    choices.content_types = {QStringLiteral("Blog"), QStringLiteral("Shop")};
    choices.templates[QStringLiteral("Blog")] = {QStringLiteral("Long"), QStringLiteral("Short")};
    choices.templates[QStringLiteral("Shop")] = {QStringLiteral("Product")};
    choices.targets = {QStringLiteral("Main site"), QStringLiteral("Staging")};
    choices.default_content_type = QStringLiteral("Blog");
    choices.default_template = QStringLiteral("Short");
    choices.default_target = QStringLiteral("Main site");
    choices.time_zone = QTimeZone("Europe/Paris");
    return choices;
}

// Collects only the reason sentences of refused rows, in the preview's order, so a test can
// compare them as one list.
QStringList refusals(const BulkImportPreview& preview) {
    QStringList reasons;
    for (const auto& refusal : preview.refused)
        reasons.append(refusal.reason);
    return reasons;
}

// Collects the topics of accepted rows in order; refused and skipped rows do not appear.
QStringList topics(const BulkImportPreview& preview) {
    QStringList topics;
    for (const BulkRow& row : preview.rows)
        topics.append(row.topic);
    return topics;
}
} // namespace

// Each slot ending in _data fills a table. Every row of that table is run through the slot of the
// same name, which reads the columns with QFETCH.
class TestBulkImport : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void csv_records_data();
    void csv_records();
    void header_mapping_data();
    void header_mapping();
    void empty_cells_take_the_defaults();
    void names_match_whatever_the_case();
    void refused_rows_data();
    void refused_rows();
    void line_numbers_count_breaks_inside_quotes();
    void dates_data();
    void dates();
    void categories_data();
    void categories();
    void no_topic_column();
    void pasted_lines();
};

// Most rows expect the same two records. This shows that the separator, line ends, BOM and blank
// lines make no difference to the fields read.
void TestBulkImport::csv_records_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QStringList>>("records");
    const QList<QStringList> plain = {{QStringLiteral("a"), QStringLiteral("b")},
                                      {QStringLiteral("1"), QStringLiteral("2")}};
    QTest::newRow("plain") << QStringLiteral("a,b\n1,2\n") << plain;
    QTest::newRow("no final line break") << QStringLiteral("a,b\n1,2") << plain;
    QTest::newRow("crlf") << QStringLiteral("a,b\r\n1,2\r\n") << plain;
    QTest::newRow("bom") << QStringLiteral("\ufeffa,b\n1,2\n") << plain;
    QTest::newRow("semicolons") << QStringLiteral("a;b\n1;2\n") << plain;
    QTest::newRow("tabs") << QStringLiteral("a\tb\n1\t2\n") << plain;
    // The trailing "\r\n" is a blank line holding only a carriage return. It must also be dropped
    // rather than give an empty record.
    QTest::newRow("blank lines skipped") << QStringLiteral("a,b\n\n1,2\n\r\n") << plain;
    QTest::newRow("quoted separator and doubled quote")
        << QStringLiteral("a,b\n\"x, y\",\"say \"\"hi\"\"\"\n")
        << QList<QStringList>{{QStringLiteral("a"), QStringLiteral("b")},
                              {QStringLiteral("x, y"), QStringLiteral("say \"hi\"")}};
    // The CRLF inside the quoted cell comes back as a single "\n", so the cell reads "one\ntwo".
    QTest::newRow("line break in quotes, crlf kept as one")
        << QStringLiteral("a,b\r\n\"one\r\ntwo\",2\r\n")
        << QList<QStringList>{{QStringLiteral("a"), QStringLiteral("b")},
                              {QStringLiteral("one\ntwo"), QStringLiteral("2")}};
    // The separator is taken as ";" here, so the comma in "x, y" stays in the cell without quotes.
    QTest::newRow("semicolon file keeps commas in cells")
        << QStringLiteral("a;b\nx, y;2\n")
        << QList<QStringList>{{QStringLiteral("a"), QStringLiteral("b")},
                              {QStringLiteral("x, y"), QStringLiteral("2")}};
    // A row of only separators still gives three empty fields from the reader. Skipping such rows
    // happens later in the import, as line_numbers_count_breaks_inside_quotes shows.
    QTest::newRow("empty cells") << QStringLiteral("a,b,c\n,,\n")
                                 << QList<QStringList>{
                                        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                                        {QString(), QString(), QString()}};
}

// Each record must not be flagged unterminated before its fields are compared.
void TestBulkImport::csv_records() {
    QFETCH(QString, text);
    QFETCH(QList<QStringList>, records);
    const std::vector<CsvReader::Record> read = CsvReader::read(text);
    QList<QStringList> fields;
    for (const auto& record : read) {
        QVERIFY(!record.unterminated);
        fields.append(record.fields);
    }
    QCOMPARE(fields, records);
}

// For each header cell in order, fields names the bulk field it maps to, or an empty QString when
// it maps to nothing.
void TestBulkImport::header_mapping_data() {
    QTest::addColumn<QString>("header");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("own names") << QStringLiteral(
                                      "topic,keywords,content type,template,target,categories,publish date")
                               << QStringList{QStringLiteral("Topic"),        QStringLiteral("Keywords"),
                                              QStringLiteral("Content type"), QStringLiteral("Template"),
                                              QStringLiteral("Target"),       QStringLiteral("Categories"),
                                              QStringLiteral("Publish date")};
    // Title maps to Topic, Site to Target, CATEGORY to Categories, Date to Publish date and
    // Content_Type to Content type. The column "notes" is kept but maps to nothing.
    QTest::newRow("aliases and case")
        << QStringLiteral("Title,Site,CATEGORY,Date,Content_Type,notes")
        << QStringList{QStringLiteral("Topic"),        QStringLiteral("Target"),
                       QStringLiteral("Categories"),   QStringLiteral("Publish date"),
                       QStringLiteral("Content type"), QString()};
    // "keyword" means Topic when no other column gives the topic. It means Keywords when one does,
    // as "subject" shows in the next row.
    QTest::newRow("keyword alone is the topic")
        << QStringLiteral("keyword,date")
        << QStringList{QStringLiteral("Topic"), QStringLiteral("Publish date")};
    QTest::newRow("keyword beside a topic gives keywords")
        << QStringLiteral("keyword,subject")
        << QStringList{QStringLiteral("Keywords"), QStringLiteral("Topic")};
    // With both present, "topic" takes Topic and "title" maps to nothing, even though title comes
    // first.
    QTest::newRow("topic wins over title wherever it stands")
        << QStringLiteral("title,topic") << QStringList{QString(), QStringLiteral("Topic")};
}

void TestBulkImport::header_mapping() {
    QFETCH(QString, header);
    QFETCH(QStringList, fields);
    // Only a header line is fed, so there are no rows and any problem message can only come from
    // the header.
    const BulkImportPreview preview = BulkCsvImport::preview(header + QStringLiteral("\n"), choices());
    QVERIFY2(preview.problem.isEmpty(), qPrintable(preview.problem));
    QStringList mapped;
    for (const auto& column : preview.columns)
        mapped.append(column.field);
    QCOMPARE(mapped, fields);
    // Each header cell must give one column, unmapped ones included. Splitting on commas is enough
    // because these headers hold no quotes or other separators.
    QCOMPARE(static_cast<int>(preview.columns.size()), header.split(QLatin1Char(',')).size());
}

void TestBulkImport::empty_cells_take_the_defaults() {
    BulkImportChoices given = choices();
    // default_categories is set only here, so News appearing for an empty categories cell proves
    // the default is applied.
    given.default_categories = {QStringLiteral("News")};
    // The spaces around "  Dogs  " check that the topic is trimmed. Dogs leaves every other cell
    // empty; Cats fills all but the template.
    const BulkImportPreview preview = BulkCsvImport::preview(
        QStringLiteral(
            "topic,content type,template,target,categories\n  Dogs  ,,,,\nCats,Shop,,Staging,Pets\n"),
        given);
    QVERIFY(preview.refused.empty());
    QCOMPARE(preview.rows.size(), size_t(2));
    const BulkRow& dogs = preview.rows[0];
    QCOMPARE(dogs.topic, QStringLiteral("Dogs"));
    QCOMPARE(dogs.content_type, QStringLiteral("Blog"));
    QCOMPARE(dogs.template_name, QStringLiteral("Short"));
    QCOMPARE(dogs.target, QStringLiteral("Main site"));
    QCOMPARE(dogs.categories, QStringList{QStringLiteral("News")});
    // With no date column, publish_date stays invalid rather than taking some default time.
    QVERIFY(!dogs.publish_date.isValid());
    // The chosen template is Blog's: a Shop row takes Shop's first.
    const BulkRow& cats = preview.rows[1];
    QCOMPARE(cats.content_type, QStringLiteral("Shop"));
    QCOMPARE(cats.template_name, QStringLiteral("Product"));
    QCOMPARE(cats.target, QStringLiteral("Staging"));
    QCOMPARE(cats.categories, QStringList{QStringLiteral("Pets")});
    // Accepted rows start in the Waiting state.
    QCOMPARE(cats.state, BulkRow::State::Waiting);
}

// "shop", "PRODUCT" and "staging" come back spelled as in choices(), so rows store that spelling.
// "type" and "site" are header aliases.
void TestBulkImport::names_match_whatever_the_case() {
    const BulkImportPreview preview = BulkCsvImport::preview(
        QStringLiteral("topic,type,template,site\nDogs,shop,PRODUCT,staging\n"), choices());
    QCOMPARE(preview.rows.size(), size_t(1));
    QCOMPARE(preview.rows[0].content_type, QStringLiteral("Shop"));
    QCOMPARE(preview.rows[0].template_name, QStringLiteral("Product"));
    QCOMPARE(preview.rows[0].target, QStringLiteral("Staging"));
}

void TestBulkImport::refused_rows_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("reason");
    // The date hint quotes March 31 of the current year in ISO form, so the expected sentence is
    // built at run time and holds in any year.
    const QString example = QDate(QDate::currentDate().year(), 3, 31).toString(Qt::ISODate);
    // The topic cell is only spaces and is empty once trimmed. "Blog" keeps the row from being all
    // empty, which would make it skipped instead of refused.
    QTest::newRow("empty topic") << QStringLiteral("  ,Blog,,,")
                                 << QStringLiteral("Line 2: the topic is empty.");
    QTest::newRow("unknown content type")
        << QStringLiteral("Dogs,x,,,") << QStringLiteral("Line 2: there is no content type named \"x\".");
    // Product belongs to Shop, not Blog, so the pair is refused even though both names exist.
    QTest::newRow("template of another type")
        << QStringLiteral("Dogs,Blog,Product,,")
        << QStringLiteral("Line 2: the content type \"Blog\" has no template named \"Product\".");
    QTest::newRow("unknown target") << QStringLiteral("Dogs,,,Prod,")
                                    << QStringLiteral("Line 2: there is no target named \"Prod\".");
    // There is no month 31. The next row writes a day that does not exist in ISO form.
    QTest::newRow("impossible date")
        << QStringLiteral("Dogs,,,,31/31/2026")
        << QStringLiteral("Line 2: the date \"31/31/2026\" is not understood; write it as %1 or %1 09:00.")
               .arg(example);
    QTest::newRow("no such day") << QStringLiteral("Dogs,,,,2026-02-30")
                                 << QStringLiteral(
                                        "Line 2: the date \"2026-02-30\" is not understood; write it as "
                                        "%1 or %1 09:00.")
                                        .arg(example);
    // The quote never closes, so the rest of the file falls inside the cell. The refusal still
    // names the line where that record starts.
    QTest::newRow("quote never closed")
        << QStringLiteral("\"Dogs,,,,")
        << QStringLiteral("Line 2: a quoted cell is not closed: the file ends "
                          "inside it.");
}

void TestBulkImport::refused_rows() {
    QFETCH(QString, row);
    QFETCH(QString, reason);
    // A good row comes before the bad one. This checks that a refusal does not stop the other rows
    // from being accepted, and that the line is also stored as a number.
    const BulkImportPreview preview =
        BulkCsvImport::preview(QStringLiteral("topic,content type,template,target,date\nGood one,,,,\n") +
                                   row + QStringLiteral("\n"),
                               choices());
    // The header is line 1 and the good row line 2: the refused one is line 3.
    QString expected = reason;
    expected.replace(QStringLiteral("Line 2:"), QStringLiteral("Line 3:"));
    QCOMPARE(refusals(preview), QStringList{expected});
    QCOMPARE(preview.refused.front().line, 3);
    QCOMPARE(topics(preview), QStringList{QStringLiteral("Good one")});
}

void TestBulkImport::line_numbers_count_breaks_inside_quotes() {
    // Empty rows (blank lines, or cells with nothing in them) are skipped, not refused.
    const BulkImportPreview preview = BulkCsvImport::preview(
        QStringLiteral("topic,type\r\n\"Two\r\nlines\",Blog\r\n , \r\nThird,nope\r\n,\r\n"), choices());
    QCOMPARE(topics(preview), QStringList{QStringLiteral("Two\nlines")});
    QCOMPARE(refusals(preview),
             QStringList{QStringLiteral("Line 5: there is no content type named \"nope\".")});
}

// utc holds the expected instant in UTC, or an invalid QDateTime where the text must be rejected.
void TestBulkImport::dates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("utc");
    const auto utc = [](int y, int m, int d, int h, int min) {
        return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::utc());
    };
    // Paris is UTC+1 in winter, UTC+2 in summer.
    QTest::newRow("date alone, at the default time")
        << QStringLiteral("2026-01-15") << utc(2026, 1, 15, 8, 0);
    // A time without an offset is read as Paris time: 18:30 in July, at UTC+2, gives 16:30 UTC.
    QTest::newRow("date and time with a space")
        << QStringLiteral("2026-07-15 18:30") << utc(2026, 7, 15, 16, 30);
    QTest::newRow("ISO date-time") << QStringLiteral("2026-07-15T18:30:00") << utc(2026, 7, 15, 16, 30);
    // An explicit Z or offset overrides Paris: 18:30 at +05:30 is 13:00 UTC.
    QTest::newRow("ISO with Z") << QStringLiteral("2026-07-15T18:30:00Z") << utc(2026, 7, 15, 18, 30);
    QTest::newRow("ISO with offset") << QStringLiteral("2026-07-15T18:30+05:30") << utc(2026, 7, 15, 13, 0);
    QTest::newRow("not a date") << QStringLiteral("tomorrow") << QDateTime();
    // A day-first date is refused rather than guessed, and hour 25 is refused too.
    QTest::newRow("day first") << QStringLiteral("15/07/2026") << QDateTime();
    QTest::newRow("hour 25") << QStringLiteral("2026-07-15 25:00") << QDateTime();
}

void TestBulkImport::dates() {
    QFETCH(QString, text);
    QFETCH(QDateTime, utc);
    const QDateTime parsed = BulkDateText::parse(text, QTimeZone("Europe/Paris"));
    // Validity is compared first, so a text that must fail can never produce a date.
    QCOMPARE(parsed.isValid(), utc.isValid());
    if (utc.isValid()) {
        QCOMPARE(parsed, utc);
        // QDateTime equality compares instants, so the spec is checked on its own: the result must
        // be in UTC, not merely the same moment in Paris time.
        QCOMPARE(parsed.timeSpec(), Qt::UTC);
    }
}

void TestBulkImport::categories_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QStringList>("categories");
    // When pipes are present they split the cell and commas stay in names; otherwise commas split.
    // Parts are trimmed and empty ones dropped, such as the one after the trailing pipe.
    QTest::newRow("pipes") << QStringLiteral("Pets | Dogs|")
                           << QStringList{QStringLiteral("Pets"), QStringLiteral("Dogs")};
    QTest::newRow("commas") << QStringLiteral("Pets, Dogs")
                            << QStringList{QStringLiteral("Pets"), QStringLiteral("Dogs")};
    QTest::newRow("pipes keep commas")
        << QStringLiteral("Food, drink|Travel")
        << QStringList{QStringLiteral("Food, drink"), QStringLiteral("Travel")};
    // Repeats that differ only in case collapse to the first spelling.
    QTest::newRow("duplicates whatever the case")
        << QStringLiteral("Pets,pets, PETS") << QStringList{QStringLiteral("Pets")};
    QTest::newRow("empty") << QStringLiteral(" ") << QStringList();
}

void TestBulkImport::categories() {
    QFETCH(QString, cell);
    QFETCH(QStringList, categories);
    QCOMPARE(BulkCsvImport::split_categories(cell), categories);
}

// With no topic column, preview gives no rows and a problem sentence, yet still reports both
// header columns.
void TestBulkImport::no_topic_column() {
    const BulkImportPreview preview =
        BulkCsvImport::preview(QStringLiteral("name,date\nDogs,2026-01-01\n"), choices());
    QVERIFY(preview.rows.empty());
    QVERIFY(preview.problem.contains(QStringLiteral("No column gives the topic")));
    QCOMPARE(preview.columns.size(), size_t(2));
    // Empty text also gives a problem rather than an empty, silent preview.
    QVERIFY(!BulkCsvImport::preview(QString(), choices()).problem.isEmpty());
}

// Each pasted line is one topic, ended by "\r\n", "\n" or a lone "\r". Lines are trimmed, blank or
// space-only lines are dropped, and every row takes the defaults from choices().
void TestBulkImport::pasted_lines() {
    const std::vector<BulkRow> rows =
        BulkCsvImport::from_lines(QStringLiteral("  best dog food \r\n\n   \nCat toys\rBirds\n"), choices());
    QStringList topics;
    for (const BulkRow& row : rows) {
        topics.append(row.topic);
        QCOMPARE(row.content_type, QStringLiteral("Blog"));
        QCOMPARE(row.template_name, QStringLiteral("Short"));
        QCOMPARE(row.target, QStringLiteral("Main site"));
    }
    QCOMPARE(topics, (QStringList{QStringLiteral("best dog food"), QStringLiteral("Cat toys"),
                                  QStringLiteral("Birds")}));
}

// Runs the tests without a GUI application. The moc include supplies the Q_OBJECT code for a class
// declared in a .cpp file.
QTEST_GUILESS_MAIN(TestBulkImport)
#include "test_bulk_import.moc"
