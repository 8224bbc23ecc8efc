#include "gui/configuration/TargetSaveCheck.h"

#include "gui/common/ContentMessageBox.h"
#include "publishing/ConnectionCheck.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QThreadPool>
#include <memory>
#include <optional>

namespace {
// Touched on the interface thread only: the worker hands its result over with a queued call.
struct Waiting {
    QPointer<QEventLoop> loop;
    std::optional<ConnectionCheck::Result> result;
};

// The check's result, or nothing when the user stopped waiting for it.
std::optional<ConnectionCheck::Result> check_while_waiting(QWidget* parent, const Json& target) {
    QProgressDialog progress(QStringLiteral("Checking the site before saving the target…"),
                             QStringLiteral("Save without checking"), 0, 0, parent);
    progress.setObjectName(QStringLiteral("target_save_check"));
    progress.setWindowTitle(QStringLiteral("Checking the site"));
    progress.setMinimumDuration(300);
    QEventLoop loop;
    auto waiting = std::make_shared<Waiting>();
    waiting->loop = &loop;
    QObject::connect(&progress, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    QThreadPool::globalInstance()->start([target, waiting] {
        ConnectionCheck::Result checked = ConnectionCheck::run(target);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [waiting, checked = std::move(checked)] {
                waiting->result = checked;
                if (waiting->loop)
                    waiting->loop->quit();
            },
            Qt::QueuedConnection);
    });
    loop.exec();
    return waiting->result;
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
