#pragma once
#include "core/Provider.h"
#include "gui/settings/SettingsEditor.h"

class ProviderRows;
class QComboBox;
class QLineEdit;

// The provider settings: the OpenAI service, or a compatible server at an
// address (a preset for a common local server fills it in), and the key of
// that provider. Stored: "provider", "base url" and the key ("openaikey", which
// the settings writer sends to the entry of the provider saved). The key shown
// is the chosen provider's, as far as the credential store has told it.
class ProviderSettingsWidget : public SettingsEditor {
    Q_OBJECT
  public:
    explicit ProviderSettingsWidget(QWidget* parent = nullptr);

    // The provider the controls name now.
    Provider provider() const;

    QComboBox* provider_choice = nullptr;
    QComboBox* preset_choice = nullptr;
    QLineEdit* base_url = nullptr;
    QLineEdit* api_key;

  Q_SIGNALS:
    // The provider chosen changed (or its address was edited), with the key shown for it.
    void provider_changed(const Provider& provider, const QString& key);

  private:
    void show_provider_rows();
    // Shows the key stored for the chosen provider, asking the store when it has not said yet.
    void show_key();
    void key_answered(const QString& name, const QString& key);
    void announce();

    ProviderRows* _rows;
    // The provider whose key the field shows.
    Provider _shown;
};
