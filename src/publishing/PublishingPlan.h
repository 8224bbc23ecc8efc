#pragma once
#include "core/Json.h"
#include "publishing/PublishSlot.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>
#include <vector>

// How the finished rows of a bulk run are published: each at once, as
// drafts, spread over the coming days from a start date, each at its row's
// own date, or not at all (kept on this computer). The plan only computes dates; whether a date is already
// past when the post is sent is the publisher's question.
class PublishingPlan {
  public:
    enum class Mode { Now, Draft, Spread, RowDates, Keep };

    PublishingPlan() = default;
    static PublishingPlan now();
    static PublishingPlan draft();
    // From start_date at time_of_day in the site's zone, a publishing day
    // every interval_days, at most per_day posts on it, an hour apart (less
    // when the day would end first).
    static PublishingPlan spread(const QDate& start_date, QTime time_of_day, int interval_days, int per_day,
                                 const QTimeZone& site_zone);
    static PublishingPlan row_dates();
    // Nothing is sent to the site: every slot has an empty status.
    static PublishingPlan keep();

    Mode mode() const { return _mode; }
    QDate start_date() const { return _start_date; }
    QTime time_of_day() const { return _time_of_day; }
    int interval_days() const { return _interval_days; }
    int per_day() const { return _per_day; }
    const QTimeZone& site_zone() const { return _site_zone; }

    // One slot per row, in order. row_dates holds each row's own date (UTC,
    // invalid when it has none); only the RowDates mode reads it. A spread
    // whose first slot is not after now starts on the first day whose slot is.
    std::vector<PublishSlot> dates_for(const std::vector<QDateTime>& row_dates, const QDateTime& now) const;

    // The site's zone from the WordPress REST index: its "timezone_string"
    // (an IANA name, empty when the site is set to a plain offset) or else its
    // "gmt_offset" in hours (5.5, -4).
    static QTimeZone site_time_zone(const QString& timezone_string, double gmt_offset_hours);

    Json to_json() const;
    // A plan stored by to_json(); what cannot be read gives the draft plan.
    static PublishingPlan from_json(const Json& stored);

    static constexpr int MINUTES_APART = 60;

  private:
    std::vector<PublishSlot> spread_slots(size_t count, const QDateTime& now) const;
    QDateTime slot(const QDate& day, int index_in_day) const;

    Mode _mode = Mode::Draft;
    QDate _start_date;
    QTime _time_of_day = QTime(9, 0);
    int _interval_days = 1;
    int _per_day = 1;
    QTimeZone _site_zone = QTimeZone::utc();
};
