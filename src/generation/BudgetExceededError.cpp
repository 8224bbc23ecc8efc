#include "generation/BudgetExceededError.h"

#include "core/Settings.h"
#include "generation/SpendingCap.h"

BudgetExceededError::BudgetExceededError(QString cap_key_, double cap_, double spent_, double need_)
    // what() holds the user's words too: callers that only know std::exception show it.
    : std::runtime_error(text_for(cap_key_, cap_, spent_, need_).toStdString()), cap_key(std::move(cap_key_)),
      cap(cap_), spent(spent_), need(need_) {}

QString BudgetExceededError::user_text() const {
    return text_for(cap_key, cap, spent, need);
}

QString BudgetExceededError::text_for(const QString& cap_key, double cap, double spent, double need) {
    const bool daily = cap_key == QLatin1String(Settings::DAILY_BUDGET);
    return QStringLiteral(
               "The %1 budget of %2 would be passed: %3 spent %4, and this request may cost up to %5. "
               "Nothing was sent.")
        .arg(daily ? QStringLiteral("daily") : QStringLiteral("monthly"), SpendingCap::dollars(cap),
             SpendingCap::dollars(spent), daily ? QStringLiteral("today") : QStringLiteral("this month"),
             SpendingCap::dollars(need));
}
