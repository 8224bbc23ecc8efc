#include "publishing/PublishingPlan.h"

#include <algorithm>
#include <cmath>

namespace {
const char* const MODE_NAMES[] = {"now", "draft", "spread", "row dates", "keep"};
} // namespace

PublishingPlan PublishingPlan::now() {
    PublishingPlan plan;
    plan._mode = Mode::Now;
    return plan;
}

PublishingPlan PublishingPlan::draft() {
    return PublishingPlan();
}

PublishingPlan PublishingPlan::spread(const QDate& start_date, QTime time_of_day, int interval_days,
                                      int per_day, const QTimeZone& site_zone) {
    PublishingPlan plan;
    plan._mode = Mode::Spread;
    plan._start_date = start_date;
    plan._time_of_day = time_of_day.isValid() ? time_of_day : QTime(9, 0);
    plan._interval_days = std::max(1, interval_days);
    plan._per_day = std::max(1, per_day);
    plan._site_zone = site_zone.isValid() ? site_zone : QTimeZone::utc();
    return plan;
}

PublishingPlan PublishingPlan::row_dates() {
    PublishingPlan plan;
    plan._mode = Mode::RowDates;
    return plan;
}

PublishingPlan PublishingPlan::keep() {
    PublishingPlan plan;
    plan._mode = Mode::Keep;
    return plan;
}

QTimeZone PublishingPlan::site_time_zone(const QString& timezone_string, double gmt_offset_hours) {
    if (!timezone_string.isEmpty()) {
        const QTimeZone named(timezone_string.toUtf8());
        if (named.isValid())
            return named;
    }
    // WordPress also stores "UTC+5:30" as timezone_string; gmt_offset says the same.
    const int seconds = static_cast<int>(std::lround(gmt_offset_hours * 3600));
    return seconds == 0 ? QTimeZone::utc() : QTimeZone(seconds);
}

QDateTime PublishingPlan::slot(const QDate& day, int index_in_day) const {
    // The posts of one day stay on that day: closer together when it ends first.
    const int minutes_left = (_time_of_day.secsTo(QTime(23, 59)) / 60);
    const int apart = _per_day > 1 ? std::min(MINUTES_APART, minutes_left / (_per_day - 1)) : 0;
    const QDateTime local(day, _time_of_day.addSecs(index_in_day * apart * 60), _site_zone);
    return local.toUTC();
}

std::vector<PublishSlot> PublishingPlan::spread_slots(size_t count, const QDateTime& now) const {
    std::vector<PublishSlot> slots;
    QDate day = _start_date.isValid() ? _start_date : now.toTimeZone(_site_zone).date();
    // A first slot already gone: the run starts on the first day still ahead.
    while (slot(day, 0) <= now)
        day = day.addDays(1);
    int in_day = 0;
    while (slots.size() < count) {
        slots.push_back({slot(day, in_day), QStringLiteral("future"), {}});
        if (++in_day == _per_day) {
            in_day = 0;
            day = day.addDays(_interval_days);
        }
    }
    return slots;
}

std::vector<PublishSlot> PublishingPlan::dates_for(const std::vector<QDateTime>& row_dates,
                                                   const QDateTime& now) const {
    switch (_mode) {
    case Mode::Now:
        return std::vector<PublishSlot>(row_dates.size(), PublishSlot{{}, QStringLiteral("publish"), {}});
    case Mode::Draft:
        return std::vector<PublishSlot>(row_dates.size(), PublishSlot{{}, QStringLiteral("draft"), {}});
    case Mode::Spread:
        return spread_slots(row_dates.size(), now);
    case Mode::Keep:
        return std::vector<PublishSlot>(row_dates.size(), PublishSlot{});
    case Mode::RowDates:
        break;
    }
    std::vector<PublishSlot> slots;
    for (const QDateTime& date : row_dates) {
        if (date.isValid())
            slots.push_back({date.toUTC(), QStringLiteral("future"), {}});
        else
            slots.push_back({{},
                             QStringLiteral("draft"),
                             QStringLiteral("This row has no publish date of its own, so it is saved as a "
                                            "draft.")});
    }
    return slots;
}

Json PublishingPlan::to_json() const {
    Json stored = Json::object();
    stored["mode"] = MODE_NAMES[static_cast<int>(_mode)];
    if (_mode == Mode::Spread) {
        stored["start date"] = to_std(_start_date.toString(Qt::ISODate));
        stored["time of day"] = to_std(_time_of_day.toString(QStringLiteral("HH:mm")));
        stored["interval days"] = _interval_days;
        stored["per day"] = _per_day;
        stored["time zone"] = _site_zone.id().toStdString();
        // An offset zone's name is not one every Qt reads back: the offset is.
        stored["utc offset minutes"] =
            _site_zone.offsetFromUtc(QDateTime(_start_date, _time_of_day, _site_zone)) / 60;
    }
    return stored;
}

PublishingPlan PublishingPlan::from_json(const Json& stored) {
    if (!stored.is_object() || !stored.contains("mode") || !stored["mode"].is_string())
        return draft();
    const std::string mode = stored["mode"].get<std::string>();
    if (mode == MODE_NAMES[0])
        return now();
    if (mode == MODE_NAMES[3])
        return row_dates();
    if (mode == MODE_NAMES[4])
        return keep();
    if (mode != MODE_NAMES[2])
        return draft();
    const auto text = [&](const char* key) {
        return stored.contains(key) && stored[key].is_string() ? to_qstring(stored[key].get<std::string>())
                                                               : QString();
    };
    const auto number = [&](const char* key) {
        return stored.contains(key) && stored[key].is_number_integer() ? stored[key].get<int>() : 1;
    };
    QTimeZone zone(text("time zone").toUtf8());
    if (!zone.isValid() && stored.contains("utc offset minutes") &&
        stored["utc offset minutes"].is_number_integer())
        zone = QTimeZone(stored["utc offset minutes"].get<int>() * 60);
    return spread(QDate::fromString(text("start date"), Qt::ISODate),
                  QTime::fromString(text("time of day"), QStringLiteral("HH:mm")), number("interval days"),
                  number("per day"), zone);
}
