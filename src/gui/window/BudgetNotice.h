#pragma once
#include <QObject>
#include <QString>
#include <optional>

// The status bar's warning that the month's spend nears the monthly budget
// ("Budget: 82 % of $20.00 used this month"), read from the ledger on a pool
// thread after each recorded call and kept here, so that a status strip built
// at every keystroke never reads the ledger itself.
class BudgetNotice : public QObject {
    Q_OBJECT
  public:
    // The share of the cap from which the warning shows.
    static constexpr double WARN_AT = 0.8;

    // The one notice of the application; the first use reads the ledger.
    static BudgetNotice& instance();

    // Empty when there is nothing to warn about.
    const QString& text() const { return _text; }
    // Reads the settings and the ledger again, off this thread; changed() follows.
    void refresh();

    // The warning for that spend against that cap; empty below WARN_AT or without a cap.
    static QString notice_for(double spent, std::optional<double> cap);

  Q_SIGNALS:
    void changed(const QString& text);

  private:
    BudgetNotice() = default;
    void set_text(const QString& text);

    QString _text;
};
