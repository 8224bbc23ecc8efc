#pragma once
#include "storage/UsageSummary.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <optional>

// Period questions to the usage ledger, answered by SQLite without reading the
// rows into memory. Per-day totals (usage_days: a row per day, model and
// content type) are kept by triggers as usage rows are written, changed or
// deleted; a period sums its whole days from there and reads the rows of its
// partial edge days only. Rows whose time stamp is not a local
// "yyyy-MM-dd HH:mm:ss" text belong to no period.
//
// Use it on the thread of the connection it is given.
class UsageLedger {
  public:
    explicit UsageLedger(const QSqlDatabase& db);

    static const char* const DAY_TABLE;

    // Makes sure the day table and its triggers exist; when they did not, the
    // day table is built from the rows, in one transaction. False (logged) when
    // that failed: the periods are then summed from the rows.
    bool keep_day_totals();

    // The calls whose time stamp lies in [start, end], both ends included;
    // nullopt when the database could not answer.
    std::optional<UsageSummary> summarize(const QDateTime& start, const QDateTime& end);

    // The rows of the period in time order, as CSV: a header with the column
    // names, then a line per row. Nullopt when the rows could not be read.
    std::optional<QByteArray> csv(const QDateTime& start, const QDateTime& end);
    // A CSV field: quoted when it holds a comma, a quote or a line break.
    static QByteArray csv_field(const QString& text);

  private:
    bool is_kept();
    bool build_day_totals();
    bool add_days(const QDate& first, const QDate& last, UsageSummary& summary);
    bool add_rows(const QString& from, const QString& to, UsageSummary& summary);
    bool run(const QString& statement);

    QSqlDatabase _db;
};
