// The publishing plan's dates: spreads with caps per day and intervals, the
// site's zone across a change of summer time, a first slot already gone, the
// rows' own dates, and the plan kept as JSON.
#include "publishing/PublishingPlan.h"

#include <QtTest>

namespace {
// "+330" is an offset in minutes, anything else a zone name.
QTimeZone zone_of(const QString& text) {
    // A leading sign means whole minutes from UTC: "+330" is 330 × 60 = 19800 seconds, UTC+5:30,
    // and "-240" is -14400 seconds, UTC-4.
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        return QTimeZone(text.toInt() * 60);
    // Any other text is taken as an IANA zone id such as "Europe/Paris".
    return QTimeZone(text.toUtf8());
}

// Parses an ISO string and converts it to UTC, so expected dates compare the same whatever this
// machine's zone is.
QDateTime utc(const QString& iso) {
    return QDateTime::fromString(iso, Qt::ISODate).toUTC();
}

// Each slot becomes an ISO string in UTC ending in "Z", so the list compares directly with a data
// row.
QStringList iso_dates(const std::vector<PublishSlot>& slots) {
    QStringList dates;
    for (const PublishSlot& slot : slots)
        dates.append(slot.date.toUTC().toString(Qt::ISODate));
    return dates;
}
} // namespace

class TestPublishingPlan : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void spread_data();
    void spread();
    void now_and_draft();
    void row_dates();
    void site_time_zone_data();
    void site_time_zone();
    void kept_as_json_data();
    void kept_as_json();
};

// Each row gives the start date, the time of day, the days between publishing days, the slots per
// day, the zone and the moment taken as now. The number of expected dates is the number of rows
// asked for.
void TestPublishingPlan::spread_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("per_day");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QStringList>("dates");
    // 08:00 UTC on 2 March, an hour before that day's first slot.
    const QString early = QStringLiteral("2026-03-02T08:00:00Z");
    QTest::newRow("one a day") << "2026-03-02"
                               << "09:00" << 1 << 1 << "UTC" << early
                               << QStringList{"2026-03-02T09:00:00Z", "2026-03-03T09:00:00Z",
                                              "2026-03-04T09:00:00Z"};
    // Extra slots on a day follow the first an hour apart, at 09:00 and 10:00; the fifth topic
    // lands alone on 4 March.
    QTest::newRow("two a day") << "2026-03-02"
                               << "09:00" << 1 << 2 << "UTC" << early
                               << QStringList{"2026-03-02T09:00:00Z", "2026-03-02T10:00:00Z",
                                              "2026-03-03T09:00:00Z", "2026-03-03T10:00:00Z",
                                              "2026-03-04T09:00:00Z"};
    // An interval of 2 skips 3 March: three slots fall on the 2nd and the last two on the 4th.
    QTest::newRow("three every other day")
        << "2026-03-02"
        << "09:00" << 2 << 3 << "UTC" << early
        << QStringList{"2026-03-02T09:00:00Z", "2026-03-02T10:00:00Z", "2026-03-02T11:00:00Z",
                       "2026-03-04T09:00:00Z", "2026-03-04T10:00:00Z"};
    QTest::newRow("every other day") << "2026-03-02"
                                     << "09:00" << 2 << 1 << "UTC" << early
                                     << QStringList{"2026-03-02T09:00:00Z", "2026-03-04T09:00:00Z",
                                                    "2026-03-06T09:00:00Z"};
    // Now equals the first slot, 09:00 on 2 March, and that slot is not given, so the dates start
    // a day later.
    QTest::newRow("first slot gone: next day")
        << "2026-03-02"
        << "09:00" << 1 << 1 << "UTC"
        << "2026-03-02T09:00:00Z" << QStringList{"2026-03-03T09:00:00Z", "2026-03-04T09:00:00Z"};
    // Days before now give no slots: with a start on 1 February, the first slot is 09:00 on 2
    // March, still an hour ahead.
    QTest::newRow("start weeks ago: today's slot still ahead")
        << "2026-02-01"
        << "09:00" << 1 << 1 << "UTC" << early << QStringList{"2026-03-02T09:00:00Z", "2026-03-03T09:00:00Z"};
    // Paris goes to summer time on 29 March 2026: 09:00 stays 09:00 there.
    QTest::newRow("summer time in the site's zone")
        << "2026-03-28"
        << "09:00" << 1 << 1 << "Europe/Paris" << early
        << QStringList{"2026-03-28T08:00:00Z", "2026-03-29T07:00:00Z", "2026-03-30T07:00:00Z"};
    // Paris leaves summer time on 25 October 2026, so 09:00 there is 07:00 UTC on the 24th (UTC+2)
    // and 08:00 UTC on the 25th (UTC+1).
    QTest::newRow("winter time in the site's zone")
        << "2026-10-24"
        << "09:00" << 1 << 1 << "Europe/Paris" << early
        << QStringList{"2026-10-24T07:00:00Z", "2026-10-25T08:00:00Z"};
    // 09:00 at UTC+5:30 is 03:30 UTC; now is on 1 March, so no slot has passed.
    QTest::newRow("offset zone") << "2026-03-02"
                                 << "09:00" << 1 << 1 << "+330"
                                 << "2026-03-01T00:00:00Z"
                                 << QStringList{"2026-03-02T03:30:00Z", "2026-03-03T03:30:00Z"};
    // Past midnight in UTC is still the site's day.
    QTest::newRow("late slots stay on their day")
        << "2026-03-02"
        << "23:00" << 1 << 3 << "UTC" << early
        << QStringList{"2026-03-02T23:00:00Z", "2026-03-02T23:29:00Z", "2026-03-02T23:58:00Z",
                       "2026-03-03T23:00:00Z"};
}

void TestPublishingPlan::spread() {
    QFETCH(QString, start);
    QFETCH(QString, time);
    QFETCH(int, interval);
    QFETCH(int, per_day);
    QFETCH(QString, zone);
    QFETCH(QString, now);
    QFETCH(QStringList, dates);
    // Checks the data itself, so a zone string that fails to parse is reported here rather than as
    // wrong dates.
    QVERIFY(zone_of(zone).isValid());
    const PublishingPlan plan = PublishingPlan::spread(QDate::fromString(start, Qt::ISODate),
                                                       QTime::fromString(time, QStringLiteral("HH:mm")),
                                                       interval, per_day, zone_of(zone));
    // The rows are invalid dates, since only their number matters to a spread.
    const std::vector<QDateTime> rows(static_cast<size_t>(dates.size()));
    const std::vector<PublishSlot> slots = plan.dates_for(rows, utc(now));
    QCOMPARE(iso_dates(slots), dates);
    // Every spread slot has the status "future" and no note.
    for (const PublishSlot& slot : slots) {
        QCOMPARE(slot.status, QStringLiteral("future"));
        QVERIFY(slot.note.isEmpty());
    }
}

// now, draft and keep give every row their own status (publish, draft or empty) and no date, even
// for the row that has one.
void TestPublishingPlan::now_and_draft() {
    const std::vector<QDateTime> rows = {utc(QStringLiteral("2026-05-01T10:00:00Z")), QDateTime()};
    const QDateTime now = utc(QStringLiteral("2026-03-02T08:00:00Z"));
    for (const auto& [plan, status] : {std::pair{PublishingPlan::now(), QStringLiteral("publish")},
                                       std::pair{PublishingPlan::draft(), QStringLiteral("draft")},
                                       std::pair{PublishingPlan::keep(), QString()}}) {
        const std::vector<PublishSlot> slots = plan.dates_for(rows, now);
        QCOMPARE(slots.size(), rows.size());
        for (const PublishSlot& slot : slots) {
            QCOMPARE(slot.status, status);
            // The rows' own dates belong to the row-dates plan only.
            QVERIFY(!slot.date.isValid());
        }
    }
}

// The dates given are copied unchanged and marked future; the row without one becomes a draft with
// no date and a note that says so.
void TestPublishingPlan::row_dates() {
    // A date already past is still given: the publisher decides what to do with it.
    const std::vector<QDateTime> rows = {utc(QStringLiteral("2026-05-01T10:00:00Z")), QDateTime(),
                                         utc(QStringLiteral("2020-01-01T00:00:00Z"))};
    const std::vector<PublishSlot> slots =
        PublishingPlan::row_dates().dates_for(rows, utc(QStringLiteral("2026-03-02T08:00:00Z")));
    QCOMPARE(slots.size(), size_t(3));
    QCOMPARE(slots[0].date, rows[0]);
    QCOMPARE(slots[0].status, QStringLiteral("future"));
    QCOMPARE(slots[1].status, QStringLiteral("draft"));
    QVERIFY(!slots[1].date.isValid());
    QVERIFY(slots[1].note.contains(QStringLiteral("no publish date")));
    QCOMPARE(slots[2].date, rows[2]);
    QCOMPARE(slots[2].status, QStringLiteral("future"));
}

void TestPublishingPlan::site_time_zone_data() {
    // Each row gives the site's timezone_string and its gmt_offset in hours, the id expected when
    // a named zone is used, and the offset in seconds expected on 15 January 2026.
    QTest::addColumn<QString>("timezone_string");
    QTest::addColumn<double>("gmt_offset");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<int>("january_offset");
    QTest::newRow("named") << "Europe/Paris" << 1.0 << QByteArray("Europe/Paris") << 3600;
    // An empty name falls back to the offset in hours: 5.5 × 3600 = 19800 seconds.
    QTest::newRow("plain offset") << "" << 5.5 << QByteArray() << 19800;
    QTest::newRow("negative offset") << "" << -4.0 << QByteArray() << -14400;
    // An empty id column means no id is checked; only the 19800-second offset must match.
    QTest::newRow("WordPress offset name") << "UTC+5:30" << 5.5 << QByteArray() << 19800;
    // A name that is no known zone falls back to the offset: 2.0 hours is 7200 seconds.
    QTest::newRow("unknown name") << "Mars/Olympus" << 2.0 << QByteArray() << 7200;
    QTest::newRow("nothing") << "" << 0.0 << QByteArray() << 0;
}

void TestPublishingPlan::site_time_zone() {
    QFETCH(QString, timezone_string);
    QFETCH(double, gmt_offset);
    QFETCH(QByteArray, id);
    QFETCH(int, january_offset);
    // Every row, even "nothing", must give a valid zone; "nothing" gives an offset of 0.
    const QTimeZone zone = PublishingPlan::site_time_zone(timezone_string, gmt_offset);
    QVERIFY(zone.isValid());
    if (!id.isEmpty())
        QCOMPARE(zone.id(), id);
    // Checked in mid-January, when Paris is on winter time at +3600 seconds.
    QCOMPARE(zone.offsetFromUtc(utc(QStringLiteral("2026-01-15T12:00:00Z"))), january_offset);
}

void TestPublishingPlan::kept_as_json_data() {
    QTest::addColumn<QString>("zone");
    // A named zone and offsets of both signs, to check that each kind survives the round trip.
    QTest::newRow("named zone") << "Europe/Paris";
    QTest::newRow("offset zone") << "+330";
    QTest::newRow("negative offset zone") << "-240";
}

void TestPublishingPlan::kept_as_json() {
    QFETCH(QString, zone);
    // A spread from 28 March, the day before Paris changes to summer time, at 09:30, every 2 days,
    // 3 a day.
    const PublishingPlan plan = PublishingPlan::spread(QDate(2026, 3, 28), QTime(9, 30), 2, 3, zone_of(zone));
    // The plan goes through a JSON string and back, as it would when stored.
    const PublishingPlan read = PublishingPlan::from_json(Json::parse(plan.to_json().dump()));
    QCOMPARE(read.mode(), PublishingPlan::Mode::Spread);
    QCOMPARE(read.start_date(), plan.start_date());
    QCOMPARE(read.time_of_day(), plan.time_of_day());
    QCOMPARE(read.interval_days(), 2);
    QCOMPARE(read.per_day(), 3);
    // Seven rows at three a day, every other day, fall on 28 March, 30 March and 1 April, so for
    // Paris the compared dates lie on both sides of the change to summer time.
    const std::vector<QDateTime> rows(7);
    const QDateTime now = utc(QStringLiteral("2026-03-01T00:00:00Z"));
    QCOMPARE(iso_dates(read.dates_for(rows, now)), iso_dates(plan.dates_for(rows, now)));

    // Each other mode keeps its mode through a round trip.
    for (const PublishingPlan& other : {PublishingPlan::now(), PublishingPlan::draft(),
                                        PublishingPlan::row_dates(), PublishingPlan::keep()})
        QCOMPARE(PublishingPlan::from_json(other.to_json()).mode(), other.mode());
    // JSON that is an array rather than a plan object reads back as Draft.
    QCOMPARE(PublishingPlan::from_json(Json::parse("[1, 2]")).mode(), PublishingPlan::Mode::Draft);
}

QTEST_GUILESS_MAIN(TestPublishingPlan)
#include "test_publishing_plan.moc"
