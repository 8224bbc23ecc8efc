#include "storage/OrloDB.h"

#include "core/Exceptions.h"
#include "core/Logger.h"
#include "storage/PendingUsage.h"
#include "storage/UsageLedger.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cstring>
#include <memory>
#include <sqlite3.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace {
const char* const DATABASE_NAME = "orlo_db";

// The usage columns and their types, in CREATE order. Every one may be NULL:
// an unpriced call has no price, and rows recorded before the ledger split
// tokens have no model and no split.
const std::pair<const char*, const char*> USAGE_COLUMNS[] = {{"tokens", "integer"},
                                                             {"type", "text"},
                                                             {"price", "real"},
                                                             {"timestamp", "datetime"},
                                                             {"model", "text"},
                                                             {"input_tokens", "integer"},
                                                             {"cached_input_tokens", "integer"},
                                                             {"output_tokens", "integer"},
                                                             {"reasoning_tokens", "integer"},
                                                             {"content_type", "text"},
                                                             {"template", "text"},
                                                             {"element", "text"}};

// The columns a row from before the split may lack.
bool is_ledger_column(const char* name) {
    return std::strcmp(name, "tokens") != 0 && std::strcmp(name, "type") != 0 &&
           std::strcmp(name, "price") != 0 && std::strcmp(name, "timestamp") != 0;
}

std::vector<OrloDB::ColumnInfo> columns_in_file(const QSqlDatabase& db, const QString& table) {
    std::vector<OrloDB::ColumnInfo> columns;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(Database::quote(table))))
        return columns;
    // cid, name, type, notnull, dflt_value, pk
    while (query.next())
        columns.push_back({query.value(1).toString(), query.value(2).toString(),
                           query.value(3).toInt() != 0 && query.isNull(4) && query.value(5).toInt() == 0,
                           query.value(3).toInt() != 0,
                           query.isNull(4) ? QString() : query.value(4).toString()});
    return columns;
}

// Whether the file under a connection was removed or replaced since it was
// opened: SQLite holds the file open, so a file made again under the same
// path is always another inode, which it compares.
bool file_has_moved(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return true;
    sqlite3* const sqlite = *static_cast<sqlite3* const*>(handle.constData());
    int moved = 1;
    if (!sqlite || sqlite3_file_control(sqlite, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK)
        return true;
    return moved != 0;
}

// A thread's connection, closed when the thread ends. A pool thread may end
// while the process exits, after Qt's list of connections is gone: the
// connection is then left to the process's end instead.
struct ThreadDatabase {
    std::unique_ptr<OrloDB> held;
    ~ThreadDatabase() {
        if (QCoreApplication::instance())
            return;
        [[maybe_unused]] OrloDB* const left = held.release();
#ifdef __SANITIZE_ADDRESS__
        // Left on purpose: the leak checker takes it as still in use.
        __lsan_ignore_object(left);
#endif
    }
};

std::unique_ptr<OrloDB>& thread_database() {
    thread_local ThreadDatabase database;
    return database.held;
}
} // namespace

const char* const OrloDB::USAGE_TABLE = "usage_table";

OrloDB& OrloDB::of_this_thread() {
    std::unique_ptr<OrloDB>& held = thread_database();
    if (held && held->is_open() && held->database_path == Database::path_of(QLatin1String(DATABASE_NAME)) &&
        !file_has_moved(held->db))
        return *held;
    held.reset(); // the former connection goes before the next is added
    held = std::make_unique<OrloDB>();
    return *held;
}

void OrloDB::forget_this_thread() {
    thread_database().reset();
}

OrloDB::OrloDB() : OrloDB(std::vector<RecordTable>{}) {}

OrloDB::OrloDB(std::vector<RecordTable> tables_of_types)
    : Database(QLatin1String(DATABASE_NAME)), record_tables(std::move(tables_of_types)) {
    additionnals_colums = {
        QStringLiteral("topic"),        QStringLiteral("template_name"), QStringLiteral("content_type"),
        QStringLiteral("content_name"), QStringLiteral("content_id"),    QStringLiteral("target_name"),
        QStringLiteral("target_conf"),  QStringLiteral("remote_id"),     QStringLiteral("id")};
    if (!open_connection())
        return; // logged as critical; start-up checks is_open()
    create_tables();
    create_usage_tables();
    check_usage_schema();
    if (_schema_problem.isEmpty()) {
        create_label_index();
        UsageLedger(db).keep_day_totals();
        write_pending_usage();
    }
}

OrloDB::~OrloDB() = default;

QString OrloDB::record_table_name(const QString& type_name) {
    return type_name + QStringLiteral("_table");
}

QString OrloDB::usage_timestamp(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void OrloDB::create_tables() {
    for (const RecordTable& type : record_tables) {
        Json columns = Json::object();
        for (const QString& label : type.labels) {
            if (label != QLatin1String("name"))
                columns[to_std(label)] = "text";
        }
        columns["remote_id"] = "integer";
        for (const char* extra : {"topic", "template_name", "content_name", "target_name", "target_conf"})
            columns[extra] = "text";
        _create_table(record_table_name(type.type_name), columns);
    }
}

void OrloDB::create_usage_tables() {
    Json columns = Json::object();
    for (const auto& [name, type] : USAGE_COLUMNS)
        columns[name] = type;
    _create_table(QLatin1String(USAGE_TABLE), columns);
    create_usage_index();
}

void OrloDB::create_usage_index() {
    // The usage read wants every row in time order: an index that holds the
    // whole row in that order spares sorting the table at each read.
    QSqlQuery index(db);
    index.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"usage_table_by_time\" ON \"usage_table\" "
                              "(\"timestamp\", \"tokens\", \"type\", \"price\")"));
}

void OrloDB::create_label_index() {
    // The quote of a run reads the latest calls of one element of a template
    // with one model: this index finds them without scanning the ledger.
    QSqlQuery index(db);
    index.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"usage_table_by_element\" ON \"usage_table\" "
                              "(\"template\", \"element\", \"model\", \"timestamp\")"));
}

std::optional<std::vector<double>> OrloDB::recent_prices(const QString& content_type,
                                                         const QString& template_name, const QString& element,
                                                         const QString& model, int limit) {
    if (!is_open() || !_schema_problem.isEmpty())
        return std::nullopt;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT price FROM usage_table WHERE template = ? AND element = ? AND model = ? "
                       "AND price IS NOT NULL AND (? = '' OR content_type = ?) "
                       "ORDER BY timestamp DESC, id DESC LIMIT ?"));
    for (const QString& value : {template_name, element, model, content_type, content_type})
        query.addBindValue(value.isNull() ? QStringLiteral("") : value);
    query.addBindValue(limit);
    if (!query.exec())
        return std::nullopt;
    std::vector<double> prices;
    while (query.next())
        prices.push_back(query.value(0).toDouble());
    return prices;
}

std::optional<double> OrloDB::spend_between(const QDateTime& start, const QDateTime& end) {
    if (!is_open() || tables.find(QLatin1String(USAGE_TABLE)) == tables.end())
        return std::nullopt;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Served by the time index; the time stamps sort as the times do.
    query.prepare(QStringLiteral(
        "SELECT COALESCE(SUM(price), 0) FROM usage_table WHERE timestamp >= ? AND timestamp <= ?"));
    query.addBindValue(usage_timestamp(start));
    query.addBindValue(usage_timestamp(end));
    if (!query.exec() || !query.next())
        return std::nullopt;
    return query.value(0).toDouble();
}

std::vector<Json> OrloDB::get_usages() {
    std::vector<Json> rows;
    if (!is_open())
        return rows;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The text columns are read as bytes: Qt's driver would otherwise have
    // SQLite convert every text value to UTF-16 first, the largest cost of
    // reading a long usage history. The values are the same.
    if (!query.exec(
            QStringLiteral("SELECT tokens, CAST(type AS BLOB) AS type, price, CAST(timestamp AS BLOB) AS "
                           "timestamp FROM usage_table ORDER BY usage_table.timestamp asc")))
        return rows;
    // The names are looked up once: the record is the same for every row.
    const QSqlRecord record = query.record();
    std::vector<std::pair<std::string, int>> columns;
    for (const char* name : {"tokens", "type", "price", "timestamp"}) {
        const int index = record.indexOf(QLatin1String(name));
        if (index >= 0)
            columns.emplace_back(name, index);
    }
    while (query.next()) {
        Json row = Json::object();
        // Sized once: a growing row would cost three allocations per row of a large table.
        row.get_ref<Json::object_t&>().reserve(columns.size());
        for (const auto& [name, index] : columns)
            row.get_ref<Json::object_t&>().emplace_back(name, to_json(query.value(index)));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Json> OrloDB::record_rows(const QString& type_name, const QStringList& labels) {
    std::vector<Json> rows;
    const QString table = record_table_name(type_name);
    if (!is_open() || !is_identifier(table))
        return rows;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY id desc").arg(quote(table))))
        return rows; // a type whose table cannot be read is skipped
    const QSqlRecord record = query.record();
    std::vector<std::pair<std::string, int>> columns;
    for (const QString& name : labels + additionnals_colums) {
        const int index = record.indexOf(name);
        if (index >= 0)
            columns.emplace_back(to_std(name), index);
    }
    while (query.next()) {
        Json row = Json::object();
        for (const auto& [name, index] : columns)
            row[name] = query.isNull(index) ? Json() : to_json(query.value(index));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Json> OrloDB::select_all(const QString& type) {
    std::vector<const RecordTable*> selected;
    if (type.isEmpty()) {
        for (const RecordTable& table : record_tables)
            selected.push_back(&table);
    } else {
        // The last type of that name, as the configuration lookup answers.
        const auto last = std::find_if(record_tables.rbegin(), record_tables.rend(),
                                       [&](const RecordTable& table) { return table.type_name == type; });
        if (last != record_tables.rend())
            selected.push_back(&*last);
    }
    std::vector<Json> rows;
    for (const RecordTable* content_type : selected) {
        for (Json& row : record_rows(content_type->type_name, content_type->labels))
            rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<Json> OrloDB::select_by_content_id(qint64 id) {
    std::optional<Json> match;
    for (const Json& row : select_all()) {
        if (row.contains("id") && row["id"].is_number_integer() && row["id"].get<qint64>() == id)
            match = row;
    }
    return match;
}

bool OrloDB::delete_by_id(qint64 id, const QString& table_name) {
    if (!select_by_content_id(id) || !is_identifier(table_name))
        return false;
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("DELETE FROM %1 WHERE id=?").arg(quote(table_name))))
        return false;
    query.addBindValue(id);
    return query.exec();
}

void OrloDB::check_usage_schema() {
    const QString file = database_path;
    QSqlQuery kind(db);
    kind.prepare(QStringLiteral("SELECT type FROM sqlite_master WHERE name=?"));
    kind.addBindValue(QLatin1String(USAGE_TABLE));
    const QString found_kind = kind.exec() && kind.next() ? kind.value(0).toString() : QString();
    kind.finish(); // an open read would lock the table against a rebuild
    if (!found_kind.isNull() && found_kind != QLatin1String("table")) {
        _schema_problem = QStringLiteral("The database %1 holds a %2 named usage_table where the usage table "
                                         "belongs, so the cost of completions cannot be recorded there. "
                                         "Rename or remove that %2.")
                              .arg(file, found_kind);
    } else if (tables.find(QLatin1String(USAGE_TABLE)) == tables.end()) {
        _schema_problem = QStringLiteral("The usage table cannot be created in the database %1, so the cost "
                                         "of completions cannot be recorded there.")
                              .arg(file);
    } else {
        const std::vector<ColumnInfo> columns = columns_in_file(db, QLatin1String(USAGE_TABLE));
        QStringList present;
        for (const ColumnInfo& column : columns)
            present.append(column.name);
        if (!add_missing_usage_columns(present))
            return;
        // Read again: the columns just added are rebuilt too.
        if (!make_usage_columns_nullable(columns_in_file(db, QLatin1String(USAGE_TABLE))))
            return;
        for (const ColumnInfo& column : columns) {
            if (!is_usage_column(column.name) && column.must_be_filled &&
                column.name != QLatin1String("id")) {
                _schema_problem =
                    QStringLiteral("The usage table of the database %1 has a column \"%2\" that must be "
                                   "filled and that Quillory does not know, so the cost of completions "
                                   "cannot be recorded there. Give that column a default value or remove it.")
                        .arg(file, column.name);
                break;
            }
        }
    }
    if (!_schema_problem.isEmpty()) {
        logger().error(_schema_problem);
        return;
    }
    QSqlQuery version(db);
    if (version.exec(QStringLiteral("PRAGMA user_version")) && version.next() &&
        version.value(0).toInt() < SCHEMA_VERSION)
        execute_query(QStringLiteral("PRAGMA user_version = %1").arg(SCHEMA_VERSION));
}

bool OrloDB::add_missing_usage_columns(const QStringList& present) {
    // A file from an earlier version may lack columns: added, its rows kept.
    for (const auto& [name, type] : USAGE_COLUMNS) {
        if (present.contains(QLatin1String(name)))
            continue;
        QSqlQuery alter(db);
        if (alter.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3 NULL")
                           .arg(quote(QLatin1String(USAGE_TABLE)), quote(QLatin1String(name)),
                                QLatin1String(type)))) {
            logger().info(
                QStringLiteral("added the column %1 to usage_table of %2").arg(name, database_path));
            continue;
        }
        _schema_problem = QStringLiteral("The usage table of the database %1 lacks the column \"%2\" and it "
                                         "could not be added (%3), so the cost of completions cannot be "
                                         "recorded there.")
                              .arg(database_path, QLatin1String(name), alter.lastError().text());
        logger().error(_schema_problem);
        return false;
    }
    return true;
}

bool OrloDB::make_usage_columns_nullable(const std::vector<ColumnInfo>& columns) {
    // An older file may demand a price (or another column of ours) in every
    // row, where an unpriced call has none. SQLite cannot drop NOT NULL in
    // place: the table is made again and every row copied, in one transaction.
    const bool strict = std::any_of(columns.begin(), columns.end(), [](const ColumnInfo& column) {
        return column.must_be_filled && column.name != QLatin1String("id") &&
               std::any_of(std::begin(USAGE_COLUMNS), std::end(USAGE_COLUMNS),
                           [&](const auto& usage) { return column.name == QLatin1String(usage.first); });
    });
    if (!strict)
        return true;
    QStringList kept; // the columns of the file, ours and any other
    QStringList definitions;
    for (const ColumnInfo& column : columns) {
        kept.append(quote(column.name));
        if (column.name == QLatin1String("id")) {
            definitions.append(QStringLiteral("\"id\" integer PRIMARY KEY AUTOINCREMENT"));
            continue;
        }
        // Only ours become optional; a column of someone else's keeps its rules.
        QString definition = quote(column.name) + QLatin1Char(' ') + column.type +
                             (column.not_null && !is_usage_column(column.name) ? QStringLiteral(" NOT NULL")
                                                                               : QStringLiteral(" NULL"));
        if (!column.default_value.isNull())
            definition += QStringLiteral(" DEFAULT ") + column.default_value;
        definitions.append(definition);
    }
    const QString table = quote(QLatin1String(USAGE_TABLE));
    const QString old_table = quote(QStringLiteral("usage_table_before_ledger"));
    const QStringList statements = {
        QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(table, old_table),
        QStringLiteral("CREATE TABLE %1 (%2)").arg(table, definitions.join(QStringLiteral(", "))),
        QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3")
            .arg(table, kept.join(QLatin1Char(',')), old_table),
        QStringLiteral("DROP TABLE %1").arg(old_table)};
    if (db.transaction()) {
        bool done = true;
        QString failure;
        for (const QString& statement : statements) {
            QSqlQuery query(db);
            if (!query.exec(statement)) {
                failure = query.lastError().text();
                done = false;
                break;
            }
        }
        if (done && db.commit()) {
            create_usage_index();
            logger().info(QStringLiteral("usage_table of %1 rebuilt so that its price may be empty, every "
                                         "row kept")
                              .arg(database_path));
            return true;
        }
        db.rollback();
        _schema_problem = QStringLiteral("The usage table of the database %1 demands a value in every row "
                                         "and could not be changed to accept calls without a known price "
                                         "(%2), so the cost of completions cannot be recorded there.")
                              .arg(database_path, failure.isEmpty() ? db.lastError().text() : failure);
    } else {
        _schema_problem =
            QStringLiteral("The usage table of the database %1 demands a value in every row "
                           "and could not be changed (%2), so the cost of completions cannot be "
                           "recorded there.")
                .arg(database_path, db.lastError().text());
    }
    logger().error(_schema_problem);
    return false;
}

bool OrloDB::is_usage_column(const QString& name) {
    return std::any_of(std::begin(USAGE_COLUMNS), std::end(USAGE_COLUMNS),
                       [&](const auto& usage) { return name == QLatin1String(usage.first); });
}

std::optional<qint64> OrloDB::insert_in_table(const QString& table, const Json& column_values) {
    if (table != QLatin1String(USAGE_TABLE) || !column_values.is_object())
        return Database::insert_in_table(table, column_values);
    // A row made before tokens were split (kept in the pending file, or by an
    // older caller) is recorded with the split unknown.
    Json row = column_values;
    for (const auto& [name, type] : USAGE_COLUMNS) {
        if (is_ledger_column(name) && !row.contains(name))
            row[name] = nullptr;
    }
    return Database::insert_in_table(table, row);
}

std::optional<long long> OrloDB::count_unpriced(const QDateTime& start, const QDateTime& end) {
    if (!is_open() || tables.find(QLatin1String(USAGE_TABLE)) == tables.end())
        return std::nullopt;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The time stamps are local "yyyy-MM-dd HH:mm:ss" texts, which sort as the times do.
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM usage_table WHERE price IS NULL AND timestamp >= ? "
                                 "AND timestamp <= ?"));
    query.addBindValue(usage_timestamp(start));
    query.addBindValue(usage_timestamp(end));
    if (!query.exec() || !query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

OrloDB::UsageRecord OrloDB::record_usage(const Json& row) {
    _usage_failure.clear();
    if (!is_open()) {
        _usage_failure = QStringLiteral("the database %1 cannot be opened").arg(database_path);
    } else if (!_schema_problem.isEmpty()) {
        _usage_failure = _schema_problem;
    } else {
        try {
            if (insert_in_table(QLatin1String(USAGE_TABLE), row)) {
                write_pending_usage();
                return UsageRecord::Written;
            }
            _usage_failure = last_error();
        } catch (const DatabaseHandlerException& error) {
            _usage_failure = error.text();
        }
    }
    return PendingUsage::keep(row) ? UsageRecord::Kept : UsageRecord::Lost;
}

void OrloDB::write_pending_usage() {
    if (!is_open() || tables.find(QLatin1String(USAGE_TABLE)) == tables.end())
        return;
    const int written =
        PendingUsage::move([this](const std::vector<Json>& rows, const std::function<bool()>& forget) {
            return insert_usage_rows(rows, forget);
        });
    if (written > 0)
        logger().info(QStringLiteral("recorded %1 usage row(s) kept from earlier").arg(written));
}

bool OrloDB::insert_usage_rows(const std::vector<Json>& rows, const std::function<bool()>& forget) {
    if (!db.transaction())
        return false;
    try {
        for (const Json& row : rows) {
            if (!insert_in_table(QLatin1String(USAGE_TABLE), row)) {
                db.rollback();
                return false;
            }
        }
    } catch (const DatabaseHandlerException& error) {
        logger().error(QStringLiteral("kept usage rows not recorded: %1").arg(error.text()));
        db.rollback();
        return false;
    }
    // Forgotten before the commit: a failure between the two keeps the rows
    // again, where the other order could record them twice.
    if (!forget()) {
        db.rollback();
        return false;
    }
    return db.commit();
}
