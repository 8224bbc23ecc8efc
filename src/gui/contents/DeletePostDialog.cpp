#include "gui/contents/DeletePostDialog.h"

#include "core/Logger.h"
#include "gui/common/ContentMessageBox.h"
#include "publishing/WordpressApi.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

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

QString DeletePostDialog::delete_remotely() {
    if (!content_api_class)
        return QStringLiteral("no site is configured");
    try {
        if (content_api_class->delete_post(post_id))
            return {};
        return QStringLiteral("the site did not delete it");
    } catch (const std::exception& error) {
        const QString text = QString::fromStdString(error.what());
        return text.isEmpty() ? QStringLiteral("the site could not be reached") : text;
    }
}

void DeletePostDialog::accept() {
    const QString failure = delete_remotely();
    if (failure.isEmpty()) {
        ConfDialog::accept();
        return;
    }
    logger().error(QStringLiteral("the post %1 was not deleted remotely: %2").arg(post_id).arg(failure));
    ContentMessageBox::notice(this, QStringLiteral("The post could not be deleted remotely: %1").arg(failure),
                              QMessageBox::Critical);
    ConfDialog::reject();
}
