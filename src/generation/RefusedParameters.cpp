#include "generation/RefusedParameters.h"

RefusedParameters& RefusedParameters::instance() {
    static RefusedParameters memory;
    return memory;
}

void RefusedParameters::remember(const QString& model, const std::string& parameter) {
    std::lock_guard<std::mutex> lock(_mutex);
    _refused[model].insert(parameter);
}

bool RefusedParameters::refuses(const QString& model, const std::string& parameter) const {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _refused.find(model);
    return found != _refused.end() && found->second.count(parameter) > 0;
}

void RefusedParameters::clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _refused.clear();
}
