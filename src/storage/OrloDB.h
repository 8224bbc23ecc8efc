#pragma once
#include "storage/Database.h"

#include <QDateTime>
#include <memory>

class ContentConfig;

// The application database, orlo_db.db in the user data directory: the usage
// table (tokens and price of every completion) and one record table per
// content type ("{type}_table", a text column per element label).
//
// Build a fresh object for each use, on the thread that uses it. When the file
// cannot be opened, the failure is logged as critical and is_open() is false;
// start-up builds one object first and ends with status 1 when it is not open
// (an object never ends the process itself: it may live on a worker thread).
class OrloDB : public Database {
  public:
    OrloDB();
    ~OrloDB() override;

    void create_tables();
    void create_usage_tables();

    // Usage rows (tokens, type, price, timestamp), oldest first; empty when the read fails.
    std::vector<Json> get_usages();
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

    std::shared_ptr<ContentConfig> content;
    QStringList additionnals_colums;

  private:
    std::vector<Json> record_rows(const QString& type_name, const QStringList& labels);
};
