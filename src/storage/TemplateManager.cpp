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
