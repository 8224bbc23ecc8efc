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
    ContentMessageBox question(this, QString(),
                               QStringLiteral("Do you really want to cancel the completion ?"),
                               QMessageBox::Warning);
    Q_EMIT cancel_asked();
    if (question.exec() != QMessageBox::Yes) {
        Q_EMIT cancel_answered(false);
        return;
    }
    _is_canceled = true;
    Q_EMIT cancel_answered(true);
    ContentMessageBox::notice(
        this, QStringLiteral("The completion was stopped. The elements written before are kept."),
        QMessageBox::Warning);
    close();
}

void ProgressDialog::task_finished() {
    close();
}
