#include "gui/wizard/FinishPage.h"

#include "core/Json.h"
#include "core/Provider.h"
#include "core/Settings.h"

#include <QLabel>
#include <QVBoxLayout>

FinishPage::FinishPage(QWidget* parent) : QWizardPage(parent) {
    setTitle(QStringLiteral("Finish"));
    setSubTitle(QStringLiteral("Open API key set successfully!"));
    auto* label = new QLabel(QStringLiteral("Now hit the finish button to launch the app, enjoy"), this);
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    setFinalPage(true);
}

void FinishPage::initializePage() {
    // The settings writer sends the key to the credential store, never into the file.
    Json settings = Json::object();
    settings[Settings::OPENAI_KEY] = to_std(field(QStringLiteral("api_key_edit")).toString().trimmed());
    // The provider chosen, written also for the OpenAI service: a file without one
    // keeps what it named. A server is written with the model it was tried with.
    Settings chosen(settings);
    if (field(QStringLiteral("provider")).toString() == QLatin1String(Provider::COMPATIBLE)) {
        Provider::compatible(field(QStringLiteral("base_url")).toString()).write_to(chosen);
        chosen.set(Settings::MODEL, field(QStringLiteral("tried_model")).toString());
    } else {
        Provider().write_to(chosen);
    }
    settings = chosen.data();
    const WriteResult written = Settings::save(settings);
    if (!written.ok()) // never claim success for a key that was not kept
        setSubTitle(QStringLiteral("The settings could not be saved: %1").arg(written.error));
}
