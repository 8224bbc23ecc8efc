// The usage ledger's per-day totals and period questions: the day table
// against sums made here from the rows, after every kind of change; periods
// with partial edge days; the CSV of a period; files of earlier versions.
#include "core/Utils.h"
#include "storage/OrloDB.h"
#include "storage/UsageLedger.h"
#include "support/TestEnvironment.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <cmath>
#include <map>
#include <tuple>

namespace {
// The database path that the earlier-version test writes to directly and that cleanup deletes; it
// sits in the application folder under the scratch home.
QString database_file() {
    return USER_HOME_APP_DIRECTORY() + QStringLiteral("/orlo_db.db");
}

// One call as the ledger holds it; a null QVariant is a NULL column.
struct Call {
    QVariant timestamp;
    QVariant model;
    QVariant content_type;
    // The only plain number, since every call has a token count; every other column can be NULL.
    qint64 tokens = 0;
    QVariant price;
    QVariant input;
    QVariant cached;
    QVariant output;
};

// Maps a call's QVariant to a JSON value for insert_in_table: null becomes JSON null, a double
// stays a double, int and long long become integers, and anything else becomes its text, so a
// stamp like "yesterday" is stored as given.
Json json_of(const QVariant& value) {
    if (value.isNull())
        return Json();
    if (value.typeId() == QMetaType::Double)
        return value.toDouble();
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    return to_std(value.toString());
}

// The type is always "text". On failure QVERIFY2 ends only this helper, with the database's last
// error as the message.
void insert(OrloDB& db, const Call& call) {
    Json row = Json::object();
    row["tokens"] = call.tokens;
    row["type"] = "text";
    row["price"] = json_of(call.price);
    row["timestamp"] = json_of(call.timestamp);
    row["model"] = json_of(call.model);
    row["content_type"] = json_of(call.content_type);
    row["input_tokens"] = json_of(call.input);
    row["cached_input_tokens"] = json_of(call.cached);
    row["output_tokens"] = json_of(call.output);
    QVERIFY2(db.insert_in_table(QStringLiteral("usage_table"), row).has_value(), qPrintable(db.last_error()));
}

// The null QVariant that calls() uses for every NULL column.
const QVariant NONE;

// Calls over five days of March 2024, with every kind of gap: no model, no
// content type, no price, no split, a compatible server's 0, unreadable stamps.
std::vector<Call> calls() {
    const QString a = QStringLiteral("gpt-a");
    const QString b = QStringLiteral("gpt-b");
    const QString blog = QStringLiteral("blog");
    const QString shop = QStringLiteral("shop");
    // The change rows' WHERE id clauses count these calls from 1 in list order: 3 is the last
    // second of March 1, 4 the call with no model, and 14 to 17 the unreadable stamps.
    return {
        {QStringLiteral("2024-03-01 08:00:00"), a, blog, 100, 0.5, 60, 10, 40},
        {QStringLiteral("2024-03-01 13:30:00"), b, shop, 200, 0.25, 150, NONE, 50},
        {QStringLiteral("2024-03-01 23:59:59"), a, NONE, 10, NONE, 5, 0, 5},
        {QStringLiteral("2024-03-02 00:00:00"), NONE, NONE, 30, 0.125, NONE, NONE, NONE},
        {QStringLiteral("2024-03-02 12:00:00"), a, blog, 400, 1.0, 300, 100, 100},
        {QStringLiteral("2024-03-02 18:00:00"), QStringLiteral("local-llm"), blog, 50, 0.0, 30, NONE, 20},
        {QStringLiteral("2024-03-03 06:00:00"), b, blog, 70, 0.07, 40, NONE, 30},
        {QStringLiteral("2024-03-03 09:00:00"), b, shop, 80, 0.08, NONE, NONE, NONE},
        {QStringLiteral("2024-03-03 17:00:00"), a, shop, 90, NONE, 50, NONE, 40},
        {QStringLiteral("2024-03-04 08:00:00"), a, blog, 11, 0.011, 6, 1, 5},
        {QStringLiteral("2024-03-04 08:00:01"), b, blog, 12, 0.012, 7, NONE, 5},
        {QStringLiteral("2024-03-05 09:15:00"), a, shop, 13, 0.013, 8, 2, 5},
        {QStringLiteral("2024-03-05 23:59:59"), b, shop, 14, 0.014, 9, NONE, 5},
        {QStringLiteral("2024-02-30 10:00:00"), a, blog, 1000, 9.0, 1, NONE, 1},
        {QStringLiteral("2024-03-02T10:00:00"), a, blog, 1000, 9.0, 1, NONE, 1},
        {QStringLiteral("yesterday"), a, blog, 1000, 9.0, 1, NONE, 1},
        {NONE, a, blog, 1000, 9.0, 1, NONE, 1},
    };
}

// priced counts rows with a price, and split counts rows that pass the split rule in sums_of_rows;
// split_price is the price of those rows alone.
struct Sums {
    qint64 calls = 0, priced = 0, tokens = 0, input = 0, cached = 0, output = 0, split = 0;
    double price = 0.0;
    double split_price = 0.0;

    // Counts must match exactly, but the two prices only within 1e-9, since the day table and this
    // code add the same doubles in different orders.
    bool operator==(const Sums& other) const {
        return std::tie(calls, priced, tokens, input, cached, output, split) ==
                   std::tie(other.calls, other.priced, other.tokens, other.input, other.cached, other.output,
                            other.split) &&
               std::abs(price - other.price) < 1e-9 && std::abs(split_price - other.split_price) < 1e-9;
    }
};

using Key = std::tuple<QString, QString, QString>; // day, model, content type

// A stamp counts only when it is exactly yyyy-MM-dd HH:mm:ss with a real date and time.
// "2024-02-30 10:00:00" fails the date, "2024-03-02T10:00:00" the space at index 10, "yesterday"
// the length, and NULL the first check. Such rows are left out of every sum.
bool readable(const QVariant& stamp) {
    const QString text = stamp.toString();
    return !stamp.isNull() && text.size() == 19 && text[10] == QLatin1Char(' ') &&
           QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd")).isValid() &&
           QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss")).isValid();
}

// The rows of the usage table summed by day, model and content type, here in
// C++; from..to (texts) limits the time stamps when given.
std::map<Key, Sums> sums_of_rows(const QSqlDatabase& db, const QString& from = {}, const QString& to = {}) {
    std::map<Key, Sums> sums;
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT timestamp, model, content_type, tokens, price, input_tokens, "
                              "cached_input_tokens, output_tokens FROM usage_table"));
    while (query.next()) {
        const QString stamp = query.value(0).toString();
        // The bounds compare as text, which orders readable stamps by time because they share one
        // fixed-width form. Both ends are inclusive, and to is read only when from is given.
        if (!readable(query.value(0)) || (!from.isEmpty() && (stamp < from || stamp > to)))
            continue;
        // The key is the stamp's first ten characters, the date. A NULL model or content type
        // reads as an empty string, so it falls in the same group as "".
        Sums& sum = sums[{stamp.left(10), query.value(1).toString(), query.value(2).toString()}];
        ++sum.calls;
        // Counts rows whose price is not NULL; a price of 0 still counts.
        sum.priced += query.isNull(4) ? 0 : 1;
        sum.tokens += query.value(3).toLongLong();
        sum.price += query.value(4).toDouble();
        sum.input += query.value(5).toLongLong();
        sum.cached += query.value(6).toLongLong();
        sum.output += query.value(7).toLongLong();
        // A call is split when it names a model, gives both input and output tokens, and has a
        // price that is NULL or non-zero. The local-llm call at 0.0 is therefore not split, while
        // the third call, with no price, is.
        const bool split = !query.value(1).toString().isEmpty() && !query.isNull(5) && !query.isNull(7) &&
                           (query.isNull(4) || query.value(4).toDouble() != 0.0);
        sum.split += split ? 1 : 0;
        sum.split_price += split ? query.value(4).toDouble() : 0.0;
    }
    return sums;
}

// Reads usage_days into the same map shape as sums_of_rows, so the two compare directly.
std::map<Key, Sums> day_table(const QSqlDatabase& db) {
    std::map<Key, Sums> sums;
    QSqlQuery query(db);
    if (!query.exec(
            QStringLiteral("SELECT day, model, content_type, calls, priced_calls, tokens, input_tokens, "
                           "cached_input_tokens, output_tokens, price, split_calls, split_price FROM "
                           "usage_days")))
        return {{{QStringLiteral("no day table"), query.lastError().text(), QString()}, Sums()}};
    while (query.next()) {
        Sums& sum = sums[{query.value(0).toString(), query.value(1).toString(), query.value(2).toString()}];
        sum.calls = query.value(3).toLongLong();
        sum.priced = query.value(4).toLongLong();
        sum.tokens = query.value(5).toLongLong();
        sum.input = query.value(6).toLongLong();
        sum.cached = query.value(7).toLongLong();
        sum.output = query.value(8).toLongLong();
        sum.price = query.value(9).toDouble();
        sum.split = query.value(10).toLongLong();
        sum.split_price = query.value(11).toDouble();
    }
    return sums;
}

// One line per group, for the failure message of COMPARE_SUMS.
QString describe(const std::map<Key, Sums>& sums) {
    QStringList lines;
    for (const auto& [key, sum] : sums)
        lines << QStringLiteral("%1/%2/%3: %4 calls %5 priced %6 tokens %7 in %8 out %9$ %10 split")
                     .arg(std::get<0>(key), std::get<1>(key), std::get<2>(key))
                     .arg(sum.calls)
                     .arg(sum.priced)
                     .arg(sum.tokens)
                     .arg(sum.input)
                     .arg(sum.output)
                     .arg(sum.price)
                     .arg(sum.split);
    return lines.join(QLatin1Char('\n'));
}

// Each argument is evaluated once into a local, so the query behind it runs only once. The
// do-while makes the macro a single statement. On a mismatch, QVERIFY2 prints both maps and leaves
// the calling function.
#define COMPARE_SUMS(actual, expected)                                                                       \
    do {                                                                                                     \
        const auto sums_found_ = (actual);                                                                   \
        const auto sums_wanted_ = (expected);                                                                \
        QVERIFY2(sums_found_ == sums_wanted_,                                                                \
                 qPrintable(QStringLiteral("found:\n%1\nwanted:\n%2")                                        \
                                .arg(describe(sums_found_), describe(sums_wanted_))));                       \
    } while (false)

// RFC 4180 lines, as a spreadsheet reads them.
QList<QStringList> parse_csv(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> lines;
    QStringList fields;
    QString field;
    bool quoted = false;
    // A doubled quote inside quotes adds one literal quote, and a comma outside quotes ends a
    // field. Only CR LF outside quotes ends a line; a lone LF or CR, and any line break inside
    // quotes, stays in the field. Text after the last CR LF is not returned as a line.
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                field += text[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            fields << field;
            lines << fields;
            fields.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return lines;
}

void run_sql(const QSqlDatabase& db, const QString& statements) {
    // Splits on every ';', so no statement passed here may hold a semicolon inside a string
    // literal. Each statement runs in a query of its own, and the first failure stops the rest,
    // reporting the statement and SQLite's message.
    for (const QString& statement : statements.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QSqlQuery query(db);
        QVERIFY2(query.exec(statement),
                 qPrintable(statement + QStringLiteral(": ") + query.lastError().text()));
    }
}
} // namespace

class TestUsageLedger : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void day_table_follows_every_change_data();
    void day_table_follows_every_change();
    void built_for_a_file_of_an_earlier_version_data();
    void built_for_a_file_of_an_earlier_version();
    void period_with_partial_edge_days_data();
    void period_with_partial_edge_days();
    void csv_holds_the_rows_of_the_period();
    void csv_field_data();
    void csv_field();
};

// Stops the program before any test touches a database file if HOME is not a scratch folder.
void TestUsageLedger::initTestCase() {
    TestEnvironment::require_scratch_home();
}

void TestUsageLedger::cleanup() {
    // The database file and its -wal and -shm side files go to delete_path after each test
    // function, so every test builds its own database.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        delete_path(database_file() + suffix);
}

// Each row is SQL run after the 17 calls are inserted. The test then demands that usage_days equal
// sums made from the remaining rows, so each row is a kind of change the day table must follow.
void TestUsageLedger::day_table_follows_every_change_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("inserts only") << QString();
    // Id 14 has an unreadable stamp, so deleting it must leave the day table as it was, while
    // deleting 2 and 5 must take them out of their days.
    QTest::newRow("deletes") << QStringLiteral("DELETE FROM usage_table WHERE id IN (2, 5, 14)");
    // Moves id 1 out of March 1, gpt-a, blog, into March 9 under gpt-b, shop, a day that had no
    // calls.
    QTest::newRow("an update moves a call to another day, model and type")
        << QStringLiteral("UPDATE usage_table SET timestamp = '2024-03-09 10:00:00', model = 'gpt-b', "
                          "content_type = 'shop' WHERE id = 1");
    // Id 3, the last second of March 1, must leave that day's totals.
    QTest::newRow("an update makes a stamp unreadable")
        << QStringLiteral("UPDATE usage_table SET timestamp = 'soon' WHERE id = 3");
    // Id 16 ("yesterday") was in no group and must now join March 1, gpt-a, blog.
    QTest::newRow("an update makes a stamp readable")
        << QStringLiteral("UPDATE usage_table SET timestamp = '2024-03-01 10:00:00' WHERE id = 16");
    // Ids 1 to 4 lose their prices, so their priced and split counts change too. input_tokens + 1
    // stays NULL for id 4, whose input was NULL.
    QTest::newRow("an update of prices and tokens") << QStringLiteral(
        "UPDATE usage_table SET price = NULL, input_tokens = input_tokens + 1 WHERE id <= 4");
    // Id 4 had no model and no split; it moves from the empty-model group to gpt-c and becomes a
    // split call.
    QTest::newRow("a model and a split given afterwards")
        << QStringLiteral("UPDATE usage_table SET model = 'gpt-c', input_tokens = 20, output_tokens = 10 "
                          "WHERE id = 4");
    QTest::newRow("every call deleted") << QStringLiteral("DELETE FROM usage_table");
    // Keeps ids 1 to 6, then adds a call to March 1, gpt-a with no content type, the group that id
    // 3 already belongs to.
    QTest::newRow("deleted and written again") << QStringLiteral(
        "DELETE FROM usage_table WHERE id > 6; INSERT INTO usage_table (tokens, type, price, "
        "timestamp, model) VALUES (5, 'text', 0.5, '2024-03-01 08:00:00', 'gpt-a')");
}

void TestUsageLedger::day_table_follows_every_change() {
    QFETCH(QString, change);
    OrloDB db;
    for (const Call& call : calls())
        insert(db, call);
    // For the inserts-only row no SQL runs.
    if (!change.isEmpty())
        run_sql(db.db, change);
    COMPARE_SUMS(day_table(db.db), sums_of_rows(db.db));
    // Checks directly that no day rows remain once every call is gone.
    if (change == QLatin1String("DELETE FROM usage_table"))
        QVERIFY(day_table(db.db).empty());
}

// Each row builds a usage table as an earlier version left it, with that version's user_version.
// The test then opens the file with OrloDB, which must produce a matching day table.
void TestUsageLedger::built_for_a_file_of_an_earlier_version_data() {
    QTest::addColumn<QString>("older");
    // The oldest form: no model, content type or token split columns, and a price that cannot be
    // NULL.
    QTest::newRow("four columns, a price in every row") << QStringLiteral(
        "CREATE TABLE usage_table (tokens integer, type text, price real NOT NULL, timestamp "
        "datetime, id integer PRIMARY KEY AUTOINCREMENT); PRAGMA user_version = 1");
    QTest::newRow("the token split without the labels")
        << QStringLiteral("CREATE TABLE usage_table (tokens integer, type text, price real, timestamp "
                          "datetime, model text, input_tokens integer, cached_input_tokens integer, "
                          "output_tokens integer, reasoning_tokens integer, id integer PRIMARY KEY "
                          "AUTOINCREMENT); PRAGMA user_version = 2");
    // A day table with stale totals for a day without calls and no triggers; it must be rebuilt
    // from the rows, not kept.
    QTest::newRow("a day table that lost its triggers")
        << QStringLiteral("CREATE TABLE usage_table (tokens integer, type text, price real, timestamp "
                          "datetime, model text, id integer PRIMARY KEY AUTOINCREMENT); CREATE TABLE "
                          "usage_days (day text NOT NULL, model text NOT NULL, content_type text NOT NULL, "
                          "calls integer NOT NULL DEFAULT 0, priced_calls integer NOT NULL DEFAULT 0, tokens "
                          "integer NOT NULL DEFAULT 0, input_tokens integer NOT NULL DEFAULT 0, "
                          "cached_input_tokens integer NOT NULL DEFAULT 0, output_tokens integer NOT NULL "
                          "DEFAULT 0, price real NOT NULL DEFAULT 0, split_calls integer NOT NULL DEFAULT 0, "
                          "split_input_tokens integer NOT NULL DEFAULT 0, split_cached_input_tokens integer "
                          "NOT NULL DEFAULT 0, split_output_tokens integer NOT NULL DEFAULT 0, split_price "
                          "real NOT NULL DEFAULT 0, PRIMARY KEY (day, model, content_type)) WITHOUT ROWID; "
                          "INSERT INTO usage_days (day, model, content_type, calls, price) VALUES "
                          "('2024-01-01', 'stale', '', 99, 99.0)");
}

void TestUsageLedger::built_for_a_file_of_an_earlier_version() {
    QFETCH(QString, older);
    {
        // Uses its own connection name so it never clashes with OrloDB's connection. It is closed
        // within this block, before OrloDB opens the same file.
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
        raw.setDatabaseName(database_file());
        QVERIFY(raw.open());
        run_sql(raw, older);
        // Three calls that fill only the four oldest columns: 120 tokens on March 1, and 80 plus
        // 3000 on March 2.
        run_sql(raw,
                QStringLiteral("INSERT INTO usage_table (tokens, type, price, timestamp) VALUES (120, "
                               "'text', 0.0024, '2024-03-01 09:15:00'); INSERT INTO usage_table (tokens, "
                               "type, price, timestamp) VALUES (80, 'image', 0.04, '2024-03-02 10:00:00'); "
                               "INSERT INTO usage_table (tokens, type, price, timestamp) VALUES (3000, "
                               "'text', 0.06, '2024-03-02 23:59:59')"));
        raw.close();
    }
    // Called after raw has gone out of scope, because Qt warns when a connection is removed while
    // a QSqlDatabase still refers to it.
    QSqlDatabase::removeDatabase(QStringLiteral("older"));

    OrloDB db;
    // An empty string means the file was brought up to date without a problem.
    QCOMPARE(db.schema_problem(), QString());
    const std::map<Key, Sums> built = day_table(db.db);
    COMPARE_SUMS(built, sums_of_rows(db.db));
    // The three older rows have no model or content type, so they form two groups, one for March 1
    // and one for March 2; the stale row from the third case must be gone.
    QCOMPARE(built.size(), std::size_t(2));

    // The report of the period holds the older rows, and what is written now.
    insert(db, {QStringLiteral("2024-03-02 11:00:00"), QStringLiteral("gpt-a"), QStringLiteral("blog"), 10,
                0.5, 6, NONE, 4});
    // A row written after the rebuild must reach the day table as well.
    COMPARE_SUMS(day_table(db.db), sums_of_rows(db.db));
    // The period covers March 1 and 2 in full, so it holds all four calls: 120 + 80 + 3000 + 10 =
    // 3210 tokens, and 0.0024 + 0.04 + 0.06 + 0.5 = 0.6024 in price.
    const auto summary = UsageLedger(db.db).summarize(QDateTime(QDate(2024, 3, 1), QTime(0, 0)),
                                                      QDateTime(QDate(2024, 3, 2), QTime(23, 59, 59)));
    QVERIFY(summary);
    QCOMPARE(summary->total().calls, 4LL);
    QCOMPARE(summary->total().tokens, 3210LL);
    QVERIFY(std::abs(summary->total().price - 0.6024) < 1e-9);
}

// Each period is checked against the rows whose stamps fall within it, once with the day table
// kept and once with it emptied.
void TestUsageLedger::period_with_partial_edge_days_data() {
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<bool>("kept"); // false: the day table is gone, the rows are summed
    const auto at = [](int day, int hour, int minute = 0, int second = 0) {
        return QDateTime(QDate(2024, 3, day), QTime(hour, minute, second));
    };
    // Every period runs twice, the second time with ", no day table" added to its name.
    for (const bool kept : {true, false}) {
        const char* how = kept ? "" : ", no day table";
        QTest::addRow("whole days%s", how) << at(2, 0) << at(4, 23, 59, 59) << kept;
        // Leaves out id 4 at midnight on March 2 but keeps the call at exactly 12:00.
        QTest::addRow("partial first day%s", how) << at(2, 12) << at(4, 23, 59, 59) << kept;
        // Ends at 08:00 on March 4, which keeps the call at 08:00:00 and leaves out the one at
        // 08:00:01.
        QTest::addRow("partial last day%s", how) << at(2, 0) << at(4, 8) << kept;
        // Both bounds fall on a call's stamp, 13:30 on March 1 and 09:15 on March 5; since both
        // ends are inclusive, those calls must be counted.
        QTest::addRow("both edges partial, on a call's second%s", how)
            << at(1, 13, 30) << at(5, 9, 15) << kept;
        // Each bound is one second inside the period, so those two calls drop out.
        QTest::addRow("both edges partial, a second off%s", how)
            << at(1, 13, 30, 1) << at(5, 9, 14, 59) << kept;
        QTest::addRow("within one day%s", how) << at(3, 9) << at(3, 17) << kept;
        QTest::addRow("two partial days side by side%s", how) << at(2, 18) << at(3, 6) << kept;
        // The start is the last second of March 1, so only that day's call at 23:59:59 counts.
        QTest::addRow("end at the last second of a day but not the start%s", how)
            << at(1, 23, 59, 59) << at(2, 23, 59, 59) << kept;
        // endOfDay is 23:59:59.999, so the last call of March 5, at 23:59:59, must still be
        // inside.
        QTest::addRow("end with milliseconds%s", how) << at(1, 0) << QDate(2024, 3, 5).endOfDay() << kept;
        // An end before the start must give no groups and no days.
        QTest::addRow("start after end%s", how) << at(4, 0) << at(2, 0) << kept;
        QTest::addRow("a period without calls%s", how)
            << QDateTime(QDate(2025, 1, 1), QTime(0, 0)) << QDateTime(QDate(2025, 2, 1), QTime(0, 0)) << kept;
    }
}

void TestUsageLedger::period_with_partial_edge_days() {
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(bool, kept);
    OrloDB db;
    for (const Call& call : calls())
        insert(db, call);
    if (!kept)
        run_sql(db.db, QStringLiteral("DROP TRIGGER usage_days_after_insert; DELETE FROM usage_days"));

    const auto summary = UsageLedger(db.db).summarize(start, end);
    QVERIFY(summary);
    // The summary's groups are per model and content type over the whole period, so the day part
    // of the key is left empty.
    std::map<Key, Sums> found;
    for (const UsageGroup& group : summary->groups) {
        Sums& sum = found[{QString(), group.model, group.content_type}];
        sum.calls = group.calls;
        sum.priced = group.priced_calls;
        sum.tokens = group.tokens;
        sum.input = group.input_tokens;
        sum.cached = group.cached_input_tokens;
        sum.output = group.output_tokens;
        sum.price = group.price;
        sum.split = group.split_calls;
        sum.split_price = group.split_price;
    }
    std::map<Key, Sums> wanted;
    std::map<std::pair<QString, QString>, double> wanted_days;
    // When start is after end, both wanted maps stay empty.
    if (start <= end) {
        for (const auto& [key, sum] :
             sums_of_rows(db.db, OrloDB::usage_timestamp(start), OrloDB::usage_timestamp(end))) {
            Sums& into = wanted[{QString(), std::get<1>(key), std::get<2>(key)}];
            into.calls += sum.calls;
            into.priced += sum.priced;
            into.tokens += sum.tokens;
            into.input += sum.input;
            into.cached += sum.cached;
            into.output += sum.output;
            into.price += sum.price;
            into.split += sum.split;
            into.split_price += sum.split_price;
            // The price per day and model, which summary->days must give, one entry each.
            wanted_days[{std::get<0>(key), std::get<1>(key)}] += sum.price;
        }
    }
    COMPARE_SUMS(found, wanted);

    // days must hold exactly one entry per day and model that had calls.
    QCOMPARE(summary->days.size(), wanted_days.size());
    for (const DaySpend& day : summary->days) {
        const auto expected = wanted_days.find({day.day.toString(Qt::ISODate), day.model});
        QVERIFY2(expected != wanted_days.end(), qPrintable(day.day.toString(Qt::ISODate) + day.model));
        QVERIFY(std::abs(expected->second - day.price) < 1e-9);
    }
}

void TestUsageLedger::csv_holds_the_rows_of_the_period() {
    OrloDB db;
    for (const Call& call : calls())
        insert(db, call);
    // A call on March 2 whose model holds a comma and whose content type holds quotes and a line
    // break, so the CSV must quote and escape both fields.
    insert(db, {QStringLiteral("2024-03-02 09:00:00"), QStringLiteral("model, with a comma"),
                QStringLiteral("the \"shop\"\nsecond line"), 5, 0.5, 3, NONE, 2});
    const QDateTime start(QDate(2024, 3, 1), QTime(13, 30));
    const QDateTime end(QDate(2024, 3, 3), QTime(9, 0));

    const std::optional<QByteArray> csv = UsageLedger(db.db).csv(start, end);
    QVERIFY(csv);
    const QList<QStringList> lines = parse_csv(*csv);
    QVERIFY(!lines.isEmpty());
    QSqlQuery columns(db.db);
    // LIMIT 0 gives the column names without any rows; the CSV's first line must be exactly these,
    // in table order.
    QVERIFY(columns.exec(QStringLiteral("SELECT * FROM usage_table LIMIT 0")));
    QStringList header;
    for (int i = 0; i < columns.record().count(); ++i)
        header << columns.record().fieldName(i);
    QCOMPARE(lines.first(), header);

    // Exactly the rows whose stamp lies in the period, in time order, every field as stored.
    QSqlQuery rows(db.db);
    // Ordered by stamp, then id, to match the CSV's order; the rows are then filtered in C++ by
    // the same rules the sums use.
    QVERIFY(rows.exec(QStringLiteral("SELECT * FROM usage_table ORDER BY timestamp, id")));
    QList<QStringList> wanted;
    while (rows.next()) {
        if (!readable(rows.value(QStringLiteral("timestamp"))))
            continue;
        const QString stamp = rows.value(QStringLiteral("timestamp")).toString();
        if (stamp < OrloDB::usage_timestamp(start) || stamp > OrloDB::usage_timestamp(end))
            continue;
        QStringList fields;
        for (int i = 0; i < header.size(); ++i)
            fields << (rows.isNull(i) ? QString() : rows.value(i).toString());
        wanted << fields;
    }
    QCOMPARE(lines.size() - 1, wanted.size());
    // Calls 2 to 8 and the added call fall between 13:30 on March 1 and 09:00 on March 3.
    // "2024-03-02T10:00:00" lies within those bounds as text, but it is not readable, so it is
    // excluded.
    QCOMPARE(wanted.size(), 8);
    for (int i = 0; i < wanted.size(); ++i)
        QCOMPARE(lines[i + 1], wanted[i]);
}

// A field is quoted only when it holds a comma, a quote, LF or CR, with every quote inside it
// doubled. Other text, non-ASCII included, comes out as its plain UTF-8 bytes.
void TestUsageLedger::csv_field_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << QStringLiteral("gpt-4o") << QByteArray("gpt-4o");
    // Empty text gives an empty field, not a pair of quotes.
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("comma") << QStringLiteral("a,b") << QByteArray("\"a,b\"");
    QTest::newRow("quote") << QStringLiteral("say \"hi\"") << QByteArray("\"say \"\"hi\"\"\"");
    QTest::newRow("line break") << QStringLiteral("one\ntwo") << QByteArray("\"one\ntwo\"");
    QTest::newRow("carriage return") << QStringLiteral("one\rtwo") << QByteArray("\"one\rtwo\"");
    QTest::newRow("not ASCII") << QStringLiteral("café") << QByteArray("caf\xc3\xa9");
}

void TestUsageLedger::csv_field() {
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QCOMPARE(UsageLedger::csv_field(text), field);
}

QTEST_GUILESS_MAIN(TestUsageLedger)
#include "test_usage_ledger.moc"
