#include "gui/bulk/BulkImportPreviewDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
QTableWidget* mapping_table(const BulkImportPreview& preview, QWidget* parent) {
    auto* table = new QTableWidget(static_cast<int>(preview.columns.size()), 2, parent);
    table->setObjectName(QStringLiteral("column mapping"));
    table->setHorizontalHeaderLabels({QStringLiteral("Column"), QStringLiteral("Used as")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < table->rowCount(); ++i) {
        const BulkImportPreview::Column& column = preview.columns[static_cast<size_t>(i)];
        table->setItem(i, 0, new QTableWidgetItem(column.header));
        auto* use = new QTableWidgetItem(column.field.isEmpty() ? QStringLiteral("not used") : column.field);
        use->setToolTip(column.note);
        table->setItem(i, 1, use);
    }
    return table;
}

QString summary(const BulkImportPreview& preview) {
    if (!preview.problem.isEmpty())
        return preview.problem;
    const auto rows = [](size_t count) {
        return count == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(count);
    };
    if (preview.refused.empty())
        return QStringLiteral("%1 will be added.").arg(rows(preview.rows.size()));
    return QStringLiteral("%1 will be added; %2 refused, listed below.")
        .arg(rows(preview.rows.size()), rows(preview.refused.size()));
}
} // namespace

BulkImportPreviewDialog::BulkImportPreviewDialog(const BulkImportPreview& preview, QWidget* parent)
    : QDialog(parent), _preview(preview) {
    setObjectName(QStringLiteral("bulk import preview"));
    setWindowTitle(QStringLiteral("Import CSV"));
    auto* layout = new QVBoxLayout(this);
    auto* mapping_label = new QLabel(QStringLiteral("&Columns of the file:"), this);
    QTableWidget* mapping = mapping_table(_preview, this);
    mapping->setAccessibleName(QStringLiteral("Columns of the file"));
    mapping_label->setBuddy(mapping);
    auto* summary_label = new QLabel(summary(_preview), this);
    summary_label->setObjectName(QStringLiteral("import summary"));
    summary_label->setWordWrap(true);
    auto* refused_label = new QLabel(QStringLiteral("&Refused rows:"), this);
    auto* refused = new QListWidget(this);
    refused->setObjectName(QStringLiteral("refused rows"));
    refused->setAccessibleName(QStringLiteral("Refused rows"));
    refused_label->setBuddy(refused);
    for (const BulkImportPreview::Refusal& refusal : _preview.refused)
        refused->addItem(refusal.reason);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* add = buttons->button(QDialogButtonBox::Ok);
    add->setText(QStringLiteral("Add the rows"));
    add->setAccessibleName(QStringLiteral("Add the rows"));
    add->setEnabled(!_preview.rows.empty());
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(mapping_label);
    layout->addWidget(mapping);
    layout->addWidget(summary_label);
    layout->addWidget(refused_label);
    layout->addWidget(refused);
    layout->addWidget(buttons);
}
