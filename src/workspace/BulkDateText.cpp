/*
 * Turns a typed publish date into a UTC moment and back for display. parse matches the whole
 * trimmed text against one pattern and builds the date and optional time from its captures. It
 * places them in the written offset, or else in the given zone, falling back to UTC when that zone
 * is invalid. format converts a UTC moment into the cells' zone, and not_understood words the
 * refusal.
 */
#include "workspace/BulkDateText.h"

#include <QDate>
#include <QRegularExpression>

namespace {
// Date, then optionally a time (T or space) and an offset.
const QRegularExpression& date_pattern() {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?\s*(Z|[+-]\d{2}:?\d{2})?)?$)"));
    return pattern;
}

// Hours and minutes of the captured offset in seconds, with or without a colon: "+05:30" becomes
// "0530", so 5 * 3600 + 30 * 60 = 19800; a leading "-" makes it negative.
int offset_seconds(const QString& offset) {
    if (offset.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0)
        return 0;
    QString digits = offset.mid(1);
    digits.remove(QLatin1Char(':'));
    const int seconds = digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60;
    return offset.startsWith(QLatin1Char('-')) ? -seconds : seconds;
}
} // namespace

QDateTime BulkDateText::parse(const QString& text, const QTimeZone& zone, QTime default_time) {
    const QRegularExpressionMatch match = date_pattern().match(text.trimmed());
    if (!match.hasMatch())
        return {};
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return {};
    QTime time = default_time;
    // Capture 4 is the hour; without it a date alone keeps default_time.
    if (match.hasCaptured(4)) {
        time = QTime(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.hasCaptured(6) ? match.captured(6).toInt() : 0);
        if (!time.isValid())
            return {};
    }
    QDateTime moment;
    if (match.hasCaptured(7))
        moment = QDateTime(date, time, QTimeZone(offset_seconds(match.captured(7))));
    else
        moment = QDateTime(date, time, zone.isValid() ? zone : QTimeZone::utc());
    return moment.isValid() ? moment.toUTC() : QDateTime();
}

QString BulkDateText::format(const QDateTime& utc, const QTimeZone& zone) {
    if (!utc.isValid())
        return {};
    return utc.toTimeZone(zone.isValid() ? zone : QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString BulkDateText::not_understood(const QString& text) {
    const QDate example(QDate::currentDate().year(), 3, 31);
    return QStringLiteral("the date \"%1\" is not understood; write it as %2 or %2 09:00.")
        .arg(text.trimmed(), example.toString(Qt::ISODate));
}
