/*
 * Builds one row of widgets for choosing how a bulk run publishes its rows, and turns the chosen
 * mode and spread fields into a PublishingPlan. The mode combo box stores each Mode as item data.
 * plan() and needs_site_zone() read the mode back from currentData, not from the index, and
 * show_plan() goes the other way by finding the item whose data matches. The spread fields sit in
 * one container widget whose visibility follows the combo box through show_spread_fields. That
 * slot is connected in the constructor and also called once at its end, so the first state matches
 * the first item, Draft.
 */
#include "gui/bulk/BulkPlanControls.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTimeEdit>

namespace {
using Mode = PublishingPlan::Mode;

// Upper bounds of the interval and per-day spin boxes; both ranges start at 1.
constexpr int MAX_INTERVAL_DAYS = 30;
constexpr int MAX_PER_DAY = 24;

// The labelled control, added to the row; its accessible name is the label's text.
template <typename Control>
Control* labelled(QHBoxLayout* row, QWidget* parent, const QString& text, Control* control) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(control);
    // The mnemonic ampersand and the colon are dropped, so "&Publish:" is read out as "Publish".
    control->setAccessibleName(QString(text).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
    row->addWidget(label);
    row->addWidget(control);
    return control;
}
} // namespace

BulkPlanControls::BulkPlanControls(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bulk plan"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    _mode = labelled(row, this, QStringLiteral("&Publish:"), new QComboBox(this));
    _mode->setObjectName(QStringLiteral("publish mode"));
    _mode->addItem(QStringLiteral("Each as a draft on the site"), int(Mode::Draft));
    _mode->addItem(QStringLiteral("Each at once"), int(Mode::Now));
    _mode->addItem(QStringLiteral("Spread over the coming days"), int(Mode::Spread));
    _mode->addItem(QStringLiteral("At each topic's own date"), int(Mode::RowDates));
    _mode->addItem(QStringLiteral("Not at all: keep them here"), int(Mode::Keep));

    _spread = new QWidget(this);
    auto* spread = new QHBoxLayout(_spread);
    spread->setContentsMargins(0, 0, 0, 0);
    _start_date = labelled(spread, _spread, QStringLiteral("&From:"),
                           new QDateEdit(QDate::currentDate().addDays(1), _spread));
    _start_date->setObjectName(QStringLiteral("spread start date"));
    _start_date->setCalendarPopup(true);
    // Days before today cannot be picked here; show_plan lowers this minimum when a stored spread
    // began earlier.
    _start_date->setMinimumDate(QDate::currentDate());
    _time = labelled(spread, _spread, QStringLiteral("&at:"), new QTimeEdit(QTime(9, 0), _spread));
    _time->setObjectName(QStringLiteral("spread time of day"));
    _time->setDisplayFormat(QStringLiteral("HH:mm"));
    _interval = labelled(spread, _spread, QStringLiteral("e&very (days):"), new QSpinBox(_spread));
    _interval->setObjectName(QStringLiteral("spread interval days"));
    _interval->setRange(1, MAX_INTERVAL_DAYS);
    _per_day = labelled(spread, _spread, QStringLiteral("at &most a day:"), new QSpinBox(_spread));
    _per_day->setObjectName(QStringLiteral("spread per day"));
    _per_day->setRange(1, MAX_PER_DAY);
    _spread->setToolTip(
        QStringLiteral("Dates and times are the site's: its time zone is read when the run starts."));
    row->addWidget(_spread);
    row->addStretch(1);

    connect(_mode, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &BulkPlanControls::show_spread_fields);
    show_spread_fields();
}

void BulkPlanControls::show_spread_fields() {
    _spread->setVisible(needs_site_zone());
}

bool BulkPlanControls::needs_site_zone() const {
    // Only Spread needs a zone; for any other mode the zone passed to plan() is not used.
    return Mode(_mode->currentData().toInt()) == Mode::Spread;
}

PublishingPlan BulkPlanControls::plan(const QTimeZone& site_zone) const {
    // Draft, and any data value outside the listed modes, falls through to the draft plan after
    // the switch.
    switch (Mode(_mode->currentData().toInt())) {
    case Mode::Now:
        return PublishingPlan::now();
    case Mode::Spread:
        return PublishingPlan::spread(_start_date->date(), _time->time(), _interval->value(),
                                      _per_day->value(), site_zone);
    case Mode::RowDates:
        return PublishingPlan::row_dates();
    case Mode::Keep:
        return PublishingPlan::keep();
    case Mode::Draft:
        break;
    }
    return PublishingPlan::draft();
}

void BulkPlanControls::show_plan(const PublishingPlan& plan) {
    // findData returns -1 when no item carries the mode; max turns that into index 0, the draft
    // item.
    _mode->setCurrentIndex(std::max(0, _mode->findData(int(plan.mode()))));
    if (plan.mode() == Mode::Spread) {
        // A stored queue's start date may lie before today, which the minimum set in the
        // constructor would put outside the range; the minimum is lowered before the date is set.
        _start_date->setMinimumDate(std::min(plan.start_date(), QDate::currentDate()));
        _start_date->setDate(plan.start_date());
        _time->setTime(plan.time_of_day());
        _interval->setValue(plan.interval_days());
        _per_day->setValue(plan.per_day());
    }
}
