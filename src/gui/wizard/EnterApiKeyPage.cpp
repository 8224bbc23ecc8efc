#include "gui/wizard/EnterApiKeyPage.h"

#include "gui/common/ContentMessageBox.h"
#include "gui/common/ProviderRows.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>

namespace {
bool is_web_address(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
} // namespace

EnterApiKeyPage::EnterApiKeyPage(QWidget* parent)
    : QWizardPage(parent), model_edit(new QLineEdit(this)), api_key_edit(new QLineEdit(this)),
      _rows(new ProviderRows(this, QStringLiteral("base_url_edit"))),
      _model_label(new QLabel(QStringLiteral("Model:"), this)) {
    provider_choice = _rows->provider_choice;
    preset_choice = _rows->preset_choice;
    base_url_edit = _rows->base_url;
    setObjectName(QStringLiteral("wizard"));
    setTitle(QStringLiteral("Configuration"));
    setSubTitle(
        QStringLiteral("Quillory is a powerful tool designed to assist you in creating and publishing "
                       "content directly to your preferred blog platform"));
    model_edit->setObjectName(QStringLiteral("model_edit"));
    model_edit->setAccessibleName(QStringLiteral("Model"));
    model_edit->setPlaceholderText(QStringLiteral("Optional: the server's first model when empty"));
    api_key_edit->setObjectName(QStringLiteral("api_key_edit"));
    api_key_edit->setEchoMode(QLineEdit::Password);
    api_key_edit->setAccessibleName(QStringLiteral("Open API Key"));

    _model_label->setBuddy(model_edit);
    auto* key_label = new QLabel(QStringLiteral("Open API Key:"), this);
    key_label->setBuddy(api_key_edit);
    auto* layout = new QFormLayout(this);
    _rows->add_to(layout);
    layout->addRow(_model_label, model_edit);
    layout->addRow(key_label, api_key_edit);

    registerField(QStringLiteral("api_key_edit"), api_key_edit);
    registerField(QStringLiteral("provider"), provider_choice, "currentText");
    registerField(QStringLiteral("base_url"), base_url_edit);
    registerField(QStringLiteral("model"), model_edit);
    connect(_rows, &ProviderRows::provider_chosen, this, &EnterApiKeyPage::show_provider_rows);
    for (QLineEdit* edit : {api_key_edit, base_url_edit})
        connect(edit, &QLineEdit::textChanged, this, &EnterApiKeyPage::completeChanged);
    // The first preset's address is ready for a server, the most common choice after the service.
    base_url_edit->setText(preset_choice->itemData(0).toString());
    show_provider_rows();
}

Provider EnterApiKeyPage::provider() const {
    return _rows->provider();
}

void EnterApiKeyPage::show_provider_rows() {
    _rows->show_rows({_model_label, model_edit});
    const bool server = !provider().is_hosted();
    api_key_edit->setPlaceholderText(
        server ? QStringLiteral("Optional: leave empty if the server needs no key") : QString());
    Q_EMIT completeChanged();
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
