#include "config/ContentConfig.h"

ContentConfig::ContentConfig() : Config(QStringLiteral("content")) {
    types = _get_types();
}

std::vector<std::shared_ptr<ContentTypeConfig>> ContentConfig::_get_types() const {
    std::vector<std::shared_ptr<ContentTypeConfig>> built;
    if (!_data.is_object() || !_data.contains("types") || !_data["types"].is_array())
        return built;
    for (const Json& entry : _data["types"]) {
        if (!entry.is_object() || entry.size() != 1)
            continue;
        built.push_back(
            ContentTypeConfig::create(_configs, entry.begin().value(), to_qstring(entry.begin().key())));
    }
    return built;
}

std::shared_ptr<ContentTypeConfig> ContentConfig::_get_type(const QString& type_name) const {
    if (!_data.is_object() || !_data.contains("types") || !_data["types"].is_array())
        return nullptr;
    const Json* match = nullptr;
    for (const Json& entry : _data["types"]) {
        if (entry.is_object() && entry.size() == 1 && to_qstring(entry.begin().key()) == type_name)
            match = &entry;
    }
    return match ? ContentTypeConfig::create(_configs, match->begin().value(), type_name) : nullptr;
}

QStringList ContentConfig::type_names() const {
    QStringList names;
    for (const auto& type : types)
        names.append(type->name);
    return names;
}
