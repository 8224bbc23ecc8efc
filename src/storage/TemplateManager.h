#pragma once
#include "storage/JsonFileManager.h"

#include <QMap>

// A template document: one prompt per element plus name, style, language, seo,
// html, and optionally "element_models": a map of element label to the model
// id that element is generated with (e.g. a small model for tags). A template
// without that key, or an element missing from it, uses the settings' model.
class TemplateManager : public JsonFileManager {
    Q_OBJECT
  public:
    using JsonFileManager::JsonFileManager;

    static constexpr const char* ELEMENT_MODELS_KEY = "element_models";

    // The user's templates of the type, then the shipped ones the user has not overridden.
    static std::vector<File> get_files(const QString& content_type);

    // The model named for element in a template document; empty for the settings' model.
    static QString element_model(const Json& document, const QString& element);
    // Every element's model named in a template document (element label -> model id).
    static QMap<QString, QString> element_models(const Json& document);
    // Writes models into document, empty ids left out; without any, the key is
    // left out altogether so that such a template reads as one written before.
    static void set_element_models(Json& document, const QMap<QString, QString>& models);
};
