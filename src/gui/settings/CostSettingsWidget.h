#pragma once
#include "gui/settings/SettingsEditor.h"

class QLineEdit;

// The costs of the AI service, in US dollars: the amount below which a run
// starts without showing its quote, and the monthly and daily budgets that
// stop a paid request which could pass them (empty: no budget).
class CostSettingsWidget : public SettingsEditor {
    Q_OBJECT
  public:
    explicit CostSettingsWidget(QWidget* parent = nullptr);

    QLineEdit* quote_below;
    QLineEdit* monthly_budget;
    QLineEdit* daily_budget;

  private:
    QLineEdit* add_amount(int row, const QString& caption, const char* key, const QString& hint);
};
