/*
 * Wraps one Qt SQLite connection for a file in the app's home folder. The constructor only
 * registers a uniquely named connection, so open_connection must run before any statement; it also
 * switches the file to WAL. _create_table records each table it creates in tables, and
 * insert_in_table, update_table and delete_from_table throw through table_exist when the table was
 * not recorded there. Names go into the SQL text only after is_identifier or the condition pattern
 * accepts them, while values are bound as parameters, converted by to_variant and read back by
 * to_json.
 */
#include "storage/Database.h"

#include "core/Exceptions.h"
#include "core/JsonWriter.h"
#include "core/Logger.h"
#include "core/Utils.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>

namespace {
// Passed to the driver, so a statement waits up to five seconds on a lock held by another
// connection before it fails as busy.
constexpr int BUSY_TIMEOUT_MS = 5000;

// Qt keys connections by name, so each Database needs its own; the atomic counter keeps names
// distinct across threads, the first being "quillory-db-1".
QString next_connection_name() {
    static std::atomic<quint64> counter{0};
    return QStringLiteral("quillory-db-%1").arg(++counter);
}

// Most stored text is ASCII (timestamps, kinds, names): copied straight, it
// skips the UTF-8 buffer that a conversion would allocate for every value.
std::string text_to_std(const QString& text) {
    // One byte per UTF-16 unit equals UTF-8 only while every unit is below 0x80; the first unit at
    // or above it, such as 0xE9 for "é", drops the partial copy and converts the whole text,
    // giving two bytes for that character.
    std::string out(static_cast<size_t>(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80)
            return text.toStdString();
        out[static_cast<size_t>(i)] = static_cast<char>(c);
    }
    return out;
}

QStringList keys_of(const Json& map) {
    QStringList keys;
    // Anything but an object, null or an array included, yields no keys.
    if (!map.is_object())
        return keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys.append(to_qstring(it.key()));
    return keys;
}
} // namespace

// Opens nothing: the file is created or read only by open_connection.
Database::Database(const QString& database_file) : _connection_name(next_connection_name()) {
    database_path = path_of(database_file);
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection_name);
    db.setDatabaseName(database_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BUSY_TIMEOUT_MS));
}

QString Database::path_of(const QString& database_file) {
    return USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + database_file + QStringLiteral(".db");
}

Database::~Database() {
    db.close();
    db = QSqlDatabase(); // the last handle must be gone before the connection is removed
    QSqlDatabase::removeDatabase(_connection_name);
}

bool Database::open_connection() {
    if (db.open()) {
        // SQLite opens lazily: the first statement is what finds a file that is no database.
        QSqlQuery wal(db);
        if (wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            return true;
        // Kept so callers can learn why opening failed after the false return.
        _open_error = wal.lastError();
        logger().critical(
            QStringLiteral("Error opening connection to database: %1").arg(wal.lastError().text()));
        // The statement is released before close so no active query remains on the connection.
        wal.finish();
        db.close();
        return false;
    }
    _open_error = db.lastError();
    logger().critical(QStringLiteral("Error opening connection to database: %1").arg(db.lastError().text()));
    return false;
}

void Database::close_connection() {
    db.close();
}

bool Database::is_open() const {
    return db.isOpen();
}

bool Database::execute_query(const QString& query_string) {
    QSqlQuery query(db);
    if (!query.exec(query_string)) {
        logger().error(QStringLiteral("Error executing query: %1").arg(query.lastError().text()));
        return false;
    }
    return true;
}

// Nullopt means the query failed; an empty vector means it found no rows.
std::optional<std::vector<Json>> Database::fetch_all_rows(const QString& query_string) {
    std::vector<Json> rows;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(query_string)) {
            logger().error(QStringLiteral("Error fetching rows: %1").arg(query.lastError().text()));
            return std::nullopt;
        }
        // Field names are converted once, not per row; SQL NULL becomes Json null.
        const QSqlRecord record = query.record();
        std::vector<std::string> names;
        for (int i = 0; i < record.count(); ++i)
            names.push_back(to_std(record.fieldName(i)));
        while (query.next()) {
            Json row = Json::object();
            for (int i = 0; i < record.count(); ++i)
                row[names[i]] = query.isNull(i) ? Json() : to_json(query.value(i));
            rows.push_back(std::move(row));
        }
    }
    // The connection is closed after every fetch, so a later statement needs open_connection
    // again.
    close_connection();
    return rows;
}

// Only ASCII letters, digits and underscore, not starting with a digit: "my_table" passes, "a b"
// and "x;y" do not.
bool Database::is_identifier(const QString& name) {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(name).hasMatch();
}

// Embedded quotes are not escaped, so callers pass names that is_identifier accepted or that match
// registered columns.
QString Database::quote(const QString& identifier) {
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

// id is always added as the integer primary key; every other column is nullable with the type text
// taken from its value. One name that is not plain stops the whole creation, and nothing is
// registered.
void Database::_create_table(const QString& name, Json& columns_types) {
    if (!columns_types.is_object())
        columns_types = Json::object();
    columns_types["id"] = "integer";
    QStringList pieces;
    for (auto it = columns_types.begin(); it != columns_types.end(); ++it) {
        const QString column = to_qstring(it.key());
        if (!is_identifier(name) || !is_identifier(column)) {
            logger().error(
                QStringLiteral("table %1 not created: \"%2\" is not a plain name").arg(name, column));
            return;
        }
        const QString constraint = column == QLatin1String("id") ? QStringLiteral("PRIMARY KEY AUTOINCREMENT")
                                                                 : QStringLiteral("NULL");
        pieces.append(QStringLiteral("%1 %2 %3").arg(quote(column), json_qstring(it.value()), constraint));
    }
    QSqlQuery query(db);
    const QString statement = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                                  .arg(quote(name), pieces.join(QStringLiteral(", ")));
    // Registered only on success, but IF NOT EXISTS succeeds for a table already there, so the
    // given columns are recorded even then.
    if (query.exec(statement))
        tables[name] = TableEntry{name, columns_types};
}

bool Database::_truncate_table(const QString& name) {
    QSqlQuery query(db);
    // The name check runs first, so a refused name never reaches SQLite.
    return is_identifier(name) && query.exec(QStringLiteral("DELETE FROM %1").arg(quote(name)));
}

bool Database::_drop_table(const QString& name) {
    QSqlQuery query(db);
    return is_identifier(name) && query.exec(QStringLiteral("DROP TABLE %1").arg(quote(name)));
}

// Never returns false: an unregistered table throws instead.
bool Database::table_exist(const QString& table) const {
    if (tables.find(table) == tables.end())
        throw DatabaseHandlerTableNotFoundException(
            QStringLiteral("Table %1 not found in database").arg(table));
    return true;
}

// The given columns must equal the registered ones exactly, id aside: registered {id, title, body}
// and given {title} leave {body} in the difference, which throws.
bool Database::columns_exist(const QStringList& columns, const QString& table_name) const {
    QSet<QString> registered;
    for (const QString& column : keys_of(tables.at(table_name).columns_types))
        registered.insert(column);
    registered.remove(QStringLiteral("id"));
    const QSet<QString> given(columns.begin(), columns.end());
    const QSet<QString> difference = (registered - given) + (given - registered);
    if (difference.isEmpty())
        return true;
    const QStringList names(difference.begin(), difference.end());
    throw DatabaseHandlerColumnNotFoundException(
        names, QStringLiteral("folowing column(s): %1 not found in table %2")
                   .arg(names.join(QStringLiteral(", ")), table_name)
                   .toStdString());
}

// table_exist runs first because columns_exist reads the table with at(); values are bound in the
// same order as the column names.
std::optional<qint64> Database::insert_in_table(const QString& table, const Json& column_values) {
    const QStringList columns = keys_of(column_values);
    table_exist(table);
    columns_exist(columns, table);
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (const QString& column : columns) {
        names.append(quote(column));
        marks.append(QStringLiteral("?"));
        values.append(to_variant(column_values.at(to_std(column))));
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quote(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        // Only this method records its failure text in _last_error.
        _last_error = query.lastError().text();
        return std::nullopt;
    }
    const QVariant id = query.lastInsertId();
    // Nullopt also when the driver reports no inserted id.
    return id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
}

// Each key is a column plus its comparison, and "?" is appended: {"id =": 3, "kind like": "a%"}
// gives "id =? and kind like?". The keys come from keys_of, the same order the callers use to bind
// values.
std::optional<QString> Database::conditions_text(const Json& conditions_value) {
    // The key holds the column and its comparison; nothing else may reach the SQL text.
    static const QRegularExpression condition(QStringLiteral(
        "^\\s*[A-Za-z_][A-Za-z0-9_]*\\s*(=|==|!=|<>|<=|>=|<|>|\\s(like|LIKE|is|IS|is not|IS NOT)\\s)\\s*$"));
    QStringList pieces;
    for (const QString& key : keys_of(conditions_value)) {
        if (!condition.match(key).hasMatch()) {
            logger().error(QStringLiteral("refused the condition \"%1\"").arg(key));
            return std::nullopt;
        }
        pieces.append(key + QLatin1Char('?'));
    }
    // Spaces around "and": Qt's statement parser cannot read "?and".
    return pieces.join(QStringLiteral(" and "));
}

bool Database::run_bound(const QString& statement, const QVariantList& values) {
    QSqlQuery query(db);
    if (!query.prepare(statement))
        return false;
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec();
}

// Assignment values go first and condition values after them, matching the order of placeholders
// in SET and then WHERE.
bool Database::update_table(const QString& table, const Json& column_values, const Json& conditions_value) {
    QStringList assignments;
    QVariantList values;
    for (const QString& column : keys_of(column_values)) {
        if (!is_identifier(column)) {
            logger().error(QStringLiteral("refused the column \"%1\"").arg(column));
            return false;
        }
        assignments.append(quote(column) + QStringLiteral(" = ?"));
        values.append(to_variant(column_values.at(to_std(column))));
    }
    const std::optional<QString> conditions = conditions_text(conditions_value);
    // Called after the conditions are built but before they are checked, so an unregistered table
    // throws even when a condition was refused.
    table_exist(table);
    if (!conditions)
        return false;
    for (const QString& key : keys_of(conditions_value))
        values.append(to_variant(conditions_value.at(to_std(key))));
    return run_bound(QStringLiteral("UPDATE %1 SET %2  WHERE %3;")
                         .arg(quote(table), assignments.join(QLatin1Char(',')), *conditions),
                     values);
}

bool Database::delete_from_table(const QString& table, const Json& conditions_value) {
    const std::optional<QString> conditions = conditions_text(conditions_value);
    table_exist(table);
    if (!conditions)
        return false;
    QVariantList values;
    for (const QString& key : keys_of(conditions_value))
        values.append(to_variant(conditions_value.at(to_std(key))));
    return run_bound(QStringLiteral("DELETE FROM %1 WHERE %2;").arg(quote(table), *conditions), values);
}

// Booleans become 0 or 1, and arrays and objects are stored as their JSON text.
QVariant Database::to_variant(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return QVariant();
    case Json::value_t::boolean:
        return QVariant(value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
        return QVariant(static_cast<qlonglong>(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
        return QVariant(static_cast<qulonglong>(value.get<std::uint64_t>()));
    case Json::value_t::number_float:
        return QVariant(value.get<double>());
    case Json::value_t::string:
        return QVariant(to_qstring(value.get<std::string>()));
    default:
        return QVariant(to_qstring(JsonWriter::dump(value)));
    }
}

// Invalid and null values both give Json null; byte arrays keep their raw bytes, and every other
// type, text and dates among them, goes through toString.
Json Database::to_json(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return static_cast<std::int64_t>(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return static_cast<std::uint64_t>(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QByteArray:
        return value.toByteArray().toStdString();
    default:
        return text_to_std(value.toString());
    }
}
