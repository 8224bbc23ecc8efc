#pragma once
#include "config/Config.h"
#include "config/ContentTypeTargetConfig.h"
#include "config/ContentTypeWidgetsConfig.h"

#include <memory>
#include <vector>

class ContentManager;
class TemplateManager;

// One content type: its registered entries, its components and elements
// (widgets), its publishing targets, and its template and content documents.
// Always held by a shared pointer, which its targets refer to as their parent.
class ContentTypeConfig : public Config, public std::enable_shared_from_this<ContentTypeConfig> {
  public:
    // Reads the configuration files again.
    static std::shared_ptr<ContentTypeConfig> create(const Json& configs, const QString& type_name);
    // Shares files already read.
    static std::shared_ptr<ContentTypeConfig> create(std::shared_ptr<const Json> all_configs,
                                                     const Json& configs, const QString& type_name);

    // Built anew from the closing "targets" entry; empty when the last entry is something else.
    std::vector<std::shared_ptr<ContentTypeTargetConfig>> _get_targets() const;
    std::shared_ptr<ContentTypeTargetConfig> _get_target(const QString& name) const;
    // The target whose folder holds the target document named conf; null when none does.
    std::shared_ptr<ContentTypeTargetConfig> target_holding(const QString& conf) const;
    std::shared_ptr<ContentTypeWidgetsConfig> _get_widgets(const Json& widgets) const;

    // Read from the disk at each call, in directory order: the user's
    // templates, then the shipped ones the user has not overridden.
    std::vector<std::shared_ptr<TemplateManager>> _templates() const;
    // The template of that name; null when none. ("template" is a C++ keyword.)
    std::shared_ptr<TemplateManager> get_template(const QString& file) const;
    std::vector<std::shared_ptr<ContentManager>> _contents() const;
    std::shared_ptr<ContentManager> content(const QString& file) const;
    // The content documents as listed at the first call on this object.
    const std::vector<std::shared_ptr<ContentManager>>& contents() const;

    // The element labels in order (shorthand for widgets->_widgets_labels).
    QStringList labels() const;

    Json configs;
    QString name;
    std::shared_ptr<ContentTypeWidgetsConfig> widgets;
    std::vector<std::shared_ptr<ContentTypeTargetConfig>> targets;

  private:
    ContentTypeConfig(std::shared_ptr<const Json> all_configs, const Json& configs, const QString& type_name);

    mutable std::unique_ptr<std::vector<std::shared_ptr<ContentManager>>> _listed_contents;
};
