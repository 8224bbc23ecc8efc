#pragma once
#include <QWidget>

class QDateEdit;
class QGridLayout;
class QLabel;

// Two date editors for the start and end of a report period: labels in the
// first row, editors beneath them, start on the left. The editors show dates
// only; the period holds both days whole, from the start's first second to
// the end's last, in local time. The end is today by default, so a call made
// a minute ago is in the period.
class PeriodSelectionWidget : public QWidget {
    Q_OBJECT
  public:
    explicit PeriodSelectionWidget(QWidget* parent = nullptr);

    // The start editor's default: 1 January 2023.
    static QDate default_start_date();

    // The first and the last second of the period.
    QDateTime start() const;
    QDateTime end() const;

    QGridLayout* main_layout = nullptr;
    QLabel* period_from_label = nullptr;
    QDateEdit* period_from_edit = nullptr;
    QLabel* period_to_label = nullptr;
    QDateEdit* period_to_edit = nullptr;

  private:
    static QDateEdit* make_date_edit(const QDate& date, const QString& name, QWidget* parent);
};
