#pragma once
#include <QDialog>
#include <QStringList>
#include <utility>

class QLabel;
class QProgressBar;
class QPushButton;

// Accompanies a run of background work: how many steps are done, which element
// comes next, and a Cancel that asks whether to stop the run. The dialog stops
// nothing itself: its owner follows the question and its answer.
class ProgressDialog : public QDialog {
    Q_OBJECT
  public:
    ProgressDialog(QWidget* parent, const QString& title, std::pair<int, int> range);

    void update_progress(int value, const QStringList& elements = {});
    void update_closed_state();
    void task_finished();

    bool _is_canceled = false;
    QProgressBar* progress_bar;
    QLabel* step_label;
    QPushButton* cancel_button;

  Q_SIGNALS:
    // The user is being asked whether to cancel, then has answered.
    void cancel_asked();
    void cancel_answered(bool cancel);
};
