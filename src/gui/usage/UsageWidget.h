#pragma once
#include "gui/usage/Usage.h"
#include "gui/usage/UsageReport.h"

#include <QWidget>

class PeriodSelectionWidget;
class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class UsageChart;

// The usage report of the chosen period (both days whole): tokens and price
// of the recorded calls, how many have no known price, the spend per day (or
// month) by model, and a table by model and content type. Everything is
// counted by the database on a pool thread; each date change asks again and
// only the latest answer is shown ("Counting…" meanwhile). The period can be
// shown at today's prices beside the recorded ones, and its rows exported as CSV.
class UsageWidget : public QWidget {
    Q_OBJECT
  public:
    explicit UsageWidget(QWidget* parent = nullptr);

    // Counts the current period again, off the interface thread.
    void recount();
    bool is_counting() const { return _counting; }
    // The report on screen (the latest answer).
    const UsageReport& shown_report() const { return _report; }

    // The totals lines as shown.
    static QString tokens_text(long long tokens);
    static QString price_text(double price);
    // The line about calls without a price; empty when there are none.
    static QString unpriced_text(long long calls);
    // The line of the period at today's prices.
    static QString repriced_text(const UsageReport& report);
    // "0.1234$": a price with the given number of decimals, ties to even.
    static QString amount(double price, int decimals);

    PeriodSelectionWidget* period = nullptr;
    QGridLayout* main_layout = nullptr;

  Q_SIGNALS:
    // A report has been shown (the latest request's).
    void counted();
    // An export has ended: error is empty when the file was written.
    void exported(const QString& path, const QString& error);

  private:
    QWidget* make_totals();
    QWidget* make_controls();
    void make_table();
    void show_report(quint64 request, const UsageReport& report);
    void fill_table();
    void show_repriced();
    void export_csv();
    void show_export(const QString& path, const QString& error);

    UsageReport _report;
    quint64 _request = 0;
    bool _counting = false;
    QLabel* _title_label = nullptr;
    QLabel* _tokens_label = nullptr;
    QLabel* _price_label = nullptr;
    QLabel* _unpriced_label = nullptr;
    QLabel* _repriced_label = nullptr;
    QLabel* _status_label = nullptr;
    QCheckBox* _today_prices = nullptr;
    QPushButton* _export_button = nullptr;
    UsageChart* _chart = nullptr;
    QTableWidget* _table = nullptr;
};
