#pragma once
#include "core/Json.h"
#include "storage/TableEntry.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <optional>
#include <vector>

// A thin layer over one SQLite file of the user data directory: creates tables
// from column maps, remembers the tables it created, and builds insert, update
// and delete statements from maps, checking the table (and, for inserts, the
// exact column set) before any SQL runs.
//
// Every object has a connection of its own, opened on the thread that
// constructs it and removed when the object is dropped: use an object only on
// the thread that made it. Table and column names must be plain identifiers
// ([A-Za-z_][A-Za-z0-9_]*) and are quoted; values are always bound.
class Database {
  public:
    explicit Database(const QString& database_file);
    // The file of that name in the user data directory (the name without ".db").
    static QString path_of(const QString& database_file);
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // WAL journal and a busy timeout, so a worker can insert while the interface reads.
    bool open_connection();
    void close_connection();
    bool is_open() const;
    // Why the last open_connection() failed (SQLite's code in nativeErrorCode()).
    QSqlError open_error() const { return _open_error; }
    bool execute_query(const QString& query_string);
    // The rows as ordered maps; nullopt when the statement failed. Closes the
    // connection after the last row.
    std::optional<std::vector<Json>> fetch_all_rows(const QString& query_string);

    // Adds "id" (integer primary key) to the map in place, creates the table
    // when it does not exist, and registers it when the statement ran.
    void _create_table(const QString& name, Json& columns_types);
    bool _truncate_table(const QString& name);
    bool _drop_table(const QString& name);
    // The new row's id; nullopt when the statement failed. Raises the table or column error.
    std::optional<qint64> insert_in_table(const QString& table, const Json& column_values);
    // Condition keys carry the column and the comparison ("id=", " price>").
    bool update_table(const QString& table, const Json& column_values,
                      const Json& conditions_value = Json::object());
    bool delete_from_table(const QString& table, const Json& conditions_value);

    // What SQLite said when the latest insert failed ("database is locked", ...).
    const QString& last_error() const { return _last_error; }

    static bool is_identifier(const QString& name);
    static QString quote(const QString& identifier);
    static QVariant to_variant(const Json& value);
    static Json to_json(const QVariant& value);

    QSqlDatabase db;
    std::map<QString, TableEntry> tables;
    QString database_path;

  protected:
    bool table_exist(const QString& table) const;
    bool columns_exist(const QStringList& columns, const QString& table_name) const;

  private:
    // "{key}?" pieces joined by " and "; nullopt when a key is not "column comparison".
    static std::optional<QString> conditions_text(const Json& conditions_value);
    bool run_bound(const QString& statement, const QVariantList& values);

    QString _connection_name;
    QString _last_error;
    QSqlError _open_error;
};
