#include "gui/usage/UsageChart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <algorithm>
#include <map>

namespace {
QString category_of(const QDate& day, bool by_month) {
    return day.toString(by_month ? QStringLiteral("yyyy-MM") : QStringLiteral("MM-dd"));
}
} // namespace

UsageChart::UsageChart(QWidget* parent) : QChartView(parent) {
    setObjectName(QStringLiteral("spend_chart"));
    setAccessibleName(QStringLiteral("Spend by day and model"));
    setRenderHint(QPainter::Antialiasing);
    setMinimumHeight(320);
    // The first count draws the bars; until then the view's own empty chart says what will be there.
    chart()->setTitle(QStringLiteral("Spend per day by model (US dollars)"));
}

QStringList UsageChart::categories(const QDate& first, const QDate& last, bool* by_month) {
    const bool months = first.daysTo(last) >= MOST_DAYS;
    if (by_month)
        *by_month = months;
    QStringList labels;
    if (!first.isValid() || !last.isValid() || first > last)
        return labels;
    for (QDate day = months ? QDate(first.year(), first.month(), 1) : first; day <= last;
         day = months ? day.addMonths(1) : day.addDays(1))
        labels.append(category_of(day, months));
    return labels;
}

QString UsageChart::model_name(const QString& model) {
    return model.isEmpty() ? QStringLiteral("Not recorded") : model;
}

void UsageChart::show_spend(const QDate& first, const QDate& last, const std::vector<DaySpend>& days) {
    // The bars start at the first day with calls: a period that opens long
    // before them would draw mostly empty months. The days come in order.
    QDate from = first;
    if (!days.empty() && days.front().day > from)
        from = days.front().day;
    bool by_month = false;
    const QStringList labels = categories(from, last, &by_month);
    // The models with the largest spend come first, at the foot of the bars.
    std::map<QString, std::vector<double>> bars;
    std::map<QString, double> spent;
    for (const DaySpend& day : days) {
        const qsizetype at = labels.indexOf(category_of(day.day, by_month));
        if (at < 0)
            continue;
        std::vector<double>& values = bars[day.model];
        values.resize(labels.size(), 0.0);
        values[at] += day.price;
        spent[day.model] += day.price;
    }
    std::vector<QString> models;
    for (const auto& [model, values] : bars)
        models.push_back(model);
    std::stable_sort(models.begin(), models.end(),
                     [&](const QString& a, const QString& b) { return spent[a] > spent[b]; });

    auto* series = new QStackedBarSeries;
    double highest = 0.0;
    std::vector<double> heights(labels.size(), 0.0);
    for (const QString& model : models) {
        auto* set = new QBarSet(model_name(model));
        const std::vector<double>& values = bars[model];
        for (qsizetype i = 0; i < labels.size(); ++i) {
            set->append(values[i]);
            heights[i] += values[i];
            highest = std::max(highest, heights[i]);
        }
        series->append(set);
    }
    auto* chart = new QChart;
    // The application's dark theme: a white plate in a dark window dazzles.
    chart->setTheme(QChart::ChartThemeDark);
    chart->setTitle(by_month ? QStringLiteral("Spend per month by model (US dollars)")
                             : QStringLiteral("Spend per day by model (US dollars)"));
    chart->addSeries(series);
    auto* axis_x = new QBarCategoryAxis;
    axis_x->append(labels);
    if (labels.size() > 12)
        axis_x->setLabelsAngle(-90);
    auto* axis_y = new QValueAxis;
    axis_y->setRange(0.0, highest > 0.0 ? highest * 1.05 : 1.0);
    axis_y->applyNiceNumbers(); // ticks at round amounts
    axis_y->setLabelFormat(QStringLiteral("%.2f"));
    chart->addAxis(axis_x, Qt::AlignBottom);
    chart->addAxis(axis_y, Qt::AlignLeft);
    series->attachAxis(axis_x);
    series->attachAxis(axis_y);
    chart->legend()->setVisible(!models.empty());
    chart->legend()->setAlignment(Qt::AlignBottom);
    QChart* former = this->chart();
    setChart(chart);
    delete former;
}
