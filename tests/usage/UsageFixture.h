#pragma once
// Shared by the usage tests: the stored key, the usage table and JSON from Qt maps.
#include "core/Json.h"
#include "core/Utils.h"
#include "storage/OrloDB.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>
#include <vector>

namespace usage_fixture {

inline void store_key() {
    Json settings = Json::object();
    settings["openaikey"] = "sk-usage-test";
    create_file(QStringLiteral("settings.json"), settings);
}

inline Json json_of(const QVariantMap& map) {
    return Json::parse(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson().toStdString());
}

inline std::vector<Json> usage_rows() {
    OrloDB database;
    return database.get_usages();
}

inline void clear_usages() {
    OrloDB database;
    database._truncate_table(QStringLiteral("usage_table"));
}

// Inserts a row the way element generation does, with a chosen time stamp.
inline bool insert_usage(long long tokens, double price, const Json& timestamp) {
    Json row = Json::object();
    row["tokens"] = tokens;
    row["type"] = "text";
    row["price"] = price;
    row["timestamp"] = timestamp;
    OrloDB database;
    return database.insert_in_table(QStringLiteral("usage_table"), row).has_value();
}

} // namespace usage_fixture
