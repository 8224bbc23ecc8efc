/*
 * Holds the monthly-budget warning text: the single instance is made on first use and parented to
 * the application, refresh reads the settings and ledger on a pool thread, and the text comes back
 * through a queued call to set_text, which stores it and emits changed.
 */
#include "gui/window/BudgetNotice.h"

#include "core/Settings.h"
#include "generation/SpendingCap.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <cmath>

BudgetNotice& BudgetNotice::instance() {
    static BudgetNotice* notice = [] {
        auto* made = new BudgetNotice();
        // Lives as long as the application, on its thread.
        made->setParent(QCoreApplication::instance());
        made->refresh();
        return made;
    }();
    return *notice;
}

void BudgetNotice::refresh() {
    QThreadPool::globalInstance()->start([this] {
        const std::optional<double> cap = Settings::load().budget(Settings::MONTHLY_BUDGET);
        const QString text = cap ? notice_for(SpendingCap::spent(Settings::MONTHLY_BUDGET), cap) : QString();
        QMetaObject::invokeMethod(
            this, [this, text] { set_text(text); }, Qt::QueuedConnection);
    });
}

void BudgetNotice::set_text(const QString& text) {
    _text = text;
    Q_EMIT changed(text);
}

QString BudgetNotice::notice_for(double spent, std::optional<double> cap) {
    if (!cap || *cap <= 0.0 || spent < WARN_AT * *cap)
        return {};
    // Example: 16.40 spent against a cap of 20 passes 0.8 × 20 = 16 and gives 82; 15.99 spent
    // returns empty above, as does a cap of zero or less.
    const long percent = std::lround(100.0 * spent / *cap);
    return QStringLiteral("Budget: %1 % of %2 used this month").arg(percent).arg(SpendingCap::dollars(*cap));
}
