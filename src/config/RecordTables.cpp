#include "config/RecordTables.h"

#include "config/ContentConfig.h"

std::vector<RecordTable> RecordTables::of(const ContentConfig& content) {
    std::vector<RecordTable> tables;
    tables.reserve(content.types.size());
    for (const auto& type : content.types)
        tables.push_back({type->name, type->labels()});
    return tables;
}

std::vector<RecordTable> RecordTables::configured() {
    return of(ContentConfig());
}
