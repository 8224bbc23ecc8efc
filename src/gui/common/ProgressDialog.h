#pragma once
#include <QDialog>
#include <QStringList>
#include <utility>

class QLabel;
class QProgressBar;
class QPushButton;

// Accompanies a run of background work: how many steps are done, which element
// comes next, and a Cancel that asks whether to stop the run. The dialog
// stops nothing itself: its owner follows the question and its answer.
// The cancel question opens without blocking: while it is open the owner holds
// its next step (cancel_question_open(), cancel_asked()) and goes on or stops
// once cancel_answered() comes.
class ProgressDialog : public QDialog {
    Q_OBJECT
  public:
    ProgressDialog(QWidget* parent, const QString& title, std::pair<int, int> range);

    void update_progress(int value, const QStringList& elements = {});
    void update_closed_state();
    void task_finished();
    bool cancel_question_open() const { return _cancel_question_open; }

    bool _is_canceled = false;
    QProgressBar* progress_bar;
    QLabel* step_label;
    QPushButton* cancel_button;

  Q_SIGNALS:
    void cancel_asked();
    // After the answer; _is_canceled already says it.
    void cancel_answered(bool cancel);

  private:
    void on_cancel_answer(bool cancel);

    bool _cancel_question_open = false;
};
