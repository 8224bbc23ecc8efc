#include "gui/common/ContentMessageBox.h"

ContentMessageBox::ContentMessageBox(QWidget* parent, const QString& dialog_name, const QString& text,
                                     QMessageBox::Icon type)
    : QMessageBox(parent) {
    setObjectName(QStringLiteral("content_message_box"));
    setWindowTitle(dialog_name);
    setText(text);
    setIcon(type);
    setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    setAccessibleName(text);
}

void ContentMessageBox::notice(QWidget* parent, const QString& text, QMessageBox::Icon type) {
    ContentMessageBox box(parent, QString(), text, type);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

ContentMessageBox* ContentMessageBox::notice_without_waiting(QWidget* parent, const QString& text,
                                                             QMessageBox::Icon type) {
    auto* box = new ContentMessageBox(parent, QString(), text, type);
    box->setStandardButtons(QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    return box;
}

bool ContentMessageBox::ask(QWidget* parent, const QString& text, QMessageBox::Icon type) {
    ContentMessageBox box(parent, QString(), text, type);
    return box.exec() == QMessageBox::Yes;
}
