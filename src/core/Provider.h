#pragma once
#include <QString>
#include <QStringList>
#include <vector>

class Settings;

// Where the AI requests go: the hosted OpenAI service, or a server that
// speaks its API (a local Ollama, LM Studio, llama.cpp or vLLM, or any
// address). Settings without a provider mean the OpenAI service, as files of
// earlier versions have none.
//
// Each provider keeps its own key in the credential store. A key is only
// ever sent over https, or over plain http to this computer itself.
class Provider {
  public:
    enum class Kind { OpenAI, Compatible };

    // The texts stored under Settings::PROVIDER, also those the choices show.
    static constexpr const char* OPENAI = "OpenAI";
    static constexpr const char* COMPATIBLE = "OpenAI-compatible server";
    static constexpr const char* OPENAI_BASE_URL = "https://api.openai.com/v1";
    static constexpr const char* OPENAI_DEFAULT_MODEL = "gpt-4o-mini";

    struct Preset {
        QString name;
        QString base_url;
    };
    // Common local servers at their usual addresses.
    static const std::vector<Preset>& presets();

    Provider() = default; // the OpenAI service
    static Provider compatible(const QString& base_url);
    // The provider settings name (OpenAI when they name none, or one this version does not know).
    static Provider of(const Settings& settings);
    // The provider of the settings file as stored now.
    static Provider current();

    Kind kind() const { return _kind; }
    bool is_hosted() const { return _kind == Kind::OpenAI; }
    // OPENAI or COMPATIBLE.
    QString name() const;
    // Without trailing slashes; OPENAI_BASE_URL for the OpenAI service.
    QString base_url() const;
    // The credential store entry of this provider's key. The OpenAI service
    // keeps the entry of earlier versions, so stored keys keep working.
    QString key_name() const;

    // Whether a key may go to url: https, or plain http to a loopback address.
    static bool may_send_key_to(const QString& url);
    bool may_send_key() const { return may_send_key_to(base_url()); }
    // Why a key is not sent to url, said for the user.
    static QString key_refusal(const QString& url);
    // 127.0.0.0/8, ::1 and "localhost".
    static bool is_loopback_host(const QString& host);

    // The model to use when none is chosen: the OpenAI default for the
    // service; for a server, the model the user typed, else the first it lists.
    QString default_model(const QStringList& listed = {}, const QString& typed = {}) const;

    // Writes the provider's keys into settings data (a compatible server with its address).
    void write_to(Settings& settings) const;

    bool operator==(const Provider& other) const {
        return _kind == other._kind && base_url() == other.base_url();
    }
    bool operator!=(const Provider& other) const { return !(*this == other); }

  private:
    Kind _kind = Kind::OpenAI;
    QString _base_url;
};
