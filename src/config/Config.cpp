#include "config/Config.h"

#include "config/ConfigLoader.h"
#include "core/Logger.h"

#include <algorithm>

Config::Config(const QString& config) : Config(load_config(), config) {}

Config::Config(std::shared_ptr<const Json> configs, const QString& config)
    : _configs(std::move(configs)), _config(config) {
    _data = _get_config();
    _labels = _get_user_defined_properties_list();
}

std::shared_ptr<const Json> Config::load_config() {
    // Shared: every screen and worker builds its own Config, and parsing the YAML each time was most of their
    // cost.
    return ConfigLoader::shared_directory();
}

const QMap<QString, QString>& Config::_CONTENT_TYPE_MAPPING() {
    static const QMap<QString, QString> mapping{
        {QStringLiteral("input"), QStringLiteral("QLineEdit")},
        {QStringLiteral("textarea"), QStringLiteral("QTextEdit")},
        {QStringLiteral("select"), QStringLiteral("QComboBox")},
        {QStringLiteral("image"), QStringLiteral("ContentImage")},
    };
    return mapping;
}

Json Config::_get_config() const {
    if (_config.isEmpty())
        return nullptr;
    const std::string name = to_std(_config);
    if (!_configs || !_configs->contains(name)) {
        logger().error(QStringLiteral("cannot find %1 config in configs list").arg(_config));
        return nullptr;
    }
    return _configs->at(name);
}

void Config::_register_property(const Json& target_data) {
    if (target_data.is_array()) {
        for (const Json& entry : target_data) {
            // Anything but a one-key map carries no property; the start-up check reports it.
            if (!entry.is_object() || entry.size() != 1)
                continue;
            _properties[entry.begin().key()] = entry.begin().value();
        }
    }
    _labels = _get_user_defined_properties_list();
}

QStringList Config::_get_user_defined_properties_list() const {
    QStringList names;
    for (auto it = _properties.begin(); it != _properties.end(); ++it) {
        const QString name = to_qstring(it.key());
        if (!name.startsWith(QLatin1Char('_')))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

Json Config::property(const QString& name) const {
    const std::string key = to_std(name);
    return _properties.contains(key) ? _properties.at(key) : Json();
}

bool Config::has_property(const QString& name) const {
    return _properties.contains(to_std(name));
}

QString Config::kind(const QString& name) const {
    const Json value = property(name);
    if (!value.is_string())
        return {};
    const QString text = to_qstring(value.get<std::string>());
    return _CONTENT_TYPE_MAPPING().contains(text) ? text : QString();
}

QString Config::widget_class(const QString& name) const {
    return _CONTENT_TYPE_MAPPING().value(kind(name));
}
