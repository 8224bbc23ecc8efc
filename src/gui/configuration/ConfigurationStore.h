#pragma once
#include "core/Json.h"

#include <QString>

class ContentTypeConfig;
class ContentTypeTargetConfig;
class JsonFileManager;
class QWidget;
class TargetWidget;
class TemplateWidget;

// Turns a saved template or target editor into its document and writes it,
// asking before the user's own document of the same name is replaced.
class ConfigurationStore {
  public:
    // The type's element prompts, then language, style, html, seo and name.
    static Json template_data(const TemplateWidget& editor, const ContentTypeConfig& content_type);
    // The target's api fields in their stored order, then name.
    static Json target_data(const TargetWidget& editor, const ContentTypeTargetConfig& target);

    // Writes data as the whole document. When the user already has a
    // non-empty document of that name, asks first ("{name} {kind} exist. ...")
    // with dialog as the question's parent; No writes nothing. True when written.
    static bool store(JsonFileManager& document, const Json& data, const QString& kind, QWidget* dialog);
};
