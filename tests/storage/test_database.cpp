// The SQL table layer and the application database: the schema made from the
// configuration, the column and table checks, reads, and connections per
// object and thread.
#include "config/ContentConfig.h"
#include "config/RecordTables.h"
#include "config/TestResourceRoot.h"
#include "core/Exceptions.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "storage/OrloDB.h"
#include "storage/PendingUsage.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <optional>
#include <tuple>

namespace {
// "alpha" has the reserved label name; "beta" has a label named like an added column.
const QByteArray TWO_TYPES = "types:\n"
                             "  - alpha:\n"
                             "      - widgets:\n"
                             "          - Main:\n"
                             "              - body: textarea\n"
                             "              - name: input\n"
                             "              - title: input\n"
                             "  - beta:\n"
                             "      - widgets:\n"
                             "          - Main:\n"
                             "              - topic: input\n"
                             "              - title: input\n";

// Path of the SQLite file every OrloDB in these tests opens. cleanup() deletes it and its -wal and
// -shm side files, so each test starts from no file.
QString database_file() {
    return USER_HOME_APP_DIRECTORY() + QStringLiteral("/orlo_db.db");
}

// Current size of the log file in bytes. Tests take it before an action and pass it to log_since
// so they check only the lines that action wrote.
qint64 log_size() {
    return QFileInfo(logger().file_path()).size();
}

// Reads the log from the byte offset given by log_size to the end, as UTF-8 text.
QString log_since(qint64 offset) {
    QFile file(logger().file_path());
    file.open(QIODevice::ReadOnly);
    file.seek(offset);
    return QString::fromUtf8(file.readAll());
}

// Keys in the Json's own iteration order. Several tests compare the result with fixed ordered
// lists, so they depend on that order and not only on the set of keys.
QStringList keys_of(const Json& map) {
    QStringList keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys.append(to_qstring(it.key()));
    return keys;
}

// Column names and types of a table, read through the database's own connection.
QStringList columns_of(Database& db, const QString& table) {
    QStringList columns;
    QSqlQuery query(db.db);
    query.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
    while (query.next())
        columns.append(query.value(1).toString() + QLatin1Char(' ') + query.value(2).toString().toLower());
    return columns;
}

// Names of the real tables in the file, sorted. Names starting with sqlite_ are excluded, so
// internal tables such as the sqlite_sequence that AUTOINCREMENT creates never appear in the
// expected lists.
QStringList tables_in_file(Database& db) {
    QStringList names;
    QSqlQuery query(db.db);
    query.exec(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                       "ORDER BY name"));
    while (query.next())
        names.append(query.value(0).toString());
    return names;
}

// A usage row with only the four base columns. Every other usage column is absent from the Json,
// so it is stored as NULL.
Json usage_row(qint64 tokens, double price, const char* timestamp) {
    Json row = Json::object();
    row["tokens"] = tokens;
    row["type"] = "text";
    row["price"] = price;
    row["timestamp"] = timestamp;
    return row;
}

// A record row whose values show their origin. With tag "a1", the label title gets "a1-title" and
// the column topic gets "a1-topic". remote_id is always 7, and the five added columns are always
// set.
Json record_row(const QStringList& labels, const char* tag) {
    Json row = Json::object();
    for (const QString& label : labels)
        row[to_std(label)] = std::string(tag) + "-" + to_std(label);
    row["remote_id"] = 7;
    for (const char* column : {"topic", "template_name", "content_name", "target_name", "target_conf"})
        row[column] = std::string(tag) + "-" + column;
    return row;
}

// Returns -1 when the count query fails, for example on a missing table, so a failure can never
// pass for an empty table.
qint64 count_rows(Database& db, const QString& table) {
    QSqlQuery query(db.db);
    query.exec(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
    return query.next() ? query.value(0).toLongLong() : -1;
}
} // namespace

// A QtTest class. Each private slot is a test, and a slot ending in _data supplies the rows for
// the test of the same name. initTestCase runs once, while init and cleanup run around every test
// function and data row.
class TestDatabase : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void fresh_file_gets_every_table();
    void record_tables_follow_the_configuration();
    void insert_needs_exactly_the_registered_columns_data();
    void insert_needs_exactly_the_registered_columns();
    void insert_into_a_table_this_object_did_not_create();
    void an_existing_table_keeps_its_columns();
    void update_and_delete();
    void conditions_and_names_never_reach_the_sql_unchecked();
    void fetch_all_rows_closes_the_connection();
    void usages_oldest_first();
    void records_of_every_type();
    void a_usage_only_object_leaves_the_record_tables_alone();
    void usage_schema_of_an_older_file_data();
    void usage_schema_of_an_older_file();
    void unopenable_file_data();
    void unopenable_file();
    void each_object_has_its_own_connection();
    void threads_insert_while_the_interface_reads();
    void a_thread_keeps_its_connection_while_the_file_stays_data();
    void a_thread_keeps_its_connection_while_the_file_stays();
    void previous_version_migrates_data();
    void previous_version_migrates();
    void pending_rows_of_both_versions_are_written();
    void unpriced_calls_in_a_period_data();
    void unpriced_calls_in_a_period();

  private:
    // Content configuration root, rebuilt by init() for each test. Changes made with write_config
    // therefore never reach the next test.
    std::unique_ptr<TestResourceRoot> _root;
};

// Runs once, before the first test.
void TestDatabase::initTestCase() {
    TestEnvironment::require_scratch_home();
}

void TestDatabase::init() {
    // Each test starts with the configuration in TWO_TYPES: type alpha, then type beta.
    _root = std::make_unique<TestResourceRoot>(TWO_TYPES);
}

void TestDatabase::cleanup() {
    // The configuration root is released before the database files are removed.
    _root.reset();
    // The database runs in WAL mode (see fresh_file_gets_every_table). The -wal and -shm files can
    // hold rows, so they must go too, or data would carry into the next test.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        delete_path(database_file() + suffix);
}

void TestDatabase::fresh_file_gets_every_table() {
    // Holds only because cleanup() removed the file after the previous test.
    QVERIFY(!QFileInfo::exists(database_file()));
    {
        OrloDB db(RecordTables::configured());
        QVERIFY(db.is_open());
        QVERIFY(QFileInfo::exists(database_file()));
        // One table per configured type, named type plus "_table", plus usage_days and
        // usage_table. The list is sorted by tables_in_file.
        QCOMPARE(tables_in_file(db), QStringList({"alpha_table", "beta_table", "usage_days", "usage_table"}));
        // Column order of the usage ledger, with id last.
        QCOMPARE(columns_of(db, QStringLiteral("usage_table")),
                 QStringList({"tokens integer", "type text", "price real", "timestamp datetime", "model text",
                              "input_tokens integer", "cached_input_tokens integer", "output_tokens integer",
                              "reasoning_tokens integer", "content_type text", "template text",
                              "element text", "id integer"}));
        // SQLite keeps the CREATE statement text as it was executed. Comparing it pins the
        // quoting, the explicit NULLs and the AUTOINCREMENT key.
        QSqlQuery schema(db.db);
        schema.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='usage_table'"));
        QVERIFY(schema.next());
        QCOMPARE(schema.value(0).toString(),
                 QStringLiteral("CREATE TABLE \"usage_table\" (\"tokens\" integer NULL, \"type\" text NULL, "
                                "\"price\" real NULL, \"timestamp\" datetime NULL, \"model\" text NULL, "
                                "\"input_tokens\" integer NULL, \"cached_input_tokens\" integer NULL, "
                                "\"output_tokens\" integer NULL, \"reasoning_tokens\" integer NULL, "
                                "\"content_type\" text NULL, \"template\" text NULL, \"element\" text NULL, "
                                "\"id\" integer PRIMARY KEY AUTOINCREMENT)"));
        QSqlQuery journal(db.db);
        journal.exec(QStringLiteral("PRAGMA journal_mode"));
        QVERIFY(journal.next());
        QCOMPARE(journal.value(0).toString(), QStringLiteral("wal"));
        // insert_in_table returns a value that tests truthy on success; later tests use it as the
        // new row id.
        QVERIFY(db.insert_in_table(QStringLiteral("usage_table"), usage_row(10, 0.5, "2023-05-02 14:03:11")));
    }
    // A second object on the same file creates nothing new and sees the row written by the first.
    OrloDB again(RecordTables::configured());
    QCOMPARE(tables_in_file(again), QStringList({"alpha_table", "beta_table", "usage_days", "usage_table"}));
    QCOMPARE(count_rows(again, QStringLiteral("usage_table")), qint64(1));
    // The registry holds three tables (alpha_table, beta_table, usage_table) while the file holds
    // four: usage_days is not registered.
    QCOMPARE(again.tables.size(), size_t(3));
}

// The record tables' columns come from the configured labels. alpha's label "name" gets no column,
// and alpha's body label comes after title.
void TestDatabase::record_tables_follow_the_configuration() {
    OrloDB db(RecordTables::configured());
    // Expected order: title, the other labels, then remote_id and the added columns, with id last.
    QCOMPARE(columns_of(db, QStringLiteral("alpha_table")),
             QStringList({"title text", "body text", "remote_id integer", "topic text", "template_name text",
                          "content_name text", "target_name text", "target_conf text", "id integer"}));
    // A label named like an added column keeps its place.
    QCOMPARE(columns_of(db, QStringLiteral("beta_table")),
             QStringList({"title text", "topic text", "remote_id integer", "template_name text",
                          "content_name text", "target_name text", "target_conf text", "id integer"}));
    // The registry's columns for beta list topic once, in the same order as the file. That gives 8
    // columns where alpha has 9.
    QCOMPARE(keys_of(db.tables.at(QStringLiteral("beta_table")).columns_types),
             QStringList({"title", "topic", "remote_id", "template_name", "content_name", "target_name",
                          "target_conf", "id"}));
}

// Each row drops and adds columns on a valid usage row. "differing" is the sorted list of the
// columns the exception must report.
void TestDatabase::insert_needs_exactly_the_registered_columns_data() {
    QTest::addColumn<QStringList>("drop");
    QTest::addColumn<QStringList>("add");
    QTest::addColumn<QStringList>("differing");
    QTest::newRow("missing column") << QStringList{"price"} << QStringList{} << QStringList{"price"};
    QTest::newRow("extra column") << QStringList{} << QStringList{"colour"} << QStringList{"colour"};
    // id counts as an extra column: the caller may not give it, since the database assigns it.
    QTest::newRow("id given") << QStringList{} << QStringList{"id"} << QStringList{"id"};
    // Dropping "type" and adding "kind" reports both. Sorted, that is ["kind", "type"].
    QTest::newRow("one of each") << QStringList{"type"} << QStringList{"kind"} << QStringList{"kind", "type"};
}

// insert_in_table must throw when the row's keys differ from the registered columns in either
// direction. It must also write nothing.
void TestDatabase::insert_needs_exactly_the_registered_columns() {
    QFETCH(QStringList, drop);
    QFETCH(QStringList, add);
    QFETCH(QStringList, differing);
    OrloDB db(RecordTables::configured());
    Json row = usage_row(1, 0.1, "2023-01-01 00:00:00");
    for (const QString& column : drop)
        row.erase(to_std(column));
    for (const QString& column : add)
        row[to_std(column)] = 1;
    try {
        // Reaching the QFAIL means the insert returned instead of throwing.
        db.insert_in_table(QStringLiteral("usage_table"), row);
        QFAIL("the insert was accepted");
    } catch (const DatabaseHandlerColumnNotFoundException& error) {
        // The exception carries the differing columns as a list. It is sorted here because its
        // order is not checked.
        QStringList columns = error.columns;
        columns.sort();
        QCOMPARE(columns, differing);
        // The message has a fixed prefix and a suffix naming the table. Every differing column
        // appears between them.
        QVERIFY(error.text().startsWith(QStringLiteral("folowing column(s): ")));
        QVERIFY(error.text().endsWith(QStringLiteral(" not found in table usage_table")));
        for (const QString& column : differing)
            QVERIFY(error.text().contains(column));
    }
    // The refused insert left the table empty.
    QCOMPARE(count_rows(db, QStringLiteral("usage_table")), qint64(0));
}

// A table that exists in the file but was not created through this object is refused, exactly like
// a table that does not exist at all.
void TestDatabase::insert_into_a_table_this_object_did_not_create() {
    {
        // A plain Database on the file the OrloDB objects use; the lookup of extra_table below
        // relies on this.
        Database maker(QStringLiteral("orlo_db"));
        QVERIFY(maker.open_connection());
        Json columns = Json::object({{"a", "text"}});
        // extra_table now exists in the file, but only this short-lived object registers it.
        maker._create_table(QStringLiteral("extra_table"), columns);
        QVERIFY(maker.tables.count(QStringLiteral("extra_table")));
    }
    OrloDB db(RecordTables::configured());
    // Both the unregistered table and the missing one give the same exception.
    for (const QString& table : {QStringLiteral("extra_table"), QStringLiteral("nowhere")}) {
        try {
            db.insert_in_table(table, Json::object({{"a", "x"}}));
            QFAIL("inserted into an unregistered table");
        } catch (const DatabaseHandlerTableNotFoundException& error) {
            QCOMPARE(error.text(), QStringLiteral("folowing table could not be found in database"));
            // Here the exception's columns member is a message naming the missing table.
            QCOMPARE(error.columns, QStringLiteral("Table %1 not found in database").arg(table));
        }
    }
    // update_table and delete_from_table check the registry the same way.
    QVERIFY_THROWS_EXCEPTION(
        DatabaseHandlerTableNotFoundException,
        db.update_table(QStringLiteral("nowhere"), Json::object({{"a", 1}}), Json::object({{"id=", 1}})));
    QVERIFY_THROWS_EXCEPTION(DatabaseHandlerTableNotFoundException,
                             db.delete_from_table(QStringLiteral("nowhere"), Json::object({{"id=", 1}})));
}

// Asking for an existing table again registers it, but the columns it already has in the file stay
// unchanged.
void TestDatabase::an_existing_table_keeps_its_columns() {
    {
        OrloDB first(RecordTables::configured());
        Json columns = Json::object({{"a", "text"}});
        first._create_table(QStringLiteral("grow_table"), columns);
        // _create_table adds "id" to the map it is given, so the caller's Json changes.
        QCOMPARE(keys_of(columns), QStringList({"a", "id"})); // id is added to the caller's map
    }
    OrloDB db(RecordTables::configured());
    Json grown = Json::object({{"a", "text"}, {"b", "text"}});
    // grow_table already has columns a and id. The new map's b is registered but never added to
    // the file.
    db._create_table(QStringLiteral("grow_table"), grown);
    QVERIFY(db.tables.count(QStringLiteral("grow_table")));
    QCOMPARE(columns_of(db, QStringLiteral("grow_table")), QStringList({"a text", "id integer"}));
    // The column check passes because b is registered. The statement then fails on the missing
    // column, which gives an empty result rather than an exception.
    QVERIFY(!db.insert_in_table(QStringLiteral("grow_table"), Json::object({{"a", "x"}, {"b", "y"}})));

    // The same for an element added to the configuration later.
    _root->write_config(QStringLiteral("content.yaml"), TWO_TYPES + "              - excerpt: textarea\n");
    OrloDB later(RecordTables::configured());
    // record_tables follow the configuration order, so beta is last.
    QCOMPARE(later.record_tables.back().type_name, QStringLiteral("beta"));
    QVERIFY(later.record_tables.back().labels.contains(QStringLiteral("excerpt")));
    // excerpt is a label of beta now, but beta_table was made earlier and gets no new column.
    QVERIFY(!columns_of(later, QStringLiteral("beta_table")).contains(QStringLiteral("excerpt text")));
}

// Updates and deletes take a map of conditions whose keys hold a column and an operator, such as
// "id=".
void TestDatabase::update_and_delete() {
    OrloDB db(RecordTables::configured());
    const auto first =
        db.insert_in_table(QStringLiteral("usage_table"), usage_row(1, 0.1, "2023-01-01 00:00:00"));
    const auto second =
        db.insert_in_table(QStringLiteral("usage_table"), usage_row(2, 0.2, "2023-01-02 00:00:00"));
    // Two inserts give two distinct ids.
    QVERIFY(first && second && *first != *second);
    // No condition: "... WHERE ;" is refused by SQLite and nothing changes.
    QVERIFY(!db.update_table(QStringLiteral("usage_table"), Json::object({{"tokens", 99}})));
    // Only the row whose id is *second changes. Its tokens go from 2 to 50 and its type becomes
    // image.
    QVERIFY(db.update_table(QStringLiteral("usage_table"), Json::object({{"tokens", 50}, {"type", "image"}}),
                            Json::object({{"id=", *second}})));
    // get_usages is ordered oldest first, so rows[1] is the row with timestamp 2023-01-02.
    const std::vector<Json> rows = db.get_usages();
    QCOMPARE(rows[0]["tokens"], Json(1));
    QCOMPARE(rows[1]["tokens"], Json(50));
    QCOMPARE(rows[1]["type"], Json("image"));
    // Two conditions, and a key may start with a space. Only the first row matches both: tokens 1
    // is below 10, while the second row's tokens is 50.
    QVERIFY(db.delete_from_table(QStringLiteral("usage_table"),
                                 Json::object({{"id=", *first}, {" tokens<", 10}})));
    QCOMPARE(count_rows(db, QStringLiteral("usage_table")), qint64(1));
    // Truncation empties the table.
    QVERIFY(db._truncate_table(QStringLiteral("usage_table")));
    QCOMPARE(count_rows(db, QStringLiteral("usage_table")), qint64(0));
    QVERIFY(db.tables.count(QStringLiteral("usage_table"))); // truncate and drop leave the registry
}

// Condition keys, column names and table names are checked before they reach the SQL. Values are
// bound.
void TestDatabase::conditions_and_names_never_reach_the_sql_unchecked() {
    OrloDB db(RecordTables::configured());
    QVERIFY(db.insert_in_table(QStringLiteral("usage_table"), usage_row(1, 0.1, "2023-01-01 00:00:00")));
    // "1=1 or id=" is not a plain column with an operator, so the delete is refused and the row
    // stays.
    QVERIFY(!db.delete_from_table(QStringLiteral("usage_table"), Json::object({{"1=1 or id=", 5}})));
    // A column name holding "=" and "," is refused, so no second assignment can be slipped into
    // the SET clause.
    QVERIFY(!db.update_table(QStringLiteral("usage_table"), Json::object({{"tokens = 0, type", "x"}}),
                             Json::object({{"id=", 1}})));
    // Values are bound: a quote in a value is just text.
    QVERIFY(db.update_table(QStringLiteral("usage_table"),
                            Json::object({{"type", "x'); DROP TABLE usage_table;--"}}),
                            Json::object({{"id=", 1}})));
    QCOMPARE(db.get_usages()[0]["type"], Json("x'); DROP TABLE usage_table;--"));
    Json columns = Json::object({{"a", "text"}});
    // A table name containing ";" and a column name containing a space both create nothing. The
    // registry stays at three tables.
    db._create_table(QStringLiteral("t; DROP TABLE usage_table"), columns);
    Json bad_column = Json::object({{"a b", "text"}});
    db._create_table(QStringLiteral("fine"), bad_column);
    QCOMPARE(db.tables.size(), size_t(3));
    // _drop_table refuses a name that is not an identifier.
    QVERIFY(!db._drop_table(QStringLiteral("usage_table; --")));
    // delete_by_id refuses usage_table even though a row with id 1 is there, as the count of 1
    // below confirms.
    QVERIFY(!db.delete_by_id(1, QStringLiteral("usage_table")));
    // The file still holds exactly the four tables: none was dropped and none was added.
    QCOMPARE(tables_in_file(db), QStringList({"alpha_table", "beta_table", "usage_days", "usage_table"}));
    QCOMPARE(count_rows(db, QStringLiteral("usage_table")), qint64(1));

    // A configured type name that is no identifier gets no table, and the rest still works.
    _root->write_config(QStringLiteral("content.yaml"),
                        TWO_TYPES + "  - bad-name:\n      - widgets:\n"
                                    "          - Main:\n              - title: input\n");
    OrloDB other(RecordTables::configured());
    QVERIFY(!other.tables.count(QStringLiteral("bad-name_table")));
    QVERIFY(other.tables.count(QStringLiteral("usage_table")));
    // select_all over the remaining record tables works and finds nothing.
    QVERIFY(other.select_all().empty());
}

// A successful fetch_all_rows closes the connection afterwards. A failed one leaves it open.
void TestDatabase::fetch_all_rows_closes_the_connection() {
    OrloDB db(RecordTables::configured());
    QVERIFY(db.insert_in_table(QStringLiteral("usage_table"), usage_row(3, 0.25, "2023-01-01 00:00:00")));
    const auto rows = db.fetch_all_rows(QStringLiteral("SELECT * FROM usage_table"));
    QVERIFY(rows);
    QCOMPARE(rows->size(), size_t(1));
    // Every usage column comes back as a key, in table order, including the ones the inserted row
    // never set.
    QCOMPARE(
        keys_of((*rows)[0]),
        QStringList({"tokens", "type", "price", "timestamp", "model", "input_tokens", "cached_input_tokens",
                     "output_tokens", "reasoning_tokens", "content_type", "template", "element", "id"}));
    QCOMPARE((*rows)[0]["price"], Json(0.25));
    // A row of the four first columns only: its split is unknown.
    for (const char* unknown :
         {"model", "input_tokens", "cached_input_tokens", "output_tokens", "reasoning_tokens"})
        QVERIFY2((*rows)[0][unknown].is_null(), unknown);
    // The log offset is taken first so only this query's error line is searched.
    qint64 offset = log_size();
    // The previous fetch closed the connection, so this query fails and logs an error.
    QVERIFY(!db.execute_query(QStringLiteral("SELECT 1")));
    QVERIFY(log_since(offset).contains(QStringLiteral(" - ERROR - Error executing query: ")));
    // Reopening makes the same object usable again.
    QVERIFY(db.open_connection());
    QVERIFY(db.execute_query(QStringLiteral("SELECT 1")));
    offset = log_size();
    QVERIFY(!db.fetch_all_rows(QStringLiteral("SELECT * FROM missing_table")));
    QVERIFY(log_since(offset).contains(QStringLiteral(" - ERROR - Error fetching rows: ")));
    QVERIFY(db.execute_query(QStringLiteral("SELECT 1"))); // still open after a failed fetch
}

// get_usages sorts by timestamp and not by id. The rows are inserted as tokens 2, 1 and 3 and so
// get ids 1, 2 and 3, yet they come back as 1, 2, 3 by date.
void TestDatabase::usages_oldest_first() {
    OrloDB db(RecordTables::configured());
    QVERIFY(db.get_usages().empty());
    for (const auto& [tokens, timestamp] : {std::pair<int, const char*>{2, "2023-05-10 09:00:00"},
                                            {1, "2023-05-02 14:03:11"},
                                            {3, "2024-01-01 00:00:00"}})
        QVERIFY(
            db.insert_in_table(QStringLiteral("usage_table"), usage_row(tokens, tokens * 0.001, timestamp)));
    const std::vector<Json> rows = db.get_usages();
    QCOMPARE(rows.size(), size_t(3));
    // A whole-row comparison: a returned usage row has exactly the four base columns, and price 1
    // * 0.001 = 0.001 round-trips.
    QCOMPARE(rows[0], usage_row(1, 0.001, "2023-05-02 14:03:11"));
    QCOMPARE(rows[1]["tokens"], Json(2));
    QCOMPARE(rows[2]["tokens"], Json(3));
    // Text comes back as stored, whatever its characters, and NULL as null.
    Json odd = usage_row(4, 0, "2025-01-01 00:00:00");
    odd["type"] = "image \xc3\xa9\xe2\x9c\x93";
    odd["price"] = nullptr;
    QVERIFY(db.insert_in_table(QStringLiteral("usage_table"), odd));
    QCOMPARE(db.get_usages().back(), odd);
    // usage_timestamp writes the "yyyy-MM-dd HH:mm:ss" form the stored timestamps use.
    QCOMPARE(OrloDB::usage_timestamp(QDateTime(QDate(2023, 5, 2), QTime(14, 3, 11))),
             QStringLiteral("2023-05-02 14:03:11"));
}

// select_all, select_by_content_id and delete_by_id span all the record tables.
void TestDatabase::records_of_every_type() {
    OrloDB db(RecordTables::configured());
    const QStringList alpha{"title", "body"};
    const QStringList beta{"title", "topic"};
    const auto a1 = db.insert_in_table(QStringLiteral("alpha_table"), record_row(alpha, "a1"));
    const auto a2 = db.insert_in_table(QStringLiteral("alpha_table"), record_row(alpha, "a2"));
    Json beta_row = record_row(beta, "b1");
    // A null remote_id is stored as NULL and read back as null.
    beta_row["remote_id"] = nullptr;
    const auto b1 = db.insert_in_table(QStringLiteral("beta_table"), beta_row);
    QVERIFY(a1 && a2 && b1);

    const std::vector<Json> rows = db.select_all();
    QCOMPARE(rows.size(), size_t(3));
    // Within a type the newest row comes first, and the types follow the configuration order: a2
    // (id 2), a1 (id 1), then b1.
    QCOMPARE(rows[0]["title"], Json("a2-title")); // newest first, type after type
    QCOMPARE(rows[1]["title"], Json("a1-title"));
    QCOMPARE(rows[2]["title"], Json("b1-title"));
    // The key order of a record row read back differs from its table's column order: remote_id
    // moves next to id.
    QCOMPARE(keys_of(rows[0]), QStringList({"title", "body", "topic", "template_name", "content_name",
                                            "target_name", "target_conf", "remote_id", "id"}));
    QCOMPARE(rows[0]["remote_id"], Json(7));
    QVERIFY(rows[2]["remote_id"].is_null());
    // select_all with a type name reads only that type's table. An unknown type gives no rows.
    QCOMPARE(db.select_all(QStringLiteral("beta")).size(), size_t(1));
    QVERIFY(db.select_all(QStringLiteral("gamma")).empty());

    // Ids 1 are in both tables: the later type in the configuration wins.
    QCOMPARE((*db.select_by_content_id(1))["title"], Json("b1-title"));
    // *a2 is 2, which exists only in alpha_table.
    QCOMPARE((*db.select_by_content_id(*a2))["title"], Json("a2-title"));
    QVERIFY(!db.select_by_content_id(99));
    QVERIFY(!db.delete_by_id(99, QStringLiteral("alpha_table")));
    // Deleting a2 removes it from the lookups, leaving two rows in all.
    QVERIFY(db.delete_by_id(*a2, QStringLiteral("alpha_table")));
    QVERIFY(!db.select_by_content_id(*a2));
    QCOMPARE(db.select_all().size(), size_t(2));
}

// Usage writers open the database without the content configuration: they must
// neither see nor change the record tables, and the rows stay for later readers.
void TestDatabase::a_usage_only_object_leaves_the_record_tables_alone() {
    {
        OrloDB full(RecordTables::configured());
        QVERIFY(full.insert_in_table(QStringLiteral("alpha_table"), record_row({"title", "body"}, "a1")));
    }
    {
        // Built without the content configuration, so only usage_table is registered.
        OrloDB usage_only;
        QVERIFY(usage_only.is_open());
        // Its registry holds usage_table alone, even though the file holds the record tables too.
        QCOMPARE(usage_only.tables.size(), size_t(1));
        QVERIFY(usage_only.tables.count(QStringLiteral("usage_table")));
        QVERIFY(usage_only.select_all().empty());
        // alpha_table is not registered here, so the record written above cannot be deleted
        // through this object.
        QVERIFY(!usage_only.delete_by_id(1, QStringLiteral("alpha_table")));
        QCOMPARE(usage_only.record_usage(usage_row(5, 0.1, "2023-05-02 14:03:11")),
                 OrloDB::UsageRecord::Written);
        // The tables made by the full object are all still in the file.
        QCOMPARE(tables_in_file(usage_only),
                 QStringList({"alpha_table", "beta_table", "usage_days", "usage_table"}));
    }
    // The record and the usage row are both visible to a full reader.
    OrloDB again(RecordTables::configured());
    QCOMPARE(again.select_all().size(), size_t(1));
    QCOMPARE(again.get_usages().size(), size_t(1));
}

// Each row is the CREATE statement of an older file and the expected schema problem. An empty
// problem means the table is migrated.
void TestDatabase::usage_schema_of_an_older_file_data() {
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("problem");
    // An empty problem: the table is migrated, its row kept, and rows go in.
    QTest::newRow("columns missing are added")
        << QStringLiteral("CREATE TABLE usage_table (tokens integer, price real, id integer PRIMARY KEY "
                          "AUTOINCREMENT)")
        << QString();
    QTest::newRow("a ledger without the labels of each call")
        << QStringLiteral("CREATE TABLE usage_table (tokens integer NULL, type text NULL, price real NULL, "
                          "timestamp datetime NULL, model text NULL, input_tokens integer NULL, "
                          "cached_input_tokens integer NULL, output_tokens integer NULL, reasoning_tokens "
                          "integer NULL, id integer PRIMARY KEY AUTOINCREMENT)")
        << QString();
    QTest::newRow("an unknown column that can stay empty")
        << QStringLiteral(
               "CREATE TABLE usage_table (tokens integer, type text, price real, timestamp datetime, "
               "note text, id integer PRIMARY KEY AUTOINCREMENT)")
        << QString();
    // New rows can never fill owner, so migration is refused and the problem names the column.
    QTest::newRow("an unknown column that must be filled")
        << QStringLiteral(
               "CREATE TABLE usage_table (tokens integer, type text, price real, timestamp datetime, "
               "owner text NOT NULL, id integer PRIMARY KEY AUTOINCREMENT)")
        << QStringLiteral("has a column \"owner\" that must be filled");
    // A view with usage_table's name is reported, not replaced.
    QTest::newRow("a view in its place")
        << QStringLiteral("CREATE VIEW usage_table AS SELECT 1 AS tokens, 'text' AS type, 0.1 AS price, "
                          "'2023-01-01 00:00:00' AS timestamp")
        << QStringLiteral("holds a view named usage_table");
}

// The older file is built on a separate named connection. The inner block destroys raw and create
// before removeDatabase, because Qt expects no handles to a connection to remain when it is
// removed.
void TestDatabase::usage_schema_of_an_older_file() {
    QFETCH(QString, older);
    QFETCH(QString, problem);
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
        raw.setDatabaseName(database_file());
        QVERIFY(raw.open());
        QSqlQuery create(raw);
        QVERIFY2(create.exec(older), qPrintable(create.lastError().text()));
        // The older row is written only for tables. The NOT NULL owner case makes this insert
        // fail, which that row allows.
        if (older.startsWith(QLatin1String("CREATE TABLE")))
            QVERIFY(create.exec(QStringLiteral("INSERT INTO usage_table (tokens, price) VALUES (7, 0.25)")) ||
                    problem.contains(QLatin1String("must be filled")));
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older"));

    OrloDB db(RecordTables::configured());
    QVERIFY(db.is_open());
    // With a schema problem the object still opens, and a usage row is kept aside as pending
    // instead of being written.
    if (!problem.isEmpty()) {
        QVERIFY2(db.schema_problem().contains(problem), qPrintable(db.schema_problem()));
        // The problem text names the database file's path.
        QVERIFY(db.schema_problem().contains(database_file()));
        QCOMPARE(db.record_usage(usage_row(1, 0.5, "2023-05-02 14:03:11")), OrloDB::UsageRecord::Kept);
        // Removing the pending file keeps this row from reaching a later test.
        QFile::remove(PendingUsage::file_path());
        return;
    }
    QCOMPARE(db.schema_problem(), QString());
    const QStringList columns = columns_of(db, QStringLiteral("usage_table"));
    for (const char* column : {"tokens integer", "type text", "price real", "timestamp datetime",
                               "content_type text", "template text", "element text"})
        QVERIFY2(columns.contains(QLatin1String(column)), qPrintable(columns.join(QStringLiteral(", "))));
    Json labelled = usage_row(10, 0.5, "2023-05-02 14:03:11");
    labelled["content_type"] = "alpha";
    labelled["template"] = "Short news";
    labelled["element"] = "title";
    QCOMPARE(db.record_usage(labelled), OrloDB::UsageRecord::Written);
    // Two rows: the older one (7 tokens, price 0.25) and the labelled one.
    QCOMPARE(count_rows(db, QStringLiteral("usage_table")), qint64(2)); // the older row is kept
    // The older row keeps its values and has no labels; the new one has its own.
    QSqlQuery rows(db.db);
    QVERIFY(rows.exec(QStringLiteral("SELECT tokens, price, content_type, template, element FROM usage_table "
                                     "ORDER BY id")));
    QVERIFY(rows.next());
    QCOMPARE(rows.value(0).toInt(), 7);
    QCOMPARE(rows.value(1).toDouble(), 0.25);
    // Columns 2 to 4 are content_type, template and element, which the older row never had.
    for (int column = 2; column < 5; ++column)
        QVERIFY(rows.isNull(column));
    QVERIFY(rows.next());
    QCOMPARE(rows.value(2).toString(), QStringLiteral("alpha"));
    QCOMPARE(rows.value(3).toString(), QStringLiteral("Short news"));
    QCOMPARE(rows.value(4).toString(), QStringLiteral("title"));
    // Ends the active SELECT before the next statement runs on the same connection.
    rows.finish();
    QSqlQuery version(db.db);
    QVERIFY(version.exec(QStringLiteral("PRAGMA user_version")) && version.next());
    // After migration the file's user_version equals the schema version.
    QCOMPARE(version.value(0).toInt(), OrloDB::SCHEMA_VERSION);
}

// Two files that cannot be opened as a database: a folder at the path, and 4096 bytes that are not
// SQLite.
void TestDatabase::unopenable_file_data() {
    QTest::addColumn<bool>("as_folder");
    QTest::newRow("a folder in its place") << true;
    QTest::newRow("a file that is no database") << false;
}

void TestDatabase::unopenable_file() {
    QFETCH(bool, as_folder);
    if (as_folder)
        QDir().mkpath(database_file());
    else {
        QFile garbage(database_file());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
    }
    const qint64 offset = log_size();
    {
        OrloDB db(RecordTables::configured());
        // When the file cannot be opened, nothing is registered. Reads give nothing, and an insert
        // throws table-not-found because the registry is empty.
        QVERIFY(!db.is_open());
        QVERIFY(db.tables.empty());
        QVERIFY(db.get_usages().empty());
        QVERIFY_THROWS_EXCEPTION(DatabaseHandlerTableNotFoundException,
                                 db.insert_in_table(QStringLiteral("usage_table"), usage_row(1, 1, "x")));
    }
    // The failure to open is logged at CRITICAL level.
    QVERIFY(
        log_since(offset).contains(QStringLiteral(" - CRITICAL - Error opening connection to database: ")));
    if (!as_folder) {
        QFile kept(database_file());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The non-database file is left byte for byte as it was.
        QCOMPARE(kept.readAll(), QByteArray(4096, 'x')); // never overwritten
    }
}

// Each object opens its own connection, and its destructor removes it.
void TestDatabase::each_object_has_its_own_connection() {
    const int before = QSqlDatabase::connectionNames().size();
    {
        OrloDB first(RecordTables::configured());
        OrloDB second(RecordTables::configured());
        QVERIFY(first.db.connectionName() != second.db.connectionName());
        QVERIFY(first.insert_in_table(QStringLiteral("usage_table"), usage_row(1, 1, "2023-01-01 00:00:00")));
        // The first object's statements still run on its own connection.
        QCOMPARE(second.get_usages().size(), size_t(1));
        QCOMPARE(first.get_usages().size(), size_t(1));
    }
    // Twenty objects created and destroyed in turn leave the number of connections where it
    // started.
    for (int i = 0; i < 20; ++i)
        OrloDB passing(RecordTables::configured());
    QCOMPARE(QSqlDatabase::connectionNames().size(), before);
}

// Each row sets whether the file is removed between the two calls, whether the thread should get
// the same connection, and how many rows the file should then hold.
void TestDatabase::a_thread_keeps_its_connection_while_the_file_stays_data() {
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("same_connection");
    QTest::addColumn<int>("rows_in_file");
    QTest::newRow("file stays") << false << true << 2;
    // A kept connection would write into the removed file, and the row would be lost.
    QTest::newRow("file removed meanwhile") << true << false << 1;
}

// of_this_thread hands a thread one object and reuses it while the database file stays. If the
// file is removed, it gives a new connection, so the second row goes into a new file.
void TestDatabase::a_thread_keeps_its_connection_while_the_file_stays() {
    QFETCH(bool, removed);
    QFETCH(bool, same_connection);
    QFETCH(int, rows_in_file);
    const int before = QSqlDatabase::connectionNames().size();
    QString first_connection;
    QString second_connection;
    int written = 0;
    // The lambda captures locals by reference. They are read only after wait() returns.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        OrloDB& first = OrloDB::of_this_thread();
        first_connection = first.db.connectionName();
        // The comparison adds 1 for each row reported Written, so 2 means both were written.
        written +=
            first.record_usage(usage_row(1, 0.1, "2023-01-01 00:00:00")) == OrloDB::UsageRecord::Written;
        if (removed) {
            for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(database_file() + suffix);
        }
        OrloDB& second = OrloDB::of_this_thread();
        second_connection = second.db.connectionName();
        written +=
            second.record_usage(usage_row(2, 0.1, "2023-01-01 00:00:01")) == OrloDB::UsageRecord::Written;
    }));
    worker->start();
    // Up to ten seconds for both writes.
    QVERIFY(worker->wait(10000));
    QCOMPARE(written, 2);
    QCOMPARE(first_connection == second_connection, same_connection);
    // The thread's connection ends with the thread (its last act, after wait() returns).
    QTRY_COMPARE(QSqlDatabase::connectionNames().size(), before);
    // A usage-only object reads the current file: 2 rows, or 1 if the first row went into the
    // removed file.
    QCOMPARE(OrloDB().get_usages().size(), size_t(rows_in_file));
}

// Writer threads insert while the main thread keeps reading, and no insert may fail.
void TestDatabase::threads_insert_while_the_interface_reads() {
    { OrloDB create(RecordTables::configured()); }
    constexpr int THREADS = 2;
    constexpr int ROWS = 60;
    std::atomic<int> failures{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back(QThread::create([&failures, t] {
            for (int i = 0; i < ROWS; ++i) {
                try {
                    OrloDB db(
                        RecordTables::configured()); // a fresh object per row, as element generation does
                    if (!db.is_open() ||
                        !db.insert_in_table(QStringLiteral("usage_table"),
                                            usage_row(t * 1000 + i, 0.001, "2023-01-01 00:00:00")))
                        ++failures;
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        }));
        threads.back()->start();
    }
    size_t seen = 0;
    // While any writer runs, a fresh reader counts the rows. The count must never go down.
    while (
        std::any_of(threads.begin(), threads.end(), [](const auto& thread) { return thread->isRunning(); })) {
        OrloDB reader(RecordTables::configured());
        const size_t now = reader.get_usages().size();
        QVERIFY(now >= seen);
        seen = now;
    }
    for (auto& thread : threads)
        QVERIFY(thread->wait(60000));
    QCOMPARE(failures.load(), 0);
    OrloDB db(RecordTables::configured());
    // 2 threads of 60 rows give 120 rows.
    QCOMPARE(db.get_usages().size(), size_t(THREADS * ROWS));
}

// Each row is an older schema and the user_version it had.
void TestDatabase::previous_version_migrates_data() {
    QTest::addColumn<QString>("older");
    QTest::addColumn<int>("version");
    // What the previous version made: the four columns, every one nullable.
    QTest::newRow("previous version")
        << QStringLiteral(
               "CREATE TABLE \"usage_table\" (\"tokens\" integer NULL, \"type\" text NULL, \"price\" "
               "real NULL, \"timestamp\" datetime NULL, \"id\" integer PRIMARY KEY AUTOINCREMENT)")
        << 1;
    // A file whose price may not be empty: an unpriced call could not go in.
    QTest::newRow("price that must be filled")
        << QStringLiteral(
               "CREATE TABLE usage_table (tokens integer NOT NULL, type text NOT NULL, price real NOT "
               "NULL, timestamp datetime NOT NULL, note text, id integer PRIMARY KEY AUTOINCREMENT)")
        << 0;
    // Rebuilt too: the column of another program keeps its rule and its default.
    QTest::newRow("price that must be filled, beside a column of another program")
        << QStringLiteral(
               "CREATE TABLE usage_table (tokens integer, type text, price real NOT NULL, timestamp "
               "datetime, origin text NOT NULL DEFAULT 'desktop', id integer PRIMARY KEY AUTOINCREMENT)")
        << 1;
}

// Migrating keeps the older rows, their ids and the index on the table, and raises user_version.
// Afterwards a row with no price can be written.
void TestDatabase::previous_version_migrates() {
    QFETCH(QString, older);
    QFETCH(int, version);
    const std::vector<std::tuple<qint64, const char*, double, const char*>> rows = {
        {120, "text", 0.0024, "2024-03-01 09:15:00"},
        {80, "image", 0.04, "2024-03-02 10:00:00"},
        {3000, "text", 0.06, "2023-11-30 23:59:59"}};
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("previous"));
        raw.setDatabaseName(database_file());
        QVERIFY(raw.open());
        QSqlQuery query(raw);
        QVERIFY2(query.exec(older), qPrintable(query.lastError().text()));
        // An index on the older table. It must still exist after the table is migrated.
        QVERIFY(query.exec(QStringLiteral("CREATE INDEX \"usage_table_by_time\" ON \"usage_table\" "
                                          "(\"timestamp\", \"tokens\", \"type\", \"price\")")));
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
        for (const auto& [tokens, type, price, timestamp] : rows) {
            QVERIFY(query.prepare(QStringLiteral(
                "INSERT INTO usage_table (tokens, type, price, timestamp) VALUES (?, ?, ?, ?)")));
            query.addBindValue(tokens);
            query.addBindValue(QString::fromLatin1(type));
            query.addBindValue(price);
            query.addBindValue(QString::fromLatin1(timestamp));
            QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        }
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("previous"));

    OrloDB db(RecordTables::configured());
    QCOMPARE(db.schema_problem(), QString());
    // fetch_all_rows closes the connection on success, so it is reopened before the checks below
    // query the database.
    const auto stored = db.fetch_all_rows(QStringLiteral("SELECT * FROM usage_table ORDER BY id"));
    QVERIFY(db.open_connection());
    QVERIFY(stored);
    QCOMPARE(stored->size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Json& row = (*stored)[i];
        const auto& [tokens, type, price, timestamp] = rows[i];
        // Ids 1 to 3 are kept in insertion order.
        QCOMPARE(row["id"], Json(qint64(i + 1)));
        QCOMPARE(row["tokens"], Json(tokens));
        QCOMPARE(row["type"], Json(type));
        QCOMPARE(row["price"], Json(price));
        QCOMPARE(row["timestamp"], Json(timestamp));
        for (const char* column :
             {"model", "input_tokens", "cached_input_tokens", "output_tokens", "reasoning_tokens"})
            QVERIFY2(row.contains(column) && row[column].is_null(), column);
    }
    QSqlQuery check(db.db);
    QVERIFY(check.exec(QStringLiteral("PRAGMA user_version")) && check.next());
    QCOMPARE(check.value(0).toInt(), OrloDB::SCHEMA_VERSION);
    QVERIFY(
        check.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='usage_table_by_time'")) &&
        check.next());
    QCOMPARE(check.value(0).toInt(), 1);

    // A call of a model without a known price now goes in, its price empty.
    Json unpriced = usage_row(42, 0, "2024-03-03 08:00:00");
    unpriced["price"] = nullptr;
    unpriced["model"] = "gpt-unknown";
    QCOMPARE(db.record_usage(unpriced), OrloDB::UsageRecord::Written);
    QCOMPARE(count_rows(db, QStringLiteral("usage_table")), qint64(rows.size() + 1));
    // Within March 2024 only the new row has no price. The three older rows are priced, and one of
    // them falls in November 2023 anyway.
    QCOMPARE(db.count_unpriced(QDateTime(QDate(2024, 3, 1), QTime(0, 0)),
                               QDateTime(QDate(2024, 3, 31), QTime(0, 0))),
             std::optional<long long>(1));
    // For the table with origin: the migrated column keeps its default, so the new row gets
    // 'desktop'.
    if (older.contains(QLatin1String("origin"))) {
        QSqlQuery origin(db.db);
        QVERIFY(origin.exec(QStringLiteral("SELECT origin FROM usage_table WHERE tokens = 42")) &&
                origin.next());
        QCOMPARE(origin.value(0).toString(), QStringLiteral("desktop"));
        origin.finish();
        // It also keeps NOT NULL, so setting origin to NULL fails.
        QVERIFY(!origin.exec(QStringLiteral("UPDATE usage_table SET origin = NULL")));
    }
}

// Rows kept aside as pending are written when an object opens. A row with an unknown column is
// moved to a separate file instead.
void TestDatabase::pending_rows_of_both_versions_are_written() {
    {
        OrloDB first; // the table exists before rows wait
    }
    Json split = usage_row(300, 0.0001, "2024-05-01 10:00:00");
    split["model"] = "gpt-4o-mini";
    split["input_tokens"] = 200;
    split["cached_input_tokens"] = 50;
    split["output_tokens"] = 100;
    split["reasoning_tokens"] = nullptr;
    Json stray = usage_row(5, 0.1, "2024-05-01 11:00:00");
    // A pending row with a key that is no ledger column.
    stray["colour"] = "red"; // no column of the ledger: set aside, never written
    QVERIFY(PendingUsage::keep(usage_row(7, 0.25, "2024-04-30 09:00:00"))); // kept by the previous version
    QVERIFY(PendingUsage::keep(split));
    QVERIFY(PendingUsage::keep(stray));

    // Opening writes the pending rows and leaves none waiting.
    OrloDB db;
    QVERIFY(!PendingUsage::any());
    const auto stored = db.fetch_all_rows(QStringLiteral("SELECT * FROM usage_table ORDER BY id"));
    QVERIFY(db.open_connection());
    QVERIFY(stored);
    // Two rows are written: the four-column row and the split row. The stray row is not.
    QCOMPARE(stored->size(), std::size_t(2));
    QCOMPARE((*stored)[0]["tokens"], Json(7));
    QVERIFY((*stored)[0]["model"].is_null());
    QVERIFY((*stored)[0]["input_tokens"].is_null());
    QCOMPARE((*stored)[1]["model"], Json("gpt-4o-mini"));
    QCOMPARE((*stored)[1]["input_tokens"], Json(200));
    QCOMPARE((*stored)[1]["cached_input_tokens"], Json(50));
    QCOMPARE((*stored)[1]["output_tokens"], Json(100));
    QVERIFY((*stored)[1]["reasoning_tokens"].is_null());
    // The stray row ends up in exactly one file matching pending_usage.jsonl.broken-*. It is
    // removed so it does not reach later tests.
    const QStringList aside = QDir(USER_HOME_APP_DIRECTORY())
                                  .entryList({QStringLiteral("pending_usage.jsonl.broken-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    for (const QString& name : aside)
        QFile::remove(USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + name);
}

// The calls are unpriced on June 2 08:00, June 3 12:30, June 20 18:00 and July 1 00:00, and priced
// on June 2 10:00.
void TestDatabase::unpriced_calls_in_a_period_data() {
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<long long>("unpriced");
    const auto at = [](int day, int hour, int minute, int second) {
        return QDateTime(QDate(2024, 6, day), QTime(hour, minute, second));
    };
    // Counts June 2 08:00, June 3 12:30 and June 20. July 1 lies outside the period.
    QTest::newRow("the whole month") << at(1, 0, 0, 0) << at(30, 23, 59, 59) << 3LL;
    // Both ends fall exactly on unpriced calls, and both are counted.
    QTest::newRow("both ends included") << at(2, 8, 0, 0) << at(3, 12, 30, 0) << 2LL;
    // Moving the start one second later drops June 2 08:00, leaving June 3 12:30.
    QTest::newRow("one second after the first") << at(2, 8, 0, 1) << at(3, 12, 30, 0) << 1LL;
    // Only the priced call at 10:00 lies inside.
    QTest::newRow("only priced calls") << at(2, 9, 0, 0) << at(3, 12, 0, 0) << 0LL;
    QTest::newRow("before every call") << at(1, 0, 0, 0) << at(1, 23, 0, 0) << 0LL;
}

// count_unpriced counts rows with a NULL price whose timestamp lies within start and end, both
// ends included.
void TestDatabase::unpriced_calls_in_a_period() {
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(long long, unpriced);
    OrloDB db;
    const std::vector<std::pair<const char*, bool>> calls = {{"2024-06-02 08:00:00", false},
                                                             {"2024-06-02 10:00:00", true},
                                                             {"2024-06-03 12:30:00", false},
                                                             {"2024-06-20 18:00:00", false},
                                                             {"2024-07-01 00:00:00", false}};
    for (const auto& [timestamp, priced] : calls) {
        Json row = usage_row(10, 0.01, timestamp);
        if (!priced)
            row["price"] = nullptr;
        QVERIFY(db.insert_in_table(QStringLiteral("usage_table"), row));
    }
    QCOMPARE(db.count_unpriced(start, end), std::optional<long long>(unpriced));
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
