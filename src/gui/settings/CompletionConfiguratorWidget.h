#pragma once
#include "core/Json.h"
#include "gui/settings/SettingsEditor.h"

class QComboBox;
class QDial;
class QGridLayout;
class QLineEdit;

// The completion settings: model (shown only), maximum tokens, temperature and
// the two penalties. Every value starts from the completion client's defaults.
// A dial counts tenths; its read-only display shows the value it stands for.
class CompletionConfiguratorWidget : public SettingsEditor {
    Q_OBJECT
  public:
    static constexpr int MAX_TOKEN_LIMIT = 2048;

    // vertical has no effect: the controls are always in a grid.
    explicit CompletionConfiguratorWidget(bool vertical = false, QWidget* parent = nullptr);

    // A dial position as its display shows it: 7 -> "0.7", -15 -> "-1.5".
    static QString dial_text(int position);

    // The latest values; never stored.
    Json _params = Json::object();

    QGridLayout* grid;
    QComboBox* model;
    QLineEdit* max_tokens;
    QDial* temperature_dial;
    QDial* frequency_penalty_dial;
    QDial* presence_penalty_dial;

  private:
    QLineEdit* add_dial_row(int row, const QString& caption, const QString& member, const char* param,
                            int minimum, int maximum, double start, QDial** dial);
    void check_max_tokens(const QString& text);
};
