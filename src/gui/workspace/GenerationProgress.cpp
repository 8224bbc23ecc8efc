#include "gui/workspace/GenerationProgress.h"

#include "gui/common/ContentMessageBox.h"
#include "gui/common/ProgressDialog.h"
#include "gui/window/BudgetNotice.h"
#include "gui/workspace/BudgetQuestion.h"
#include "gui/workspace/QuoteDialog.h"
#include "workspace/GenerationRun.h"

#include <QLabel>
#include <QPushButton>

const QString GenerationProgress::WAITING =
    QStringLiteral("The OpenAI service is busy: trying again in %1 s...");

GenerationProgress::GenerationProgress(QWidget* view, GenerationRun* run)
    : QObject(view), _view(view), _run(run) {
    // Made when the run starts, shown with its first step: the quote comes before it.
    connect(run, &GenerationRun::started, this, &GenerationProgress::run_started);
    connect(run, &GenerationRun::step_started, this, [this] {
        if (_dialog)
            _dialog->show();
    });
    connect(run, &GenerationRun::step_done, this, [this](int done, int) {
        if (_dialog)
            _dialog->update_progress(done, _run->elements());
    });
    connect(run, &GenerationRun::waiting, this, &GenerationProgress::show_waiting);
    connect(run, &GenerationRun::failed, this, &GenerationProgress::show_failure);
    connect(run, &GenerationRun::warning, this, &GenerationProgress::show_warning);
    connect(run, &GenerationRun::pictures_failed, this, &GenerationProgress::show_warning);
    connect(run, &GenerationRun::finished, this, [this] {
        if (_dialog)
            _dialog->close();
        BudgetNotice::instance().refresh();
    });
    connect(run, &GenerationRun::step_done, this, [] { BudgetNotice::instance().refresh(); });
    connect(run, &GenerationRun::quote_ready, this, &GenerationProgress::show_quote);
    connect(run, &GenerationRun::budget_exceeded, this, &GenerationProgress::ask_budget);
}

void GenerationProgress::show_quote(const CostQuote& quote) {
    QuoteDialog::ask(_view, quote, [run = _run](bool go_on) {
        if (go_on)
            run->go_on();
        else
            run->cancel();
    });
}

void GenerationProgress::ask_budget(const QString& text, const QString& cap_key, double cap) {
    QWidget* over = _dialog && _dialog->isVisible() ? static_cast<QWidget*>(_dialog) : _view;
    BudgetQuestion::ask(over, text, cap,
                        [run = _run, cap_key](BudgetQuestion::Answer answer, double new_cap) {
                            switch (answer) {
                            case BudgetQuestion::Answer::Raise:
                                run->raise_cap(cap_key, new_cap);
                                BudgetNotice::instance().refresh();
                                break;
                            case BudgetQuestion::Answer::GoOnOnce:
                                run->go_on_once();
                                break;
                            case BudgetQuestion::Answer::Stop:
                                run->cancel();
                                break;
                            }
                        });
}

ProgressDialog* GenerationProgress::dialog() const {
    return _dialog;
}

void GenerationProgress::run_started() {
    if (_dialog)
        _dialog->deleteLater();
    _dialog = new ProgressDialog(_view, QStringLiteral("completion..."), {0, _run->total_step()});
    connect(_dialog, &ProgressDialog::cancel_asked, _run, &GenerationRun::hold);
    connect(_dialog, &ProgressDialog::cancel_answered, _run, [run = _run](bool cancel) {
        if (cancel)
            run->cancel();
        else
            run->release();
    });
}

// The label says why nothing moves, then what it said before once the request goes on.
void GenerationProgress::show_waiting(int seconds) {
    if (!_dialog)
        return;
    if (seconds <= 0) {
        if (!_label_before_wait.isNull())
            _dialog->step_label->setText(_label_before_wait);
        _label_before_wait = QString();
        return;
    }
    if (_label_before_wait.isNull())
        _label_before_wait = _dialog->step_label->text();
    _dialog->step_label->setText(WAITING.arg(seconds));
}

void GenerationProgress::show_failure(const QString& text) {
    QWidget* over = _dialog && _dialog->isVisible() ? static_cast<QWidget*>(_dialog) : _view;
    ContentMessageBox::show_notice(over, text, QMessageBox::Critical);
}

// The step's text is kept; the user learns what else to know without a wait.
void GenerationProgress::show_warning(const QString& text) {
    ContentMessageBox::show_notice(_view, text, QMessageBox::Warning);
}
