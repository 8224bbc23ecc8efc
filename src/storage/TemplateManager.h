#pragma once
#include "storage/JsonFileManager.h"

// A template document: one prompt per element plus name, style, language, seo, html.
class TemplateManager : public JsonFileManager {
    Q_OBJECT
  public:
    using JsonFileManager::JsonFileManager;

    // The user's templates of the type, then the shipped ones the user has not overridden.
    static std::vector<File> get_files(const QString& content_type);
};
