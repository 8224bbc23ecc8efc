#pragma once
#include "core/Json.h"
#include "core/SecretLookup.h"
#include "core/WriteResult.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// The user's settings, settings.json in the user data directory, with every
// key in one place. Values are text in the file (a hand-edited file may hold
// other kinds); reading gives them typed, with their defaults.
//
// The key never stands in the file: it lives in the credential store, under
// OPENAI_KEY for the OpenAI service and under an entry of its own for each
// compatible server (Provider::key_name); OPENAI_KEY in the data handed to
// save() is the key of the provider that data names. A file written by an earlier version that still holds it
// is read as it stands and the key moves to the store. Keys this version does not know (left by an older or a
// newer version) are kept when the file is written.
class Settings {
  public:
    static constexpr const char* OPENAI_KEY = "openaikey";
    static constexpr const char* TEXT_ANALYZER = "text analyzer";
    // The completion model's id as stored (an old file may hold a short name such as "davinci").
    // Not among KEYS: a file written without it keeps the model it names.
    static constexpr const char* MODEL = "model";
    static constexpr const char* NUMBER = "number";
    static constexpr const char* PAINTER = "painter";
    static constexpr const char* MEDIUM = "medium";
    static constexpr const char* LIGHTING = "lighting";
    static constexpr const char* EMOTION = "emotion";
    static constexpr const char* MAX_TOKENS = "max tokens";
    static constexpr const char* TEMPERATURE = "temperature";
    static constexpr const char* FREQUENCY_PENALTY = "frequencypenalty";
    static constexpr const char* PRESENCE_PENALTY = "presencepenalty";
    // The picture model, its size and quality; "size" is where earlier files
    // kept a size (256x256, 512x512), read when "image size" is absent.
    static constexpr const char* IMAGE_MODEL = "image model";
    static constexpr const char* IMAGE_SIZE = "image size";
    static constexpr const char* IMAGE_QUALITY = "image quality";
    static constexpr const char* OLD_IMAGE_SIZE = "size";
    // Where the AI requests go (see Provider): "OpenAI" or "OpenAI-compatible
    // server", and that server's address. A file without them means OpenAI.
    // Not among KEYS: data written without them keeps the provider the file names.
    static constexpr const char* PROVIDER = "provider";
    static constexpr const char* BASE_URL = "base url";
    // Costs, in US dollars: a run whose worst case is below "quote below" starts
    // without showing its quote; "monthly budget" and "daily budget" cap the
    // spend of the local calendar month and day (empty: no cap). Not among
    // KEYS: data written without them keeps what the file holds.
    static constexpr const char* QUOTE_BELOW = "quote below";
    static constexpr const char* MONTHLY_BUDGET = "monthly budget";
    static constexpr const char* DAILY_BUDGET = "daily budget";
    // Five cents: a run of a small model costs a fraction of a cent, and
    // asking about that at every Generate teaches the user to click through.
    static constexpr double DEFAULT_QUOTE_BELOW = 0.05;
    // Every key the settings editors and the wizard write, in the order the dialog writes them.
    static const QStringList KEYS;

    static QString file_path();

    // The file as stored, never asking the credential store (cheap enough for
    // every keystroke). A key an earlier version left in the file moves to the store.
    static Settings load();
    // The file with the OpenAI key merged in first, as the earlier readers saw it.
    // Waits for the credential store as SecretStore::lookup does.
    static Settings load_with_key();

    explicit Settings(Json data = Json::object());
    const Json& data() const { return _data; }
    bool contains(const char* key) const;
    // The value as text; fallback when absent.
    QString text(const char* key, const QString& fallback = {}) const;
    void set(const char* key, const QString& value);

    // "text analyzer": shown unless the text is not "yes" (in any case).
    bool text_analyzer() const;
    // The number of pictures, absent as 1; nothing when the value is not a whole number.
    std::optional<int> image_number() const;
    // The completion editor's texts as numbers; nothing when absent or not a number.
    std::optional<double> number(const char* key) const;
    // The amount below which no quote is shown; DEFAULT_QUOTE_BELOW when
    // absent or not a number that is 0 or more.
    double quote_below() const;
    // A cap in dollars (MONTHLY_BUDGET or DAILY_BUDGET); nullopt when empty,
    // absent or not a positive number.
    std::optional<double> budget(const char* key) const;
    // The picture model (gpt-image-1 when none is set), and the size and
    // quality the settings name, made ones that model takes.
    QString image_model() const;
    QString image_size() const;
    QString image_quality() const;
    // Gives data an "image size" for the size an earlier version kept under
    // "size" (mapped to the nearest one the model takes); true when it did.
    // The old key stays for the version that wrote it.
    static bool migrate_image_size(Json& data);

    // The key of the current provider in the credential store (see SecretStore::lookup).
    static SecretLookup openai_key(std::chrono::milliseconds wait);
    // The credential store entry of the current provider's key.
    static QString key_name();
    // What is known of the key without asking the store.
    static SecretLookup known_openai_key();
    // Asks the store for the key without waiting: SecretStore's signals answer.
    static void request_openai_key();

    // Replaces the file by data: the key goes to the credential store, to the
    // entry of the provider the file names once written (a compatible server's
    // empty key removes its entry; a key that is absent is removed there, and
    // an empty one is written, unless it was never read, so a slow store loses
    // nothing), "text analyzer" gets "Yes" when the file had no value for it,
    // and keys this version does not know stay.
    static WriteResult save(const Json& data);

  private:
    // The data to write in place of the current file.
    static Json to_store(const Json& data, const Json& current);
    Json _data;
};
