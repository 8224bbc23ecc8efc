#include "gui/bulk/BulkPasteDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

BulkPasteDialog::BulkPasteDialog(QWidget* parent) : QDialog(parent), _topics(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("bulk paste dialog"));
    setWindowTitle(QStringLiteral("Paste topics"));
    auto* label = new QLabel(QStringLiteral("&Topics, one a line:"), this);
    label->setBuddy(_topics);
    _topics->setObjectName(QStringLiteral("topics"));
    _topics->setAccessibleName(QStringLiteral("Topics, one a line"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Add topics"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("Add topics"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(_topics);
    layout->addWidget(buttons);
}

QString BulkPasteDialog::topics_text() const {
    return _topics->toPlainText();
}
