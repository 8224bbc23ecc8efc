#pragma once
#include "publishing/PublishingPlan.h"

#include <QWidget>

class QComboBox;
class QDateEdit;
class QSpinBox;
class QTimeEdit;

// How the written rows of a bulk run are published: kept here, at once, as
// drafts, spread over the coming days from a date at a time of day (every so
// many days, at most so many a day), or at each row's own date. The spread's
// fields show only when it is chosen.
class BulkPlanControls : public QWidget {
    Q_OBJECT
  public:
    explicit BulkPlanControls(QWidget* parent = nullptr);

    // The plan chosen; a spread's dates are meant in site_zone.
    PublishingPlan plan(const QTimeZone& site_zone) const;
    // A spread is counted in the site's time zone, which must be read first.
    bool needs_site_zone() const;
    // Shows a stored queue's plan.
    void show_plan(const PublishingPlan& plan);

  private:
    void show_spread_fields();

    QComboBox* _mode;
    QWidget* _spread;
    QDateEdit* _start_date;
    QTimeEdit* _time;
    QSpinBox* _interval;
    QSpinBox* _per_day;
};
