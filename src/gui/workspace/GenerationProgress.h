#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

class CostQuote;
class GenerationRun;
class ProgressDialog;
class QWidget;

// What the user sees of a generation run: a progress dialog, modal to the
// window, with the element being generated and a Cancel that holds the run
// while the user answers; failures and warnings in message boxes; the quote of
// the run before it starts, and the question at a spending cap.
class GenerationProgress : public QObject {
    Q_OBJECT
  public:
    // view: the workspace the dialog and boxes belong to.
    GenerationProgress(QWidget* view, GenerationRun* run);

    // The dialog of the current or last run; null before the first.
    ProgressDialog* dialog() const;

    // The dialog's label while a request waits to be tried again (%1: seconds).
    static const QString WAITING;

  private:
    void run_started();
    void show_failure(const QString& text);
    void show_warning(const QString& text);
    void show_waiting(int seconds);
    void show_quote(const CostQuote& quote);
    void ask_budget(const QString& text, const QString& cap_key, double cap);

    QWidget* _view;
    GenerationRun* _run;
    QPointer<ProgressDialog> _dialog;
    // Null unless a wait is shown.
    QString _label_before_wait;
};
