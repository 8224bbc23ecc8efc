#pragma once
#include <QWizardPage>

class QLineEdit;

// First wizard page: asks for the OpenAI key in a masked, mandatory field.
class EnterApiKeyPage : public QWizardPage {
    Q_OBJECT
  public:
    explicit EnterApiKeyPage(QWidget* parent = nullptr);

    // Refuses a key made only of white space, which the mandatory field lets through.
    bool validatePage() override;

    QLineEdit* api_key_edit;
};
