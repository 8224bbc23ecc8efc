#pragma once
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimeZone>

// The publish date of a bulk row as people type it in a cell: an ISO 8601
// date or date-time, or "yyyy-MM-dd HH:mm". A date or time without an offset
// is the site's; a date alone takes the default time of day.
class BulkDateText {
  public:
    // The moment in UTC; invalid when the text is not such a date. An empty
    // text is no date, not an error: check for it first.
    static QDateTime parse(const QString& text, const QTimeZone& zone, QTime default_time = QTime(9, 0));
    // The moment as written in the cells, in the given zone: "yyyy-MM-dd HH:mm".
    static QString format(const QDateTime& utc, const QTimeZone& zone);
    // Why the text is refused, for a sentence that goes on with it.
    static QString not_understood(const QString& text);
};
