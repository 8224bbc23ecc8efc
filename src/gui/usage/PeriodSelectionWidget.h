#pragma once
#include <QWidget>

class QDateEdit;
class QGridLayout;
class QLabel;

// Two date editors for the start and end of a report period: labels in the
// first row, editors beneath them, start on the left. Both ends sit at
// 00:00:00 local time since the editors show dates only.
class PeriodSelectionWidget : public QWidget {
    Q_OBJECT
  public:
    explicit PeriodSelectionWidget(QWidget* parent = nullptr);

    // The start editor's default: 1 January 2023.
    static QDate default_start_date();

    QGridLayout* main_layout = nullptr;
    QLabel* period_from_label = nullptr;
    QDateEdit* period_from_edit = nullptr;
    QLabel* period_to_label = nullptr;
    QDateEdit* period_to_edit = nullptr;

  private:
    static QDateEdit* make_date_edit(const QDate& date, const QString& name, QWidget* parent);
};
