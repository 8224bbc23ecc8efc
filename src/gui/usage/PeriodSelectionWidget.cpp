#include "gui/usage/PeriodSelectionWidget.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>

PeriodSelectionWidget::PeriodSelectionWidget(QWidget* parent) : QWidget(parent) {
    main_layout = new QGridLayout(this);
    period_from_label = new QLabel(QStringLiteral("Period Start:"), this);
    period_from_edit = make_date_edit(default_start_date(), QStringLiteral("Period Start"), this);
    period_to_label = new QLabel(QStringLiteral("Period End:"), this);
    period_to_edit = make_date_edit(QDate::currentDate(), QStringLiteral("Period End"), this);
    period_from_label->setBuddy(period_from_edit);
    period_to_label->setBuddy(period_to_edit);

    main_layout->addWidget(period_from_label, 0, 0);
    main_layout->addWidget(period_to_label, 0, 1);
    main_layout->addWidget(period_from_edit, 1, 0);
    main_layout->addWidget(period_to_edit, 1, 1);
}

QDate PeriodSelectionWidget::default_start_date() {
    return QDate(2023, 1, 1);
}

QDateTime PeriodSelectionWidget::start() const {
    return QDateTime(period_from_edit->date(), QTime(0, 0));
}

QDateTime PeriodSelectionWidget::end() const {
    return QDateTime(period_to_edit->date(), QTime(23, 59, 59));
}

QDateEdit* PeriodSelectionWidget::make_date_edit(const QDate& date, const QString& name, QWidget* parent) {
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(name);
    edit->setAccessibleName(name);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setCalendarPopup(true);
    // A date editor keeps UTC by default; the period ends are local midnights.
    edit->setTimeSpec(Qt::LocalTime);
    // The time part stays at the start of the day whatever date is picked later.
    edit->setDateTime(date.startOfDay());
    return edit;
}
