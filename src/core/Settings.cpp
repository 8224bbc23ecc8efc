#include "core/Settings.h"

#include "core/ImageModel.h"
#include "core/Logger.h"
#include "core/Provider.h"
#include "core/SecretStore.h"
#include "core/Utils.h"

namespace {
bool non_empty_text(const Json& data, const char* key) {
    if (!data.contains(key))
        return false;
    const Json& value = data.at(key);
    return !value.is_null() && !(value.is_string() && value.get_ref<const std::string&>().empty());
}

// An earlier version kept the key in the file: it moves to the credential
// store, and the file is rewritten without it once the store holds it.
void move_key_to_store(const Json& settings) {
    const std::string key = json_text(settings.at(Settings::OPENAI_KEY));
    SecretStore& secrets = SecretStore::instance();
    if (key.empty() || !secrets.write(QLatin1String(Settings::OPENAI_KEY), key))
        return;
    // Not yet confirmed by a slow keyring: the file keeps it until a later read moves it.
    if (secrets.write_pending(QLatin1String(Settings::OPENAI_KEY)))
        return;
    Json without = settings;
    without.erase(Settings::OPENAI_KEY);
    if (write_json_path(Settings::file_path(), without))
        logger().info(QStringLiteral("moved the OpenAI key from settings.json to the credential store"));
}
} // namespace

const QStringList Settings::KEYS = {
    QLatin1String(OPENAI_KEY),        QLatin1String(TEXT_ANALYZER),    QLatin1String(NUMBER),
    QLatin1String(EMOTION),           QLatin1String(PAINTER),          QLatin1String(MEDIUM),
    QLatin1String(LIGHTING),          QLatin1String(MAX_TOKENS),       QLatin1String(TEMPERATURE),
    QLatin1String(FREQUENCY_PENALTY), QLatin1String(PRESENCE_PENALTY), QLatin1String(IMAGE_MODEL),
    QLatin1String(IMAGE_SIZE),        QLatin1String(IMAGE_QUALITY),
};

Settings::Settings(Json data) : _data(data.is_object() ? std::move(data) : Json::object()) {}

QString Settings::file_path() {
    return USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json");
}

Settings Settings::load() {
    Json data = read_json_path(file_path());
    if (migrate_image_size(data) && write_json_path(file_path(), data))
        logger().info(QStringLiteral("the picture size of settings.json now names a size the model takes"));
    if (data.contains(OPENAI_KEY))
        move_key_to_store(data);
    return Settings(std::move(data));
}

Settings Settings::load_with_key() {
    Settings settings = load();
    if (settings.contains(OPENAI_KEY))
        return settings; // read as it stands, the key first where the file had it
    const SecretLookup key = openai_key(std::chrono::milliseconds(SecretStore::WAIT_MS));
    if (!key.is_found())
        return settings;
    // The key always comes first, where the wizard and the settings dialog put it.
    Json merged = Json::object();
    merged[OPENAI_KEY] = key.value;
    for (auto it = settings._data.begin(); it != settings._data.end(); ++it)
        merged[it.key()] = it.value();
    return Settings(std::move(merged));
}

bool Settings::contains(const char* key) const {
    return _data.contains(key);
}

QString Settings::text(const char* key, const QString& fallback) const {
    return contains(key) ? json_qstring(_data.at(key)) : fallback;
}

void Settings::set(const char* key, const QString& value) {
    _data[key] = to_std(value);
}

bool Settings::text_analyzer() const {
    if (!contains(TEXT_ANALYZER))
        return true;
    return text(TEXT_ANALYZER).compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0;
}

std::optional<int> Settings::image_number() const {
    if (!contains(NUMBER))
        return 1;
    const Json& value = _data.at(NUMBER);
    if (value.is_number_integer() || value.is_number_unsigned())
        return value.get<int>();
    bool ok = false;
    const int number = text(NUMBER).trimmed().toInt(&ok);
    return ok && value.is_string() ? std::optional<int>(number) : std::nullopt;
}

std::optional<double> Settings::number(const char* key) const {
    if (!contains(key))
        return std::nullopt;
    const Json& value = _data.at(key);
    if (value.is_number())
        return value.get<double>();
    bool ok = false;
    const double number = text(key).trimmed().toDouble(&ok);
    return ok && value.is_string() ? std::optional<double>(number) : std::nullopt;
}

double Settings::quote_below() const {
    const std::optional<double> amount = number(QUOTE_BELOW);
    return amount && *amount >= 0.0 ? *amount : DEFAULT_QUOTE_BELOW;
}

std::optional<double> Settings::budget(const char* key) const {
    const std::optional<double> cap = number(key);
    return cap && *cap > 0.0 ? cap : std::nullopt;
}

QString Settings::image_model() const {
    return ImageModel(text(IMAGE_MODEL)).id();
}

QString Settings::image_size() const {
    const QString wanted = contains(IMAGE_SIZE) ? text(IMAGE_SIZE) : text(OLD_IMAGE_SIZE);
    return ImageModel(image_model()).nearest_size(wanted);
}

QString Settings::image_quality() const {
    return ImageModel(image_model()).allowed_quality(text(IMAGE_QUALITY));
}

bool Settings::migrate_image_size(Json& data) {
    if (!data.is_object() || !data.contains(OLD_IMAGE_SIZE) || data.contains(IMAGE_SIZE))
        return false;
    data[IMAGE_SIZE] = to_std(Settings(data).image_size());
    return true;
}

QString Settings::key_name() {
    return Provider::current().key_name();
}

SecretLookup Settings::openai_key(std::chrono::milliseconds wait) {
    return SecretStore::instance().lookup(key_name(), wait);
}

SecretLookup Settings::known_openai_key() {
    return SecretStore::instance().known(key_name());
}

void Settings::request_openai_key() {
    SecretStore::instance().request(key_name());
}

Json Settings::to_store(const Json& data, const Json& current) {
    Json out = data.is_object() ? data : Json::object();
    if (!non_empty_text(current, TEXT_ANALYZER))
        out[TEXT_ANALYZER] = "Yes";
    // What another version wrote stays for it.
    for (auto it = current.begin(); it != current.end(); ++it) {
        if (!KEYS.contains(to_qstring(it.key())) && !out.contains(it.key()))
            out[it.key()] = it.value();
    }
    out.erase(OPENAI_KEY);
    return out;
}

WriteResult Settings::save(const Json& data) {
    const Json current = read_json_path(file_path());
    SecretStore& secrets = SecretStore::instance();
    WriteResult result;
    const Json stored = to_store(data, current);
    // The provider the file names once written: data without one keeps the file's.
    const Provider provider = Provider::of(Settings(stored));
    const QString name = provider.key_name();
    const bool given = data.is_object() && data.contains(OPENAI_KEY);
    const std::string key = given ? json_text(data.at(OPENAI_KEY)) : "";
    const SecretLookup known = secrets.known(name);
    if (given && key.empty() && known.is_unknown()) {
        // An empty field over a key the store has not told yet: the user never saw it to empty it.
        logger().info(QStringLiteral("the key of %1 was not read yet; it stays as stored").arg(name));
    } else if (given && key.empty() && !provider.is_hosted()) {
        // A server without a key: no entry, so none is sent.
        secrets.remove(name);
    } else if (given) {
        if (!secrets.write(name, key)) {
            result.error = QStringLiteral("the key could not be stored in the credential store");
            logger().error(result.error);
        }
    } else if (!known.is_unknown() || current.contains(OPENAI_KEY)) {
        // A key never read could not have been taken away by the user.
        secrets.remove(name);
    }
    QString file_error;
    if (!write_json_path(file_path(), stored, &file_error))
        result.error = file_error;
    return result;
}
