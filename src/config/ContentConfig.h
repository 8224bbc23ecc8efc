#pragma once
#include "config/Config.h"
#include "config/ContentTypeConfig.h"

#include <memory>
#include <vector>

// The content configuration (config/configs/content.yaml): the content types in file order.
class ContentConfig : public Config {
  public:
    ContentConfig();

    std::vector<std::shared_ptr<ContentTypeConfig>> _get_types() const;
    // The last type of that exact name; null when none.
    std::shared_ptr<ContentTypeConfig> _get_type(const QString& type_name) const;
    QStringList type_names() const;

    std::vector<std::shared_ptr<ContentTypeConfig>> types;
};
