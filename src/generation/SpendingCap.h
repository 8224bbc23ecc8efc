#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

class Settings;

// The spending caps of the settings, checked against the ledger before a paid
// request is sent. The month and the day are those of the local calendar.
// Reads the ledger: call it off the interface thread.
class SpendingCap {
  public:
    // Raises BudgetExceededError when the spend of the month (or of the day)
    // plus worst would pass its cap; nothing when there is no cap or room enough.
    // A ledger that cannot be read counts as nothing spent (logged): the cap
    // must not stop all work because of a locked file.
    static void enforce(double worst, const QDateTime& now = QDateTime::currentDateTime());
    static void enforce(const Settings& settings, double worst, const QDateTime& now);

    // The spend of the period of that cap key that holds now.
    static double spent(const char* cap_key, const QDateTime& now = QDateTime::currentDateTime());
    static QDateTime period_start(const char* cap_key, const QDateTime& now);

    // "$20.00"; amounts below a cent keep four decimals.
    static QString dollars(double amount);
};
