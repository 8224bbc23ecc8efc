#include "core/Provider.h"

#include "core/LoopbackHost.h"
#include "core/Settings.h"
#include "core/Utils.h"

#include <QUrl>

const std::vector<Provider::Preset>& Provider::presets() {
    static const std::vector<Preset> known = {
        {QStringLiteral("Ollama"), QStringLiteral("http://localhost:11434/v1")},
        {QStringLiteral("LM Studio"), QStringLiteral("http://localhost:1234/v1")},
        {QStringLiteral("llama.cpp server"), QStringLiteral("http://127.0.0.1:8080/v1")},
        {QStringLiteral("vLLM"), QStringLiteral("http://localhost:8000/v1")},
    };
    return known;
}

Provider Provider::compatible(const QString& base_url) {
    Provider provider;
    provider._kind = Kind::Compatible;
    QString url = base_url.trimmed();
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    provider._base_url = url;
    return provider;
}

Provider Provider::of(const Settings& settings) {
    if (settings.text(Settings::PROVIDER).trimmed() != QLatin1String(COMPATIBLE))
        return {};
    return compatible(settings.text(Settings::BASE_URL));
}

Provider Provider::current() {
    // The file as it stands: no migration, no credential store (made per generation step).
    return of(Settings(read_json_path(Settings::file_path())));
}

QString Provider::name() const {
    return QLatin1String(is_hosted() ? OPENAI : COMPATIBLE);
}

QString Provider::base_url() const {
    return is_hosted() ? QString::fromLatin1(OPENAI_BASE_URL) : _base_url;
}

QString Provider::key_name() const {
    if (is_hosted())
        return QLatin1String(Settings::OPENAI_KEY);
    return QStringLiteral("serverkey ") + _base_url;
}

bool Provider::is_loopback_host(const QString& host) {
    return LoopbackHost::is_loopback(host);
}

bool Provider::may_send_key_to(const QString& url) {
    const QUrl parsed(url.trimmed());
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && is_loopback_host(parsed.host());
}

QString Provider::key_refusal(const QString& url) {
    return QStringLiteral(
               "The key was not sent to %1: over plain http a key would travel unprotected, and it "
               "is only sent that way to this computer. Use the server's https address in "
               "Settings › Provider, or leave the key empty if the server needs none.")
        .arg(url);
}

QString Provider::default_model(const QStringList& listed, const QString& typed) const {
    if (is_hosted())
        return QLatin1String(OPENAI_DEFAULT_MODEL);
    if (!typed.trimmed().isEmpty())
        return typed.trimmed();
    return listed.isEmpty() ? QString() : listed.first();
}

void Provider::write_to(Settings& settings) const {
    settings.set(Settings::PROVIDER, name());
    settings.set(Settings::BASE_URL, is_hosted() ? QString() : _base_url);
}
