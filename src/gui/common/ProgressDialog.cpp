#include "gui/common/ProgressDialog.h"

#include "gui/common/ContentMessageBox.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ProgressDialog::ProgressDialog(QWidget* parent, const QString& title, std::pair<int, int> range)
    : QDialog(parent), progress_bar(new QProgressBar(this)), step_label(new QLabel(this)),
      cancel_button(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("progress_dialog"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(380);
    step_label->setAlignment(Qt::AlignCenter);
    step_label->setObjectName(QStringLiteral("step_label"));
    progress_bar->setRange(range.first, range.second);
    progress_bar->setValue(range.first);
    progress_bar->setAccessibleName(QStringLiteral("Progress"));
    cancel_button->setAccessibleName(QStringLiteral("Cancel"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(step_label);
    layout->addWidget(progress_bar);
    layout->addWidget(cancel_button);
    connect(cancel_button, &QPushButton::clicked, this, &ProgressDialog::update_closed_state);
}

void ProgressDialog::update_progress(int value, const QStringList& elements) {
    if (!elements.isEmpty()) {
        if (value >= 0 && value < elements.size())
            step_label->setText(QStringLiteral("Step : %1 generating %2").arg(value).arg(elements.at(value)));
        else if (value >= elements.size())
            close();
    }
    progress_bar->setValue(value);
}

void ProgressDialog::update_closed_state() {
    if (_cancel_question_open || _is_canceled)
        return; // one question at a time; a cancelled run stays cancelled
    _cancel_question_open = true;
    Q_EMIT cancel_asked();
    ContentMessageBox::ask(this, QStringLiteral("Do you really want to cancel the completion ?"),
                           QMessageBox::Warning, [this](bool cancel) { on_cancel_answer(cancel); });
}

void ProgressDialog::on_cancel_answer(bool cancel) {
    _cancel_question_open = false;
    _is_canceled = cancel;
    // Opened before the owner hears the answer, which ends the run and may
    // close this dialog; the dialog closes once the user has read the notice.
    if (cancel)
        ContentMessageBox::show_notice(this,
                                       QStringLiteral("The completion was stopped. The elements written "
                                                      "before are kept, and so is the text written so far."),
                                       QMessageBox::Warning, [this]() { close(); });
    Q_EMIT cancel_answered(cancel);
}

void ProgressDialog::task_finished() {
    close();
}
