#include "storage/OrloDB.h"

#include "config/ContentConfig.h"
#include "core/Logger.h"

#include <QSqlQuery>
#include <QSqlRecord>

const char* const OrloDB::USAGE_TABLE = "usage_table";

OrloDB::OrloDB() : Database(QStringLiteral("orlo_db")), content(std::make_shared<ContentConfig>()) {
    additionnals_colums = {
        QStringLiteral("topic"),        QStringLiteral("template_name"), QStringLiteral("content_type"),
        QStringLiteral("content_name"), QStringLiteral("content_id"),    QStringLiteral("target_name"),
        QStringLiteral("target_conf"),  QStringLiteral("remote_id"),     QStringLiteral("id")};
    if (!open_connection())
        return; // logged as critical; start-up checks is_open()
    create_tables();
    create_usage_tables();
}

OrloDB::~OrloDB() = default;

QString OrloDB::record_table_name(const QString& type_name) {
    return type_name + QStringLiteral("_table");
}

QString OrloDB::usage_timestamp(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void OrloDB::create_tables() {
    for (const auto& type : content->types) {
        Json columns = Json::object();
        for (const QString& label : type->labels()) {
            if (label != QLatin1String("name"))
                columns[to_std(label)] = "text";
        }
        columns["remote_id"] = "integer";
        for (const char* extra : {"topic", "template_name", "content_name", "target_name", "target_conf"})
            columns[extra] = "text";
        _create_table(record_table_name(type->name), columns);
    }
}

void OrloDB::create_usage_tables() {
    Json columns = Json::object();
    columns["tokens"] = "integer";
    columns["type"] = "text";
    columns["price"] = "real";
    columns["timestamp"] = "datetime";
    _create_table(QLatin1String(USAGE_TABLE), columns);
    // The usage read wants every row in time order: an index that holds the
    // whole row in that order spares sorting the table at each read.
    QSqlQuery index(db);
    index.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"usage_table_by_time\" ON \"usage_table\" "
                              "(\"timestamp\", \"tokens\", \"type\", \"price\")"));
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
    std::vector<std::shared_ptr<ContentTypeConfig>> selected;
    if (type.isEmpty()) {
        selected = content->types;
    } else if (auto one = content->_get_type(type)) {
        selected.push_back(one);
    }
    std::vector<Json> rows;
    for (const auto& content_type : selected) {
        for (Json& row : record_rows(content_type->name, content_type->labels()))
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
