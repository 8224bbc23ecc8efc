#pragma once
#include "core/Json.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

// The base of the content-type model. It holds the parsed configuration files
// and the entries registered on one object of the model: each one-key map of a
// configuration list becomes a named property of the object.
//
// Nested objects share the files that their top object read, so one
// construction of the model reads the files once; each new top object reads
// them again, so edits are seen by the next construction.
class Config {
  public:
    explicit Config(const QString& config = {});
    virtual ~Config() = default;
    Config(const Config&) = default;
    Config& operator=(const Config&) = default;

    // Element kind to the class of the editor the interface creates for it.
    static const QMap<QString, QString>& _CONTENT_TYPE_MAPPING();

    // The document stored under _config; null (and logged) when there is none.
    Json _get_config() const;
    // Registers each one-key map of the list, in order; a later key replaces an earlier one.
    void _register_property(const Json& target_data);
    // Registered names not starting with "_", in character-code order.
    QStringList _get_user_defined_properties_list() const;

    // A registered property's value; null when there is none.
    Json property(const QString& name) const;
    bool has_property(const QString& name) const;
    // The element kind of a property ("input", "textarea", "select", "image"),
    // empty when its value is not one of them.
    QString kind(const QString& name) const;
    // The editor class of that kind ("QLineEdit", ...); empty when it has no kind.
    QString widget_class(const QString& name) const;

    std::shared_ptr<const Json> _configs;
    QString _config;
    Json _data;
    QStringList _labels;

  protected:
    Config(std::shared_ptr<const Json> configs, const QString& config);
    static std::shared_ptr<const Json> load_config();

    Json _properties = Json::object();
};
