#include "gui/contents/DeletePostDialog.h"

#include "core/Logger.h"
#include "gui/common/ContentMessageBox.h"
#include "publishing/WordpressApi.h"
#include "workers/PostDeletionWorker.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

DeletePostDialog::DeletePostDialog(QWidget* parent, const QString& dialog_name, long long id,
                                   std::shared_ptr<WordpressApi> client)
    : ConfDialog(parent), post_id(id), content_api_class(std::move(client)),
      label(new QLabel(QStringLiteral("Do you also want to delete the post remotely?"), this)),
      buttonBox(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setObjectName(QStringLiteral("delete_post_dialog"));
    setWindowTitle(dialog_name);
    label->setWordWrap(true);
    // Wide enough for the question on one line.
    setMinimumWidth(420);
    for (QAbstractButton* button : buttonBox->buttons())
        button->setAccessibleName(button->text().remove(QLatin1Char('&')));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &DeletePostDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &DeletePostDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(buttonBox);
}

DeletePostDialog::~DeletePostDialog() {
    stop_deletion();
}

void DeletePostDialog::accept() {
    if (_deletion)
        return;
    buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    _deletion = std::make_shared<PostDeletionWorker>(post_id, content_api_class);
    connect(_deletion.get(), &PostDeletionWorker::deleted, this, [this] {
        _deletion.reset();
        ConfDialog::accept();
    });
    connect(_deletion.get(), &PostDeletionWorker::failed, this, &DeletePostDialog::deletion_failed);
    _deletion->start(*QThreadPool::globalInstance());
}

void DeletePostDialog::reject() {
    stop_deletion();
    ConfDialog::reject();
}

void DeletePostDialog::stop_deletion() {
    if (!_deletion)
        return;
    disconnect(_deletion.get(), nullptr, this, nullptr);
    _deletion->stop();
    _deletion.reset();
}

void DeletePostDialog::deletion_failed(const QString& reason) {
    _deletion.reset();
    logger().error(QStringLiteral("the post %1 was not deleted remotely: %2").arg(post_id).arg(reason));
    // Shown over the window the dialog belongs to, since the dialog closes now.
    auto* box = new ContentMessageBox(
        parentWidget(), QString(), QStringLiteral("The post could not be deleted remotely: %1").arg(reason),
        QMessageBox::Critical);
    box->setStandardButtons(QMessageBox::Ok);
    ConfDialog::reject();
    ContentMessageBox::open_box(box);
}
