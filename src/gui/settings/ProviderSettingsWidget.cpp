#include "gui/settings/ProviderSettingsWidget.h"

#include "core/SecretStore.h"
#include "core/SecretStoreSignals.h"
#include "core/Settings.h"
#include "gui/common/ProviderRows.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

ProviderSettingsWidget::ProviderSettingsWidget(QWidget* parent)
    : SettingsEditor(parent), api_key(new QLineEdit(this)), _rows(new ProviderRows(this, QString())) {
    setObjectName(QStringLiteral("provider_settings"));
    provider_choice = _rows->provider_choice;
    preset_choice = _rows->preset_choice;
    base_url = _rows->base_url;
    const Settings stored = Settings::load();
    store_member(QStringLiteral("_provider"), provider_choice);
    provider_choice->setCurrentText(Provider::of(stored).name());
    store_member(QStringLiteral("_base url"), base_url);
    // The address of a server chosen earlier stays while the OpenAI service is chosen.
    base_url->setText(stored.text(Settings::BASE_URL));
    _rows->match_preset();
    store_member(QStringLiteral("_openaikey"), api_key);
    api_key->setEchoMode(QLineEdit::Password);
    api_key->setAccessibleName(QStringLiteral("API key"));

    auto* key_label = new QLabel(QStringLiteral("API key:"), this);
    key_label->setBuddy(api_key);
    auto* layout = new QFormLayout(this);
    _rows->add_to(layout);
    layout->addRow(key_label, api_key);

    connect(_rows, &ProviderRows::provider_chosen, this, [this] {
        show_provider_rows();
        show_key();
    });
    connect(_rows, &ProviderRows::preset_taken, this, &ProviderSettingsWidget::show_key);
    connect(base_url, &QLineEdit::editingFinished, this, &ProviderSettingsWidget::show_key);
    connect(SecretStore::instance().signals(), &SecretStoreSignals::answered, this,
            [this](const QString& name, const SecretLookup& answer) {
                if (answer.is_found())
                    key_answered(name, QString::fromStdString(answer.value));
            });
    show_provider_rows();
    show_key();
}

Provider ProviderSettingsWidget::provider() const {
    return _rows->provider();
}

void ProviderSettingsWidget::show_provider_rows() {
    _rows->show_rows();
    const bool server = !provider().is_hosted();
    api_key->setPlaceholderText(server ? QStringLiteral("Optional: leave empty if the server needs no key")
                                       : QStringLiteral("The key of your OpenAI account"));
}

void ProviderSettingsWidget::show_key() {
    const Provider chosen = provider();
    if (chosen == _shown && !api_key->text().isEmpty())
        return; // a key typed for this provider stays
    _shown = chosen;
    const SecretLookup known = SecretStore::instance().known(chosen.key_name());
    api_key->setText(known.is_found() ? QString::fromStdString(known.value) : QString());
    if (known.is_unknown())
        SecretStore::instance().request(chosen.key_name());
    announce();
}

void ProviderSettingsWidget::key_answered(const QString& name, const QString& key) {
    // Late: only into an empty field of the provider it belongs to.
    if (name != _shown.key_name() || !api_key->text().isEmpty())
        return;
    api_key->setText(key);
    announce();
}

void ProviderSettingsWidget::announce() {
    Q_EMIT provider_changed(_shown, api_key->text());
}
