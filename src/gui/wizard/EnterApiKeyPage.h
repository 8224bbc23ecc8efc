#pragma once
#include "core/Provider.h"

#include <QWizardPage>

class ProviderRows;
class QComboBox;
class QLabel;
class QLineEdit;

// First wizard page: asks where the AI requests go (the OpenAI service by
// default, or a compatible server at an address, with a preset for common
// local servers and an optional model) and for the key, in a masked field.
// The OpenAI service needs a key; a compatible server needs its address.
class EnterApiKeyPage : public QWizardPage {
    Q_OBJECT
  public:
    explicit EnterApiKeyPage(QWidget* parent = nullptr);

    bool isComplete() const override;
    // Refuses a key made only of white space for the OpenAI service, and an
    // address that is not http or https for a server.
    bool validatePage() override;

    // The provider chosen on the page.
    Provider provider() const;

    QComboBox* provider_choice = nullptr;
    QComboBox* preset_choice = nullptr;
    QLineEdit* base_url_edit = nullptr;
    QLineEdit* model_edit;
    QLineEdit* api_key_edit;

  private:
    void show_provider_rows();
    void refuse(const QString& text);

    ProviderRows* _rows;
    QLabel* _model_label;
};
