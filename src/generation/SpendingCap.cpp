#include "generation/SpendingCap.h"

#include "core/Logger.h"
#include "core/Settings.h"
#include "generation/BudgetExceededError.h"
#include "storage/OrloDB.h"

#include <cmath>
#include <cstring>

void SpendingCap::enforce(double worst, const QDateTime& now) {
    enforce(Settings::load(), worst, now);
}

void SpendingCap::enforce(const Settings& settings, double worst, const QDateTime& now) {
    for (const char* key : {Settings::DAILY_BUDGET, Settings::MONTHLY_BUDGET}) {
        const std::optional<double> cap = settings.budget(key);
        if (!cap)
            continue;
        const double so_far = spent(key, now);
        if (so_far + worst > *cap)
            throw BudgetExceededError(QLatin1String(key), *cap, so_far, worst);
    }
}

double SpendingCap::spent(const char* cap_key, const QDateTime& now) {
    const std::optional<double> sum = OrloDB::of_this_thread().spend_between(
        period_start(cap_key, now), QDateTime(now.date(), QTime(23, 59, 59)));
    if (!sum) {
        OrloDB::forget_this_thread();
        logger().warning(
            QStringLiteral("the spend so far could not be read from the ledger: the cap is checked "
                           "as if nothing were spent"));
    }
    return sum.value_or(0.0);
}

QDateTime SpendingCap::period_start(const char* cap_key, const QDateTime& now) {
    const QDate today = now.date();
    const QDate first =
        std::strcmp(cap_key, Settings::DAILY_BUDGET) == 0 ? today : QDate(today.year(), today.month(), 1);
    return first.startOfDay();
}

QString SpendingCap::dollars(double amount) {
    const bool tiny = amount != 0.0 && std::fabs(amount) < 0.01;
    return QStringLiteral("$") + QString::number(amount, 'f', tiny ? 4 : 2);
}
