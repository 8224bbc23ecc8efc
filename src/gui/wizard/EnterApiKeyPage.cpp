#include "gui/wizard/EnterApiKeyPage.h"

#include "gui/common/ContentMessageBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>

namespace {
const QString OTHER_ADDRESS = QStringLiteral("Other address");

bool is_web_address(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
} // namespace

EnterApiKeyPage::EnterApiKeyPage(QWidget* parent)
    : QWizardPage(parent), provider_choice(new QComboBox(this)), preset_choice(new QComboBox(this)),
      base_url_edit(new QLineEdit(this)), model_edit(new QLineEdit(this)), api_key_edit(new QLineEdit(this)),
      _preset_label(new QLabel(QStringLiteral("Server:"), this)),
      _base_url_label(new QLabel(QStringLiteral("Address:"), this)),
      _model_label(new QLabel(QStringLiteral("Model:"), this)) {
    setObjectName(QStringLiteral("wizard"));
    setTitle(QStringLiteral("Configuration"));
    setSubTitle(
        QStringLiteral("Quillory is a powerful tool designed to assist you in creating and publishing "
                       "content directly to your preferred blog platform"));
    provider_choice->setObjectName(QStringLiteral("provider_choice"));
    provider_choice->addItems({QLatin1String(Provider::OPENAI), QLatin1String(Provider::COMPATIBLE)});
    provider_choice->setAccessibleName(QStringLiteral("Provider"));
    preset_choice->setObjectName(QStringLiteral("preset_choice"));
    for (const Provider::Preset& preset : Provider::presets())
        preset_choice->addItem(preset.name, preset.base_url);
    preset_choice->addItem(OTHER_ADDRESS);
    preset_choice->setAccessibleName(QStringLiteral("Server preset"));
    base_url_edit->setObjectName(QStringLiteral("base_url_edit"));
    base_url_edit->setAccessibleName(QStringLiteral("Server address"));
    base_url_edit->setPlaceholderText(QStringLiteral("http://localhost:11434/v1"));
    model_edit->setObjectName(QStringLiteral("model_edit"));
    model_edit->setAccessibleName(QStringLiteral("Model"));
    model_edit->setPlaceholderText(QStringLiteral("Optional: the server's first model when empty"));
    api_key_edit->setObjectName(QStringLiteral("api_key_edit"));
    api_key_edit->setEchoMode(QLineEdit::Password);
    api_key_edit->setAccessibleName(QStringLiteral("Open API Key"));

    auto* provider_label = new QLabel(QStringLiteral("Provider:"), this);
    provider_label->setBuddy(provider_choice);
    _preset_label->setBuddy(preset_choice);
    _base_url_label->setBuddy(base_url_edit);
    _model_label->setBuddy(model_edit);
    auto* key_label = new QLabel(QStringLiteral("Open API Key:"), this);
    key_label->setBuddy(api_key_edit);
    auto* layout = new QFormLayout(this);
    layout->addRow(provider_label, provider_choice);
    layout->addRow(_preset_label, preset_choice);
    layout->addRow(_base_url_label, base_url_edit);
    layout->addRow(_model_label, model_edit);
    layout->addRow(key_label, api_key_edit);

    registerField(QStringLiteral("api_key_edit"), api_key_edit);
    registerField(QStringLiteral("provider"), provider_choice, "currentText");
    registerField(QStringLiteral("base_url"), base_url_edit);
    registerField(QStringLiteral("model"), model_edit);
    connect(provider_choice, &QComboBox::currentIndexChanged, this, &EnterApiKeyPage::show_provider_rows);
    connect(preset_choice, &QComboBox::activated, this, &EnterApiKeyPage::take_preset);
    for (QLineEdit* edit : {api_key_edit, base_url_edit})
        connect(edit, &QLineEdit::textChanged, this, &EnterApiKeyPage::completeChanged);
    take_preset(0);
    show_provider_rows();
}

Provider EnterApiKeyPage::provider() const {
    if (provider_choice->currentText() == QLatin1String(Provider::COMPATIBLE))
        return Provider::compatible(base_url_edit->text());
    return {};
}

void EnterApiKeyPage::show_provider_rows() {
    const bool server = !provider().is_hosted();
    for (QWidget* row : std::initializer_list<QWidget*>{_preset_label, preset_choice, _base_url_label,
                                                        base_url_edit, _model_label, model_edit})
        row->setVisible(server);
    api_key_edit->setPlaceholderText(
        server ? QStringLiteral("Optional: leave empty if the server needs no key") : QString());
    Q_EMIT completeChanged();
}

void EnterApiKeyPage::take_preset(int index) {
    const QString url = preset_choice->itemData(index).toString();
    if (!url.isEmpty())
        base_url_edit->setText(url);
}

// Next waits for what the provider needs: a key for the OpenAI service, an address for a server.
bool EnterApiKeyPage::isComplete() const {
    if (provider().is_hosted())
        return !api_key_edit->text().isEmpty();
    return !base_url_edit->text().trimmed().isEmpty();
}

bool EnterApiKeyPage::validatePage() {
    if (provider().is_hosted()) {
        if (!api_key_edit->text().trimmed().isEmpty())
            return true;
        refuse(QStringLiteral("Please enter your Open API key"));
        return false;
    }
    if (is_web_address(base_url_edit->text()))
        return true;
    refuse(QStringLiteral("The server address must begin with http:// or https://, such as "
                          "http://localhost:11434/v1. Please correct it."));
    return false;
}

void EnterApiKeyPage::refuse(const QString& text) {
    auto* box = new ContentMessageBox(this, QStringLiteral("Error"), text, QMessageBox::Critical);
    box->setStandardButtons(QMessageBox::Ok);
    ContentMessageBox::open_box(box);
}
