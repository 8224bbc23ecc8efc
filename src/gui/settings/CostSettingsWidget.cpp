#include "gui/settings/CostSettingsWidget.h"

#include "core/Settings.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

CostSettingsWidget::CostSettingsWidget(QWidget* parent) : SettingsEditor(parent) {
    setObjectName(QStringLiteral("cost_settings"));
    auto* grid = new QGridLayout(this);
    quote_below = add_amount(0, QStringLiteral("Show the quote from ($)"), Settings::QUOTE_BELOW,
                             QStringLiteral("A run that may cost less starts without its quote."));
    if (quote_below->text().isEmpty())
        quote_below->setText(QString::number(Settings::DEFAULT_QUOTE_BELOW, 'f', 2));
    monthly_budget = add_amount(1, QStringLiteral("Monthly budget ($)"), Settings::MONTHLY_BUDGET,
                                QStringLiteral("Empty: no monthly budget."));
    daily_budget = add_amount(2, QStringLiteral("Daily budget ($)"), Settings::DAILY_BUDGET,
                              QStringLiteral("Empty: no daily budget."));
    auto* note =
        new QLabel(QStringLiteral("A paid request that could pass a budget is not sent: you are asked "
                                  "first. Calls to a compatible server cost nothing."),
                   this);
    note->setWordWrap(true);
    grid->addWidget(note, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
}

QLineEdit* CostSettingsWidget::add_amount(int row, const QString& caption, const char* key,
                                          const QString& hint) {
    auto* grid = static_cast<QGridLayout*>(layout());
    auto* label = new QLabel(caption, this);
    // The member name gives the settings key: "_monthly budget" -> "monthly budget".
    auto* edit =
        store_member(QLatin1Char('_') + QLatin1String(key), new QLineEdit(Settings::load().text(key), this));
    // Dollars and cents, or nothing.
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^\\d{0,9}([.]\\d{0,4})?$")), edit));
    edit->setPlaceholderText(hint);
    edit->setToolTip(hint);
    edit->setAccessibleName(caption);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}
