#include "storage/UsageLedger.h"

#include "core/Logger.h"
#include "storage/OrloDB.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <map>
#include <utility>

namespace {
// The sums kept per day, in the order of UsageGroup's fields, each with its
// value for one row "X" (the table's own row, or NEW / OLD in a trigger).
struct Measure {
    const char* name;
    const char* type;
    const char* value;
};
// A row that can be priced again from its tokens: a compatible server's call
// is recorded at 0 and stays so.
#define SPLIT_ROW                                                                                            \
    "(X.model IS NOT NULL AND X.model <> '' AND X.input_tokens IS NOT NULL AND X.output_tokens IS NOT NULL " \
    "AND (X.price IS NULL OR X.price <> 0))"
const Measure MEASURES[] = {
    {"calls", "integer", "1"},
    {"priced_calls", "integer", "(X.price IS NOT NULL)"},
    {"tokens", "integer", "coalesce(X.tokens, 0)"},
    {"input_tokens", "integer", "coalesce(X.input_tokens, 0)"},
    {"cached_input_tokens", "integer", "coalesce(X.cached_input_tokens, 0)"},
    {"output_tokens", "integer", "coalesce(X.output_tokens, 0)"},
    {"price", "real", "coalesce(X.price, 0)"},
    {"split_calls", "integer", SPLIT_ROW},
    {"split_input_tokens", "integer", "CASE WHEN " SPLIT_ROW " THEN X.input_tokens ELSE 0 END"},
    {"split_cached_input_tokens", "integer",
     "CASE WHEN " SPLIT_ROW " THEN coalesce(X.cached_input_tokens, 0) ELSE 0 END"},
    {"split_output_tokens", "integer", "CASE WHEN " SPLIT_ROW " THEN X.output_tokens ELSE 0 END"},
    {"split_price", "real", "CASE WHEN " SPLIT_ROW " THEN coalesce(X.price, 0) ELSE 0 END"}};
#undef SPLIT_ROW

const char* const TRIGGERS[] = {"usage_days_after_insert", "usage_days_after_delete",
                                "usage_days_after_update"};

// A row "X" whose time stamp is a real local "yyyy-MM-dd HH:mm:ss".
const char* const VALID_ROW =
    "(X.timestamp GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]' "
    "AND date(substr(X.timestamp, 1, 10), '+0 days') = substr(X.timestamp, 1, 10) "
    "AND time(substr(X.timestamp, 12)) = substr(X.timestamp, 12))";

QString for_row(const char* text, const QString& row) {
    QString sql = QString::fromLatin1(text);
    return sql.replace(QStringLiteral("X."), row.isEmpty() ? QString() : row + QLatin1Char('.'));
}

QString day_key(const QString& row) {
    return for_row("substr(X.timestamp, 1, 10), coalesce(X.model, ''), coalesce(X.content_type, '')", row);
}

QString measure_names() {
    QStringList names;
    for (const Measure& measure : MEASURES)
        names.append(QLatin1String(measure.name));
    return names.join(QStringLiteral(", "));
}

// The measures of one row, negated for a row that leaves the table.
QString row_values(const QString& row, bool leaving) {
    QStringList values;
    for (const Measure& measure : MEASURES)
        values.append(
            (leaving ? QStringLiteral("-(%1)") : QStringLiteral("(%1)")).arg(for_row(measure.value, row)));
    return values.join(QStringLiteral(", "));
}

// The measures summed over day rows, or over usage rows.
QString summed(bool of_days) {
    QStringList sums;
    for (const Measure& measure : MEASURES)
        sums.append(QStringLiteral("sum(%1)").arg(of_days ? QString::fromLatin1(measure.name)
                                                          : for_row(measure.value, QString())));
    return sums.join(QStringLiteral(", "));
}

// Adds a row's measures to (or takes them from) its day, and drops a day left without calls.
QString day_update(const QString& row, bool leaving) {
    QStringList sets;
    for (const Measure& measure : MEASURES)
        sets.append(QStringLiteral("%1 = %1 + excluded.%1").arg(QLatin1String(measure.name)));
    QString sql =
        QStringLiteral("INSERT INTO usage_days (day, model, content_type, %1) SELECT %2, %3 WHERE %4 "
                       "ON CONFLICT (model, content_type, day) DO UPDATE SET %5; ")
            .arg(measure_names(), day_key(row), row_values(row, leaving), for_row(VALID_ROW, row),
                 sets.join(QStringLiteral(", ")));
    if (leaving)
        sql += for_row("DELETE FROM usage_days WHERE calls <= 0 AND day = substr(X.timestamp, 1, 10) AND "
                       "model = coalesce(X.model, '') AND content_type = coalesce(X.content_type, ''); ",
                       row);
    return sql;
}

// The measures of a result row, from the column at, in the order of MEASURES.
void read_group(const QSqlQuery& query, int at, UsageGroup& group) {
    for (long long* count : {&group.calls, &group.priced_calls, &group.tokens, &group.input_tokens,
                             &group.cached_input_tokens, &group.output_tokens})
        *count = query.value(at++).toLongLong();
    group.price = query.value(at++).toDouble();
    for (long long* count : {&group.split_calls, &group.split_input_tokens, &group.split_cached_input_tokens,
                             &group.split_output_tokens})
        *count = query.value(at++).toLongLong();
    group.split_price = query.value(at).toDouble();
}

// The parts read from the day table and the edge rows, one entry per key.
void merge(UsageSummary& summary) {
    std::map<std::pair<QString, QString>, UsageGroup> groups;
    for (UsageGroup& group : summary.groups) {
        UsageGroup& into = groups[{group.model, group.content_type}];
        into.model = group.model;
        into.content_type = group.content_type;
        into.add(group);
    }
    std::map<std::pair<QDate, QString>, double> days;
    for (const DaySpend& day : summary.days)
        days[{day.day, day.model}] += day.price;
    summary.groups.clear();
    for (auto& [key, group] : groups)
        summary.groups.push_back(std::move(group));
    summary.days.clear();
    for (const auto& [key, price] : days)
        summary.days.push_back({key.first, key.second, price});
}

QString day_text(const QDate& day) {
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}
} // namespace

const char* const UsageLedger::DAY_TABLE = "usage_days";

UsageLedger::UsageLedger(const QSqlDatabase& db) : _db(db) {}

bool UsageLedger::run(const QString& statement) {
    QSqlQuery query(_db);
    if (query.exec(statement))
        return true;
    logger().error(QStringLiteral("usage ledger: %1 (%2)").arg(query.lastError().text(), statement.left(80)));
    return false;
}

bool UsageLedger::is_kept() {
    QSqlQuery query(_db);
    query.setForwardOnly(true);
    const QString names =
        QStringLiteral("'%1', '%2', '%3'")
            .arg(QLatin1String(TRIGGERS[0]), QLatin1String(TRIGGERS[1]), QLatin1String(TRIGGERS[2]));
    return query.exec(
               QStringLiteral("SELECT count(*) FROM sqlite_master WHERE (type = 'table' AND name = "
                              "'usage_days') OR (type = 'index' AND name = 'usage_table_for_report') OR "
                              "(type = 'trigger' AND tbl_name = 'usage_table' AND name IN (%1))")
                   .arg(names)) &&
           query.next() && query.value(0).toInt() == 5;
}

bool UsageLedger::keep_day_totals() {
    if (is_kept())
        return true;
    // IMMEDIATE: a second connection doing the same waits, then finds it done.
    if (!run(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    const bool kept = is_kept() || build_day_totals();
    if (kept && run(QStringLiteral("COMMIT")))
        return true;
    run(QStringLiteral("ROLLBACK"));
    logger().error(QStringLiteral("usage ledger: the per-day totals could not be prepared; the usage "
                                  "report sums the rows instead"));
    return false;
}

bool UsageLedger::build_day_totals() {
    QStringList columns;
    for (const Measure& measure : MEASURES)
        columns.append(QStringLiteral("%1 %2 NOT NULL DEFAULT 0")
                           .arg(QLatin1String(measure.name), QLatin1String(measure.type)));
    // The days are made again from the rows: triggers missing means the
    // table may have missed rows (a new table, or a usage table made again).
    // Made anew, so a day table of another layout is replaced too.
    if (!run(QStringLiteral("DROP TABLE IF EXISTS usage_days")) ||
        !run(QStringLiteral(
                 "CREATE TABLE usage_days (day text NOT NULL, model text NOT NULL, content_type text "
                 "NOT NULL, %1, PRIMARY KEY (model, content_type, day)) WITHOUT ROWID")
                 .arg(columns.join(QStringLiteral(", ")))) ||
        !run(QStringLiteral("CREATE INDEX usage_days_by_day ON usage_days (day, model, price)")) ||
        // The partial days of a period are summed from this index alone.
        !run(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS usage_table_for_report ON usage_table (timestamp, model, "
            "content_type, tokens, price, input_tokens, cached_input_tokens, output_tokens)")))
        return false;
    for (const char* trigger : TRIGGERS) {
        if (!run(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger))))
            return false;
    }
    const QString row;
    return run(QStringLiteral("INSERT INTO usage_days (day, model, content_type, %1) SELECT %2, %3 FROM "
                              "usage_table WHERE %4 GROUP BY 1, 2, 3")
                   .arg(measure_names(), day_key(row), summed(false), for_row(VALID_ROW, row))) &&
           run(QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON usage_table BEGIN %2END")
                   .arg(QLatin1String(TRIGGERS[0]), day_update(QStringLiteral("NEW"), false))) &&
           run(QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON usage_table BEGIN %2END")
                   .arg(QLatin1String(TRIGGERS[1]), day_update(QStringLiteral("OLD"), true))) &&
           run(QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON usage_table BEGIN %2%3END")
                   .arg(QLatin1String(TRIGGERS[2]), day_update(QStringLiteral("OLD"), true),
                        day_update(QStringLiteral("NEW"), false)));
}

std::optional<UsageSummary> UsageLedger::summarize(const QDateTime& start, const QDateTime& end) {
    UsageSummary summary;
    if (!_db.isOpen())
        return std::nullopt;
    if (start > end)
        return summary;
    // The whole days inside the period come from the day table, the edges from the rows.
    const QDate first_whole = start.time() == QTime(0, 0) ? start.date() : start.date().addDays(1);
    const QDate last_whole = end.time() >= QTime(23, 59, 59) ? end.date() : end.date().addDays(-1);
    const QString from = OrloDB::usage_timestamp(start);
    const QString to = OrloDB::usage_timestamp(end);
    bool read = true;
    if (first_whole > last_whole || !is_kept()) {
        read = add_rows(from, to, summary);
    } else {
        read = add_days(first_whole, last_whole, summary);
        if (read && first_whole > start.date())
            read = add_rows(from, day_text(start.date()) + QStringLiteral(" 23:59:59"), summary);
        if (read && last_whole < end.date())
            read = add_rows(day_text(end.date()) + QStringLiteral(" 00:00:00"), to, summary);
    }
    if (!read)
        return std::nullopt;
    merge(summary);
    return summary;
}

bool UsageLedger::add_days(const QDate& first, const QDate& last, UsageSummary& summary) {
    QSqlQuery groups(_db);
    groups.setForwardOnly(true);
    // "+day": the days of a model and type are read in key order and summed as
    // they come, where a search by day would sort every day row first.
    groups.prepare(
        QStringLiteral("SELECT model, content_type, %1 FROM usage_days WHERE +day >= ? AND +day <= ? "
                       "GROUP BY 1, 2")
            .arg(summed(true)));
    groups.addBindValue(day_text(first));
    groups.addBindValue(day_text(last));
    if (!groups.exec())
        return false;
    while (groups.next()) {
        UsageGroup group{groups.value(0).toString(), groups.value(1).toString()};
        read_group(groups, 2, group);
        summary.groups.push_back(std::move(group));
    }
    QSqlQuery days(_db);
    days.setForwardOnly(true);
    days.prepare(QStringLiteral("SELECT day, model, sum(price) FROM usage_days WHERE day >= ? AND day <= ? "
                                "GROUP BY 1, 2"));
    days.addBindValue(day_text(first));
    days.addBindValue(day_text(last));
    if (!days.exec())
        return false;
    while (days.next())
        summary.days.push_back({QDate::fromString(days.value(0).toString(), Qt::ISODate),
                                days.value(1).toString(), days.value(2).toDouble()});
    return true;
}

bool UsageLedger::add_rows(const QString& from, const QString& to, UsageSummary& summary) {
    // The time stamps sort as the times do: the range walks the report's
    // index, which holds every column summed here.
    QSqlQuery rows(_db);
    rows.setForwardOnly(true);
    rows.prepare(
        QStringLiteral("SELECT substr(timestamp, 1, 10), coalesce(model, ''), coalesce(content_type, ''), "
                       "%1 FROM usage_table WHERE timestamp >= ? AND timestamp <= ? AND %2 GROUP BY 1, 2, 3")
            .arg(summed(false), for_row(VALID_ROW, QString())));
    rows.addBindValue(from);
    rows.addBindValue(to);
    if (!rows.exec())
        return false;
    // A group per day: merge() sums the days of a group, and the groups of a day.
    while (rows.next()) {
        UsageGroup group{rows.value(1).toString(), rows.value(2).toString()};
        read_group(rows, 3, group);
        summary.days.push_back(
            {QDate::fromString(rows.value(0).toString(), Qt::ISODate), group.model, group.price});
        summary.groups.push_back(std::move(group));
    }
    return true;
}

std::optional<QByteArray> UsageLedger::csv(const QDateTime& start, const QDateTime& end) {
    QSqlQuery query(_db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM usage_table WHERE timestamp >= ? AND timestamp <= ? AND %1 "
                                 "ORDER BY timestamp, id")
                      .arg(for_row(VALID_ROW, QString())));
    query.addBindValue(OrloDB::usage_timestamp(start));
    query.addBindValue(OrloDB::usage_timestamp(end));
    if (!query.exec())
        return std::nullopt;
    const QSqlRecord record = query.record();
    QByteArray text;
    for (int i = 0; i < record.count(); ++i)
        text += (i ? "," : "") + csv_field(record.fieldName(i));
    text += "\r\n";
    while (query.next()) {
        for (int i = 0; i < record.count(); ++i) {
            if (i)
                text += ',';
            if (!query.isNull(i))
                text += csv_field(query.value(i).toString());
        }
        text += "\r\n";
    }
    if (query.lastError().isValid())
        return std::nullopt; // cut short: a part of the period is no export
    return text;
}

QByteArray UsageLedger::csv_field(const QString& text) {
    QByteArray field = text.toUtf8();
    if (!field.contains(',') && !field.contains('"') && !field.contains('\n') && !field.contains('\r'))
        return field;
    field.replace('"', "\"\"");
    return '"' + field + '"';
}
