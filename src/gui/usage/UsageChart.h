#pragma once
#include "storage/DaySpend.h"

#include <QChartView>
#include <QDate>
#include <vector>

// The spend of a period as stacked bars, one colour per model: a bar per day,
// or per month when the period is longer than about three months.
class UsageChart : public QChartView {
    Q_OBJECT
  public:
    explicit UsageChart(QWidget* parent = nullptr);

    // Days longer than this are drawn by month.
    static constexpr qint64 MOST_DAYS = 92;

    // Draws the spend of [first, last] (days without calls are empty bars).
    void show_spend(const QDate& first, const QDate& last, const std::vector<DaySpend>& days);

    // The bar labels of the period, and whether they are months.
    static QStringList categories(const QDate& first, const QDate& last, bool* by_month = nullptr);
    // The name a model's bars carry ("Not recorded" for calls without one).
    static QString model_name(const QString& model);
};
