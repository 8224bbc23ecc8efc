#include "gui/contents/DeletePostLocallyDialog.h"

#include "config/RecordTables.h"
#include "core/Logger.h"
#include "storage/OrloDB.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DeletePostLocallyDialog::DeletePostLocallyDialog(QWidget* parent, const QString& dialog_name, long long id,
                                                 const QString& table)
    : ConfDialog(parent), post_id(id), table_name(table),
      label(
          new QLabel(QStringLiteral("You about to delete the post locally, do you want to process?"), this)),
      buttonBox(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setObjectName(QStringLiteral("delete_post_locally_dialog"));
    setWindowTitle(dialog_name);
    label->setWordWrap(true);
    // Wide enough for the question on one line.
    setMinimumWidth(420);
    for (QAbstractButton* button : buttonBox->buttons())
        button->setAccessibleName(button->text().remove(QLatin1Char('&')));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &DeletePostLocallyDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &DeletePostLocallyDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(buttonBox);
}

void DeletePostLocallyDialog::accept() {
    OrloDB database(RecordTables::configured());
    if (!database.delete_by_id(post_id, table_name))
        logger().warning(QStringLiteral("no row %1 was deleted from %2").arg(post_id).arg(table_name));
    ConfDialog::accept();
}
