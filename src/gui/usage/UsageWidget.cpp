#include "gui/usage/UsageWidget.h"

#include "core/Logger.h"
#include "gui/usage/PeriodSelectionWidget.h"
#include "storage/OrloDB.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>
#include <charconv>
#include <optional>
#include <unordered_map>

namespace {
constexpr qint64 MSECS_PER_DAY = 86400000;
constexpr qint64 UNIX_EPOCH_JULIAN_DAY = 2440588;

struct WallTime {
    QDate date;
    QTime time;
};

int digits(const std::string& text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "%Y-%m-%d %H:%M:%S" read by hand: QDateTime::fromString is far too slow for
// a table of a hundred thousand rows.
std::optional<WallTime> parse_timestamp(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    WallTime wall{QDate(year, month, day), QTime(hour, minute, second)};
    if (!wall.date.isValid() || !wall.time.isValid())
        return std::nullopt;
    return wall;
}

// Local wall-clock times to instants. The UTC offset is looked up once per
// day; a day whose offset changes (a daylight-saving switch) is converted row
// by row, so every instant is the one QDateTime gives for that local time.
class LocalInstants {
  public:
    qint64 msecs(const WallTime& wall) {
        const qint64 day = wall.date.toJulianDay();
        const std::optional<int> offset = day_offset(day, wall.date);
        if (!offset)
            return QDateTime(wall.date, wall.time).toMSecsSinceEpoch();
        return (day - UNIX_EPOCH_JULIAN_DAY) * MSECS_PER_DAY + wall.time.msecsSinceStartOfDay() -
               qint64(*offset) * 1000;
    }

  private:
    std::optional<int> day_offset(qint64 day, const QDate& date) {
        const auto found = _offsets.find(day);
        if (found != _offsets.end())
            return found->second;
        const int first = QDateTime(date, QTime(0, 0, 0)).offsetFromUtc();
        const int last = QDateTime(date, QTime(23, 59, 59)).offsetFromUtc();
        const std::optional<int> offset = first == last ? std::optional<int>(first) : std::nullopt;
        _offsets.emplace(day, offset);
        return offset;
    }

    std::unordered_map<qint64, std::optional<int>> _offsets;
};

long long tokens_of(const Json& row) {
    const auto found = row.find("tokens");
    if (found == row.end() || !found->is_number())
        return 0;
    return found->is_number_float() ? static_cast<long long>(found->get<double>()) : found->get<long long>();
}

double price_of(const Json& row) {
    const auto found = row.find("price");
    return found != row.end() && found->is_number() ? found->get<double>() : 0.0;
}
} // namespace

UsageWidget::UsageWidget(QWidget* parent) : QWidget(parent) {
    read_usages();

    main_layout = new QGridLayout(this);
    _title_label = new QLabel(QStringLiteral("Token Usage and price"), this);
    period = new PeriodSelectionWidget(this);

    auto* totals = new QWidget(this);
    auto* totals_layout = new QVBoxLayout(totals);
    totals_layout->setContentsMargins(0, 0, 0, 0);
    _tokens_label = new QLabel(totals);
    _tokens_label->setObjectName(QStringLiteral("tokens_total"));
    _price_label = new QLabel(totals);
    _price_label->setObjectName(QStringLiteral("price_total"));
    _unpriced_label = new QLabel(totals);
    _unpriced_label->setObjectName(QStringLiteral("unpriced_calls"));
    _unpriced_label->setWordWrap(true);
    _unpriced_label->hide();
    totals_layout->addWidget(_tokens_label);
    totals_layout->addWidget(_price_label);
    totals_layout->addWidget(_unpriced_label);

    main_layout->addWidget(_title_label, 0, 0);
    main_layout->addWidget(period, 1, 0);
    main_layout->addWidget(totals, 2, 0);

    get_token_price_per_period();
    connect(period->period_from_edit, &QDateTimeEdit::dateTimeChanged, this,
            &UsageWidget::get_token_price_per_period);
    connect(period->period_to_edit, &QDateTimeEdit::dateTimeChanged, this,
            &UsageWidget::get_token_price_per_period);
}

void UsageWidget::read_usages() {
    {
        OrloDB database;
        usages = database.get_usages();
    }
    // Each time stamp is turned into an instant once; a date change then only adds numbers.
    _rows.reserve(usages.size());
    LocalInstants instants;
    std::size_t unreadable = 0;
    for (const Json& usage : usages) {
        const auto found = usage.find("timestamp");
        const std::optional<WallTime> wall = found == usage.end() ? std::nullopt : parse_timestamp(*found);
        if (!wall) {
            ++unreadable;
            continue;
        }
        _rows.push_back(Row{instants.msecs(*wall), tokens_of(usage), price_of(usage)});
    }
    if (unreadable > 0)
        logger().warning(
            QStringLiteral("usage report: %1 row(s) without a readable time stamp left out").arg(unreadable));
}

Usage UsageWidget::get_token_price_per_period(const QDateTime& /*date*/) {
    Usage usage;
    usage.start = period->period_from_edit->dateTime();
    usage.end = period->period_to_edit->dateTime();
    const qint64 start = usage.start.toMSecsSinceEpoch();
    const qint64 end = usage.end.toMSecsSinceEpoch();
    for (const Row& row : _rows) {
        if (start <= row.msecs && row.msecs <= end) {
            usage.tokens += row.tokens;
            usage.price += row.price;
        }
    }
    show_totals(usage);
    count_unpriced(usage.start, usage.end);
    return usage;
}

void UsageWidget::count_unpriced(const QDateTime& start, const QDateTime& end) {
    const quint64 request = ++_unpriced_request;
    const QPointer<UsageWidget> report(this);
    QThreadPool::globalInstance()->start([report, request, start, end] {
        std::optional<long long> calls;
        {
            OrloDB database;
            calls = database.count_unpriced(start, end);
        }
        // Back on the interface thread, where the report may have gone meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [report, request, calls] {
                if (report)
                    report->show_unpriced(request, calls);
            },
            Qt::QueuedConnection);
    });
}

void UsageWidget::show_unpriced(quint64 request, std::optional<long long> calls) {
    if (request != _unpriced_request)
        return; // a later period is being counted
    if (!calls)
        logger().warning(
            QStringLiteral("usage report: the calls without a known price could not be counted"));
    const QString text = calls ? unpriced_text(*calls) : QString();
    _unpriced_label->setText(text);
    _unpriced_label->setVisible(!text.isEmpty());
}

QString UsageWidget::unpriced_text(long long calls) {
    if (calls <= 0)
        return {};
    if (calls == 1)
        return QStringLiteral("1 call without a known price is not counted in the total.");
    return QStringLiteral("%1 calls without a known price are not counted in the total.").arg(calls);
}

void UsageWidget::show_totals(const Usage& usage) {
    _tokens_label->setText(tokens_text(usage.tokens));
    _price_label->setText(price_text(usage.price));
}

QString UsageWidget::tokens_text(long long tokens) {
    return QStringLiteral("Total tokens used: ") + QString::number(tokens);
}

QString UsageWidget::price_text(double price) {
    // to_chars rounds as printf does, an exact tie to even (0.125 gives 0.12);
    // QString::number would round that tie up.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, price, std::chars_format::fixed, 2);
    const QString amount = written.ec == std::errc() ? QString::fromLatin1(buffer, written.ptr - buffer)
                                                     : QString::number(price, 'f', 2);
    return QStringLiteral("Total price: ") + amount + QLatin1Char('$');
}
