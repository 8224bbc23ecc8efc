#include "config/ContentTypeConfig.h"

#include "config/ContentTypeTargetConfig.h"
#include "storage/ContentManager.h"
#include "storage/TemplateManager.h"

ContentTypeConfig::ContentTypeConfig(std::shared_ptr<const Json> all_configs, const Json& configs_,
                                     const QString& type_name)
    : Config(std::move(all_configs), QString()), configs(configs_), name(type_name) {
    _register_property(configs);
    widgets = _get_widgets(property(QStringLiteral("widgets")));
}

std::shared_ptr<ContentTypeConfig> ContentTypeConfig::create(const Json& configs, const QString& type_name) {
    return create(load_config(), configs, type_name);
}

std::shared_ptr<ContentTypeConfig> ContentTypeConfig::create(std::shared_ptr<const Json> all_configs,
                                                             const Json& configs, const QString& type_name) {
    std::shared_ptr<ContentTypeConfig> type(
        new ContentTypeConfig(std::move(all_configs), configs, type_name));
    // Targets point back at their type, which needs the shared pointer to exist first.
    type->targets = type->_get_targets();
    return type;
}

std::shared_ptr<ContentTypeWidgetsConfig> ContentTypeConfig::_get_widgets(const Json& widgets_list) const {
    return std::make_shared<ContentTypeWidgetsConfig>(_configs, widgets_list);
}

std::vector<std::shared_ptr<ContentTypeTargetConfig>> ContentTypeConfig::_get_targets() const {
    std::vector<std::shared_ptr<ContentTypeTargetConfig>> found;
    if (!configs.is_array() || configs.empty())
        return found;
    const Json& last = configs.back();
    if (!last.is_object() || last.size() != 1 || last.begin().key() != "targets" || !last.begin()->is_array())
        return found;
    for (const Json& target : *last.begin()) {
        if (!target.is_object() || target.size() != 1)
            continue;
        found.push_back(std::make_shared<ContentTypeTargetConfig>(
            shared_from_this(), to_qstring(target.begin().key()), target.begin().value()));
    }
    return found;
}

std::shared_ptr<ContentTypeTargetConfig> ContentTypeConfig::_get_target(const QString& target_name) const {
    std::shared_ptr<ContentTypeTargetConfig> match;
    for (const auto& target : _get_targets()) {
        if (target->_name == target_name)
            match = target;
    }
    return match;
}

std::shared_ptr<ContentTypeTargetConfig> ContentTypeConfig::target_holding(const QString& conf) const {
    for (const auto& target : _get_targets()) {
        if (target->_target(conf))
            return target;
    }
    return nullptr;
}

std::vector<std::shared_ptr<TemplateManager>> ContentTypeConfig::_templates() const {
    std::vector<std::shared_ptr<TemplateManager>> documents;
    for (const File& entry : TemplateManager::get_files(name))
        documents.push_back(std::make_shared<TemplateManager>(entry.path));
    return documents;
}

std::shared_ptr<TemplateManager> ContentTypeConfig::get_template(const QString& file) const {
    for (const File& entry : TemplateManager::get_files(name)) {
        if (entry.name == file)
            return std::make_shared<TemplateManager>(entry.path);
    }
    return nullptr;
}

std::vector<std::shared_ptr<ContentManager>> ContentTypeConfig::_contents() const {
    std::vector<std::shared_ptr<ContentManager>> documents;
    for (const File& entry : ContentManager::get_files(name))
        documents.push_back(std::make_shared<ContentManager>(entry.path));
    return documents;
}

std::shared_ptr<ContentManager> ContentTypeConfig::content(const QString& file) const {
    for (const File& entry : ContentManager::get_files(name)) {
        if (entry.name == file)
            return std::make_shared<ContentManager>(entry.path);
    }
    return nullptr;
}

const std::vector<std::shared_ptr<ContentManager>>& ContentTypeConfig::contents() const {
    // Listed on demand: the model is built often (every database use builds
    // one), and reading every content document each time would be wasted.
    if (!_listed_contents)
        _listed_contents = std::make_unique<std::vector<std::shared_ptr<ContentManager>>>(_contents());
    return *_listed_contents;
}

QStringList ContentTypeConfig::labels() const {
    return widgets ? widgets->_widgets_labels : QStringList();
}
