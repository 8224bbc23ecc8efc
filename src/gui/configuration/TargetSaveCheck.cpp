#include "gui/configuration/TargetSaveCheck.h"

#include "gui/common/ContentMessageBox.h"
#include "publishing/ConnectionCheck.h"
#include "workers/Jobs.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <optional>

namespace {
// The check's result, or nothing when the user stopped waiting for it.
std::optional<ConnectionCheck::Result> check_while_waiting(QWidget* parent, const Json& target) {
    QProgressDialog progress(QStringLiteral("Checking the site before saving the target…"),
                             QStringLiteral("Save without checking"), 0, 0, parent);
    progress.setObjectName(QStringLiteral("target_save_check"));
    progress.setWindowTitle(QStringLiteral("Checking the site"));
    progress.setMinimumDuration(300);
    QEventLoop loop;
    QObject::connect(&progress, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    // The result and the loop end together: a check that comes after the user
    // stopped waiting finds the loop gone and is dropped.
    std::optional<ConnectionCheck::Result> result;
    Jobs::run_for(
        &loop, [target] { return ConnectionCheck::run(target); },
        [&result, &loop](const ConnectionCheck::Result& checked) {
            result = checked;
            loop.quit();
        });
    loop.exec();
    return result;
}
} // namespace

bool TargetSaveCheck::confirm(QWidget* parent, const Json& target) {
    if (!target.is_object() || !target.contains("host"))
        return true;
    const std::optional<ConnectionCheck::Result> checked = check_while_waiting(parent, target);
    if (!checked || checked->ready())
        return true;
    ContentMessageBox question(parent, QStringLiteral("Target check"), question_text(checked->text),
                               QMessageBox::Question);
    return question.exec() == QMessageBox::Yes;
}

QString TargetSaveCheck::question_text(const QString& reason) {
    return QStringLiteral("The site does not accept this target yet: %1\n\nSave it anyway?").arg(reason);
}
