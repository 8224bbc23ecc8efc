#pragma once
#include <QDate>
#include <QString>

// The recorded price of one model's calls on one day.
struct DaySpend {
    QDate day;
    QString model; // empty when the calls were recorded without one
    double price = 0.0;
};
