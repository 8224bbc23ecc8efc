#include "gui/settings/ProviderSettingsWidget.h"

#include "core/SecretStore.h"
#include "core/SecretStoreSignals.h"
#include "core/Settings.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace {
const QString OTHER_ADDRESS = QStringLiteral("Other address");
}

ProviderSettingsWidget::ProviderSettingsWidget(QWidget* parent)
    : SettingsEditor(parent), provider_choice(new QComboBox(this)), preset_choice(new QComboBox(this)),
      base_url(new QLineEdit(this)), api_key(new QLineEdit(this)),
      _preset_label(new QLabel(QStringLiteral("Server:"), this)),
      _base_url_label(new QLabel(QStringLiteral("Address:"), this)) {
    setObjectName(QStringLiteral("provider_settings"));
    const Settings stored = Settings::load();
    const Provider current = Provider::of(stored);
    store_member(QStringLiteral("_provider"), provider_choice);
    provider_choice->addItems({QLatin1String(Provider::OPENAI), QLatin1String(Provider::COMPATIBLE)});
    provider_choice->setCurrentText(current.name());
    provider_choice->setAccessibleName(QStringLiteral("Provider"));
    preset_choice->setObjectName(QStringLiteral("preset_choice"));
    for (const Provider::Preset& preset : Provider::presets())
        preset_choice->addItem(preset.name, preset.base_url);
    preset_choice->addItem(OTHER_ADDRESS);
    preset_choice->setAccessibleName(QStringLiteral("Server preset"));
    store_member(QStringLiteral("_base url"), base_url);
    // The address of a server chosen earlier stays while the OpenAI service is chosen.
    base_url->setText(stored.text(Settings::BASE_URL));
    base_url->setPlaceholderText(QStringLiteral("http://localhost:11434/v1"));
    base_url->setAccessibleName(QStringLiteral("Server address"));
    const int preset = preset_choice->findData(base_url->text());
    preset_choice->setCurrentIndex(preset >= 0 ? preset : preset_choice->count() - 1);
    store_member(QStringLiteral("_openaikey"), api_key);
    api_key->setEchoMode(QLineEdit::Password);
    api_key->setAccessibleName(QStringLiteral("API key"));

    auto* provider_label = new QLabel(QStringLiteral("Provider:"), this);
    provider_label->setBuddy(provider_choice);
    _preset_label->setBuddy(preset_choice);
    _base_url_label->setBuddy(base_url);
    auto* key_label = new QLabel(QStringLiteral("API key:"), this);
    key_label->setBuddy(api_key);
    auto* layout = new QFormLayout(this);
    layout->addRow(provider_label, provider_choice);
    layout->addRow(_preset_label, preset_choice);
    layout->addRow(_base_url_label, base_url);
    layout->addRow(key_label, api_key);

    connect(provider_choice, &QComboBox::currentIndexChanged, this, [this] {
        show_provider_rows();
        show_key();
    });
    connect(preset_choice, &QComboBox::activated, this, &ProviderSettingsWidget::take_preset);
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
    if (provider_choice->currentText() == QLatin1String(Provider::COMPATIBLE))
        return Provider::compatible(base_url->text());
    return {};
}

void ProviderSettingsWidget::show_provider_rows() {
    const bool server = !provider().is_hosted();
    for (QWidget* row :
         std::initializer_list<QWidget*>{_preset_label, preset_choice, _base_url_label, base_url})
        row->setVisible(server);
    api_key->setPlaceholderText(server ? QStringLiteral("Optional: leave empty if the server needs no key")
                                       : QStringLiteral("The key of your OpenAI account"));
}

void ProviderSettingsWidget::take_preset(int index) {
    const QString url = preset_choice->itemData(index).toString();
    if (url.isEmpty())
        return;
    base_url->setText(url);
    show_key();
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
