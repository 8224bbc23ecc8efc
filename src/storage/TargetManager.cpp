#include "storage/TargetManager.h"

#include "core/Logger.h"
#include "core/SecretStore.h"
#include "core/Utils.h"

#include <QDir>

namespace {
const char* const PASSWORD = "password";

// Puts the password back where the alphabetical field order of a target
// document has it: before the first key that sorts after "password".
Json with_password(const Json& document, const std::string& password) {
    Json merged = Json::object();
    bool placed = false;
    for (auto it = document.begin(); it != document.end(); ++it) {
        if (!placed && it.key() > PASSWORD) {
            merged[PASSWORD] = password;
            placed = true;
        }
        merged[it.key()] = it.value();
    }
    if (!placed)
        merged[PASSWORD] = password;
    return merged;
}
} // namespace

TargetManager::TargetManager(const QString& given_path, QObject* parent)
    : JsonFileManager(given_path, parent) {
    if (problem().isEmpty() && _exist())
        data = _read(); // the base read ran before this class could add the password
}

QString TargetManager::secret_name() const {
    return relative_path();
}

Json TargetManager::_read() {
    Json document = JsonFileManager::_read();
    if (!problem().isEmpty() || document.contains(PASSWORD) || !_exist())
        return document;
    if (auto password = SecretStore::instance().read(secret_name()))
        return with_password(document, *password);
    return document;
}

bool TargetManager::_write(const Json& new_data) {
    if (!problem().isEmpty())
        return JsonFileManager::_write(new_data);
    if (!new_data.is_object() || !new_data.contains(PASSWORD)) {
        // A document saved without a password has none: a stored one would come back on reading.
        SecretStore::instance().remove(secret_name());
        return JsonFileManager::_write(new_data);
    }
    Json to_file = new_data;
    const std::string password = json_text(to_file[PASSWORD]);
    to_file.erase(PASSWORD);
    // The secret goes first: a file without it must never stand for a saved password.
    if (!SecretStore::instance().write(secret_name(), password)) {
        set_error(QStringLiteral("the password of %1 could not be stored in the credential store").arg(file));
        return false;
    }
    return JsonFileManager::_write(to_file);
}

bool TargetManager::delete_() {
    const bool deleted = JsonFileManager::delete_();
    if (deleted)
        SecretStore::instance().remove(secret_name());
    return deleted;
}

void TargetManager::renamed(const QString& former_user_path) {
    const QString former_name = QDir(USER_HOME_APP_DIRECTORY()).relativeFilePath(former_user_path);
    SecretStore& secrets = SecretStore::instance();
    if (auto password = secrets.read(former_name)) {
        if (secrets.write(secret_name(), *password))
            secrets.remove(former_name);
        else
            logger().error(QStringLiteral("the password of %1 could not be moved to its new name").arg(file));
    }
}

std::vector<File> TargetManager::get_files(const QString& content_type, const QString& target) {
    return list_json_files(USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + content_type +
                           QStringLiteral("/targets/") + target);
}
