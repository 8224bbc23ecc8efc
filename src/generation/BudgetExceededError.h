#pragma once
#include <QString>
#include <stdexcept>

// A paid request that was not sent because it could pass a spending cap.
// Carries what the user needs to decide: which cap (a settings key), its
// amount, what was spent in its period and what the request could cost.
class BudgetExceededError : public std::runtime_error {
  public:
    BudgetExceededError(QString cap_key_, double cap_, double spent_, double need_);

    // "The monthly budget of $20.00 would be passed: $19.50 spent this month, and this request may cost up
    // to $0.75. Nothing was sent."
    QString user_text() const;
    static QString text_for(const QString& cap_key, double cap, double spent, double need);

    QString cap_key;
    double cap;
    double spent;
    double need;
};
