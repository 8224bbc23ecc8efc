#include "generation/ModelList.h"

#include "core/Exceptions.h"
#include "core/Json.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "generation/OpenAiRefusal.h"
#include "generation/ProviderAddress.h"
#include "generation/TextCompletionUnreachableError.h"
#include "net/HttpClient.h"
#include "net/HttpError.h"

#include <QDir>
#include <QFileInfo>

namespace {
constexpr std::chrono::milliseconds REQUEST_TIMEOUT{30000};

QStringList ids_of(const Json& answer) {
    QStringList ids;
    if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_array())
        return ids;
    for (const Json& model : answer["data"]) {
        if (model.is_object() && model.contains("id") && model["id"].is_string())
            ids << QString::fromStdString(model["id"].get<std::string>());
    }
    ids.sort();
    ids.removeDuplicates();
    return ids;
}

// The hosted service publishes its shutdown dates on its deprecations page; a
// server that gives them in its list does so as "shutdown_date", either a day
// ("2027-01-10", a full ISO time is cut to its day) or Unix seconds.
QDate shutdown_of(const Json& model) {
    if (!model.contains(ModelList::SHUTDOWN_KEY))
        return {};
    const Json& value = model[ModelList::SHUTDOWN_KEY];
    if (value.is_number() && value.get<double>() > 0)
        return QDateTime::fromSecsSinceEpoch(value.get<qint64>(), Qt::UTC).date();
    if (!value.is_string())
        return {};
    return QDate::fromString(json_qstring(value).trimmed().left(10), Qt::ISODate);
}

QHash<QString, QDate> shutdowns_of(const Json& answer) {
    QHash<QString, QDate> dates;
    if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_array())
        return dates;
    for (const Json& model : answer["data"]) {
        if (!model.is_object() || !model.contains("id") || !model["id"].is_string())
            continue;
        const QDate day = shutdown_of(model);
        if (day.isValid())
            dates.insert(json_qstring(model["id"]), day);
    }
    return dates;
}
} // namespace

QString ModelList::file_path() {
    return QDir(USER_HOME_APP_DIRECTORY()).filePath(QStringLiteral("models.json"));
}

ModelList ModelList::load() {
    ModelList list;
    if (!QFileInfo::exists(file_path()))
        return list;
    const Json kept = read_json_path(file_path());
    if (kept.contains("read_at") && kept["read_at"].is_string())
        list.read_at =
            QDateTime::fromString(QString::fromStdString(kept["read_at"].get<std::string>()), Qt::ISODate);
    if (kept.contains("base_url") && kept["base_url"].is_string())
        list.base_url = QString::fromStdString(kept["base_url"].get<std::string>());
    list.models = ids_of(kept);
    list.shutdowns = shutdowns_of(kept);
    return list;
}

bool ModelList::save(QString* error) const {
    Json data = Json::array();
    for (const QString& id : models) {
        Json model = Json::object();
        model["id"] = id.toStdString();
        const QDate day = shutdowns.value(id);
        if (day.isValid())
            model[SHUTDOWN_KEY] = day.toString(Qt::ISODate).toStdString();
        data.push_back(model);
    }
    Json kept = Json::object();
    kept["read_at"] = read_at.toUTC().toString(Qt::ISODate).toStdString();
    kept["base_url"] = base_url.toStdString();
    kept["data"] = data;
    return write_json_path(file_path(), kept, error);
}

bool ModelList::is_stale(const QDateTime& now, const std::string& server) const {
    if (!read_at.isValid() || base_url.toStdString() != server)
        return true;
    const qint64 age = read_at.secsTo(now);
    return age < 0 || age >= std::chrono::duration_cast<std::chrono::seconds>(MAX_AGE).count();
}

ModelList ModelList::fetch(const QString& key, const std::string& server) {
    HttpClient http;
    http.set_timeout(REQUEST_TIMEOUT);
    const HttpHeaders headers = ProviderAddress::auth_headers(key, server);
    HttpResponse response;
    try {
        response = http.get(server + "/models", headers);
    } catch (const HttpError& error) {
        const std::string message = OpenAiRefusal::without_key(error.message, key.toStdString());
        if (error.is_timeout())
            throw TextCompletionTimeoutError(message);
        throw TextCompletionUnreachableError(message);
    }
    ModelList list;
    list.read_at = QDateTime::currentDateTimeUtc();
    list.base_url = QString::fromStdString(server);
    // A server without a list: the user types the model's name.
    if (response.status == 404)
        return list;
    const Json answer = Json::parse(response.body, nullptr, false);
    if (response.status < 200 || response.status >= 300)
        OpenAiRefusal::raise(
            response.status,
            OpenAiRefusal::without_key(OpenAiRefusal::service_message(answer), key.toStdString()),
            QStringLiteral("model list"), "AI service");
    list.models = ids_of(answer);
    list.shutdowns = shutdowns_of(answer);
    return list;
}

ModelList ModelList::current(const QString& key, bool force, QString* error) {
    return current(Provider(), key, force, error);
}

ModelList ModelList::current(const Provider& provider, const QString& key, bool force, QString* error) {
    const std::string server = ProviderAddress::base_url(provider);
    ModelList kept = load();
    if (!force && !kept.is_stale(QDateTime::currentDateTimeUtc(), server))
        return kept;
    ModelList fresh = fetch(key, server);
    QString why;
    if (!fresh.save(&why)) {
        logger().error(QStringLiteral("the model list could not be kept: %1").arg(why));
        if (error)
            *error = why;
    }
    return fresh;
}
