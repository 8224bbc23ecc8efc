#pragma once

#include "core/Provider.h"

#include <QObject>
#include <QWidgetList>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QWidget;

// The rows that say where AI requests go: the provider, and for a compatible
// server a preset (a common local server) and the server's address. The
// settings and the setup wizard both show them; each adds its own rows after.
class ProviderRows : public QObject {
    Q_OBJECT
  public:
    // The controls are owner's children; base_url_name is the address field's objectName.
    ProviderRows(QWidget* owner, const QString& base_url_name);

    // Adds the provider, preset and address rows to layout, in this order.
    void add_to(QFormLayout* layout);
    // The provider the rows name now.
    Provider provider() const;
    // Shows the preset and address rows, and server_rows, only for a compatible server.
    void show_rows(const QWidgetList& server_rows = {});
    // Chooses the preset of the address shown, or "Other address".
    void match_preset();

    QComboBox* provider_choice;
    QComboBox* preset_choice;
    QLineEdit* base_url;

  Q_SIGNALS:
    // The provider choice changed.
    void provider_chosen();
    // A preset was picked and its address written in the field.
    void preset_taken();

  private:
    void take_preset(int index);

    QLabel* _provider_label;
    QLabel* _preset_label;
    QLabel* _base_url_label;
};
