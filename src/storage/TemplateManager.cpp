#include "storage/TemplateManager.h"

#include "core/Utils.h"

#include <QSet>

std::vector<File> TemplateManager::get_files(const QString& content_type) {
    std::vector<File> files = list_json_files(USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + content_type +
                                              QStringLiteral("/templates"));
    QSet<QString> user_names;
    for (const File& entry : files)
        user_names.insert(entry.name);
    // The shipped folder may be read-only and missing; then only the user's are listed.
    for (File& entry : list_json_files(src_path(QStringLiteral("templates/") + content_type))) {
        if (!user_names.contains(entry.name))
            files.push_back(std::move(entry));
    }
    return files;
}

QMap<QString, QString> TemplateManager::element_models(const Json& document) {
    QMap<QString, QString> models;
    if (!document.is_object() || !document.contains(ELEMENT_MODELS_KEY))
        return models;
    const Json& named = document.at(ELEMENT_MODELS_KEY);
    if (!named.is_object())
        return models;
    for (auto it = named.begin(); it != named.end(); ++it) {
        const QString model = it.value().is_string() ? json_qstring(it.value()).trimmed() : QString();
        if (!model.isEmpty())
            models.insert(to_qstring(it.key()), model);
    }
    return models;
}

QString TemplateManager::element_model(const Json& document, const QString& element) {
    return element_models(document).value(element);
}

void TemplateManager::set_element_models(Json& document, const QMap<QString, QString>& models) {
    Json named = Json::object();
    for (auto it = models.begin(); it != models.end(); ++it) {
        const QString model = it.value().trimmed();
        if (!model.isEmpty())
            named[to_std(it.key())] = to_std(model);
    }
    if (named.empty()) {
        if (document.is_object())
            document.erase(ELEMENT_MODELS_KEY);
    } else
        document[ELEMENT_MODELS_KEY] = named;
}
