#pragma once
#include <QDateTime>
#include <QString>

// When and how one finished row is published.
struct PublishSlot {
    // UTC; invalid for "publish" (now) and "draft".
    QDateTime date;
    // The post status WordPress takes: "publish", "draft" or "future"; empty: not published.
    QString status;
    // Why the row does not follow the plan, in words fit to show; empty when it does.
    QString note;
};
