#pragma once
#include "core/Json.h"
#include "gui/settings/SettingsEditor.h"

class QGridLayout;

// The main settings: the OpenAI key (masked) and the readability switch, one
// row for each of the two that the settings hold, in their stored order.
class MainSettings : public SettingsEditor {
    Q_OBJECT
  public:
    explicit MainSettings(QWidget* parent = nullptr);

    // "text analyzer" -> "Text Analyzer"
    static QString title_case(const QString& key);

    QGridLayout* grid;

  private:
    void add_row(const QString& key, const Json& value);
};
