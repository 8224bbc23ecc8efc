#pragma once
#include "core/Json.h"
#include <QString>

// A table the database object created: its name and its column map (column
// name to SQL type word, in CREATE order, "id" included).
struct TableEntry {
    QString table;
    Json columns_types = Json::object();
};
