#pragma once
#include <QDateTime>

// The totals of the usage report for one period, both ends included.
struct Usage {
    QDateTime start;
    QDateTime end;
    long long tokens = 0;
    double price = 0.0;
};
