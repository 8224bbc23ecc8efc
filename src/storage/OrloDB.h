#pragma once
#include "storage/Database.h"
#include "storage/RecordTable.h"

#include <QDateTime>
#include <functional>
#include <memory>

// The application database, orlo_db.db in the user data directory: the usage
// table (the ledger: per call its model, tokens in total and split into
// input, cached input, output and reasoning, and its price, NULL when the
// model's price is not known) and one record table per content type
// ("{type}_table", a text column per element label).
//
// Build an object on the thread that uses it, or take that thread's own with
// of_this_thread(). When the file
// cannot be opened, the failure is logged as critical and is_open() is false;
// start-up builds one object first and ends with status 1 when it is not open
// (an object never ends the process itself: it may live on a worker thread).
class OrloDB : public Database {
  public:
    // Usage table only: select_all() and the record reads find nothing.
    OrloDB();
    explicit OrloDB(std::vector<RecordTable> record_tables);
    ~OrloDB() override;

    // The usage-only database of the calling thread, opened and checked on the
    // thread's first use and kept for its life while the file at the database
    // path is the one it opened: a worker records every call of a run over
    // one connection. Never keep the reference past the current task.
    static OrloDB& of_this_thread();
    // After a failure: the thread's next of_this_thread() opens the file afresh.
    static void forget_this_thread();

    void create_tables();
    void create_usage_tables();

    enum class UsageRecord { Written, Kept, Lost };
    // Inserts one usage row (tokens, type, price, timestamp, and the model and
    // token split where known). A row the
    // database cannot take is kept in the pending usage file instead (Kept),
    // or only logged when that fails too (Lost); usage_failure() says why.
    // After a row is written, the kept ones are written too.
    UsageRecord record_usage(const Json& row);
    const QString& usage_failure() const { return _usage_failure; }

    // Empty when the usage table can take rows; otherwise why not, as a
    // sentence for the user. Checked at construction, after adding the
    // columns an older file lacks.
    const QString& schema_problem() const { return _schema_problem; }

    // As Database's; a usage row without the model and split columns (made
    // before the ledger split tokens) is recorded with them NULL.
    std::optional<qint64> insert_in_table(const QString& table, const Json& column_values);

    // Usage rows (tokens, type, price, timestamp), oldest first; empty when the read fails.
    std::vector<Json> get_usages();
    // The number of usage rows without a price whose time stamp lies in the
    // period, both ends included; nullopt when the count fails.
    std::optional<long long> count_unpriced(const QDateTime& start, const QDateTime& end);
    // The prices of the latest priced calls made for this element of this
    // template with this model, newest first, at most limit of them; an empty
    // content type matches any. nullopt when the read fails.
    std::optional<std::vector<double>> recent_prices(const QString& content_type,
                                                     const QString& template_name, const QString& element,
                                                     const QString& model, int limit);
    // The sum of the prices recorded in the period, both ends included (0
    // without any); nullopt when the read fails.
    std::optional<double> spend_between(const QDateTime& start, const QDateTime& end);
    // Record rows of every type in configuration order, or of one type, newest first.
    std::vector<Json> select_all(const QString& type = {});
    // The record row with this id (from the last type holding it); nullopt when none.
    std::optional<Json> select_by_content_id(qint64 id);
    // True when a record row with this id exists and the delete ran on table_name.
    bool delete_by_id(qint64 id, const QString& table_name);

    static QString record_table_name(const QString& type_name);
    // The usage timestamp text: "%Y-%m-%d %H:%M:%S" in local time.
    static QString usage_timestamp(const QDateTime& when = QDateTime::currentDateTime());

    static const char* const USAGE_TABLE;
    // PRAGMA user_version of a file whose usage table has been checked.
    // 2: the model and token split columns, and a price that may be NULL.
    // 3: what each call was for (content type, template, element).
    static constexpr int SCHEMA_VERSION = 3;
    // Whether the usage table of this version has a column of that name.
    static bool is_usage_column(const QString& name);

    // A column of a table as the file declares it.
    struct ColumnInfo {
        QString name;
        QString type;
        bool must_be_filled = false; // NOT NULL without a default
        bool not_null = false;
        QString default_value; // as SQL text; null when none
    };

    // In configuration order; create_tables() and select_all() follow it.
    std::vector<RecordTable> record_tables;
    QStringList additionnals_colums;

  private:
    std::vector<Json> record_rows(const QString& type_name, const QStringList& labels);
    void check_usage_schema();
    bool add_missing_usage_columns(const QStringList& present);
    bool make_usage_columns_nullable(const std::vector<ColumnInfo>& columns);
    void create_usage_index();
    void create_label_index();
    void write_pending_usage();
    bool insert_usage_rows(const std::vector<Json>& rows, const std::function<bool()>& forget);

    QString _schema_problem;
    QString _usage_failure;
};
