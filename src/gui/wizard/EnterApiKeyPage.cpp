#include "gui/wizard/EnterApiKeyPage.h"

#include "gui/common/ContentMessageBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

EnterApiKeyPage::EnterApiKeyPage(QWidget* parent) : QWizardPage(parent), api_key_edit(new QLineEdit(this)) {
    setObjectName(QStringLiteral("wizard"));
    setTitle(QStringLiteral("Configuration"));
    setSubTitle(
        QStringLiteral("Quillory is a powerful tool designed to assist you in creating and publishing "
                       "content directly to your preferred blog platform"));
    auto* label = new QLabel(QStringLiteral("Open API Key:"), this);
    label->setBuddy(api_key_edit);
    api_key_edit->setObjectName(QStringLiteral("api_key_edit"));
    api_key_edit->setEchoMode(QLineEdit::Password);
    api_key_edit->setAccessibleName(QStringLiteral("Open API Key"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(api_key_edit);
    // The trailing star makes the field mandatory: Next waits for some text.
    registerField(QStringLiteral("api_key_edit*"), api_key_edit);
}

bool EnterApiKeyPage::validatePage() {
    if (!api_key_edit->text().trimmed().isEmpty())
        return true;
    auto* box =
        new ContentMessageBox(this, QStringLiteral("Error"), QStringLiteral("Please enter your Open API key"),
                              QMessageBox::Critical);
    box->setStandardButtons(QMessageBox::Ok);
    ContentMessageBox::open_box(box);
    return false;
}
