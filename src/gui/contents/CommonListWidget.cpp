#include "gui/contents/CommonListWidget.h"

#include "gui/common/ContentMessageBox.h"
#include "gui/common/Icons.h"
#include "gui/contents/CommonListItemWidget.h"
#include "gui/contents/CommonListSignals.h"
#include "gui/contents/ContentTypeStackedWidget.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "storage/ContentManager.h"
#include "workspace/ContentSession.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSet>

const QString CommonListWidget::DELETE_QUESTION = QStringLiteral(
    "The content will be permanently deleted and cannot be recovered. Are you sure you want to proceed?");
const QString CommonListWidget::CLEAR_QUESTION =
    QStringLiteral("You are about to clean generated content if exit. Are you sure you want to proceed?");
const QString CommonListWidget::NO_TARGET_NOTICE =
    QStringLiteral("You need to set a target conf before publish");
const QString CommonListWidget::EMPTY_NAME_WARNING = QStringLiteral("Please enter a valid name.");

CommonListWidget::CommonListWidget(const QString& content_type, ContentTypeStackedWidget* workspaces,
                                   QWidget* parent)
    : QListWidget(parent), signals(new CommonListSignals(this)), _content_type(content_type),
      _workspaces(workspaces) {
    setObjectName(QStringLiteral("content_list"));
    setAccessibleName(QStringLiteral("Contents"));
    // The column is narrow: long names wrap instead of scrolling sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &CommonListWidget::show_context_menu);
    connect(this, &QListWidget::itemDoubleClicked, this, &CommonListWidget::open_editor);
}

QString CommonListWidget::item_uniqueness(const QString& item) const {
    QSet<QString> taken;
    for (int i = 0; i < count(); ++i)
        taken.insert(QListWidget::item(i)->text());
    if (!taken.contains(item))
        return item;
    for (int n = 2;; ++n) {
        const QString candidate = item + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

CommonListItemWidget* CommonListWidget::entry(int row) const {
    return static_cast<CommonListItemWidget*>(item(row));
}

bool CommonListWidget::takeItem(int row) {
    CommonListItemWidget* taken = entry(row);
    if (!taken || !delete_document(taken))
        return false;
    delete QListWidget::takeItem(row);
    return true;
}

bool CommonListWidget::delete_document(CommonListItemWidget* item) {
    const std::shared_ptr<ContentManager>& content = item->additional_data.content;
    // A document already gone from the disk counts as deleted.
    if (!content || content->delete_() || !QFileInfo::exists(content->user_path))
        return true;
    const QString reason = content->last_error();
    ContentMessageBox::notice(
        this,
        QStringLiteral("The content %1 could not be deleted%2. It is kept.")
            .arg(item->text(), reason.isEmpty() ? QString() : QStringLiteral(": ") + reason),
        QMessageBox::Warning);
    return false;
}

void CommonListWidget::open_editor(QListWidgetItem* item) {
    if (!item || line_edit)
        return;
    line_edit = new QLineEdit(viewport());
    line_edit->setObjectName(QStringLiteral("content_name_editor"));
    line_edit->setAccessibleName(QStringLiteral("Content name"));
    line_edit->setFrame(false);
    line_edit->setAlignment(Qt::AlignCenter);
    line_edit->setText(item->text());
    line_edit->selectAll();
    line_edit->setGeometry(visualItemRect(item).intersected(viewport()->rect()));
    connect(line_edit, &QLineEdit::editingFinished, this, &CommonListWidget::finish_editing);
    line_edit->show();
    line_edit->setFocus(Qt::OtherFocusReason);
}

void CommonListWidget::finish_editing() {
    // Enter and the loss of focus that follows both finish editing: act once.
    QLineEdit* editor = line_edit;
    if (!editor)
        return;
    line_edit = nullptr;
    disconnect(editor, nullptr, this, nullptr);
    editor->hide();
    editor->deleteLater();

    QListWidgetItem* current = currentItem();
    if (!current)
        return;
    const QString text = editor->text();
    if (text.isEmpty()) {
        ContentMessageBox box(this, QStringLiteral("Error"), EMPTY_NAME_WARNING, QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return;
    }
    // The same text again is no change (itemChanged is not emitted), so nothing is renamed.
    current->setText(text);
}

QMenu* CommonListWidget::create_context_menu(CommonListItemWidget* item) {
    const Icons& icons = Icons::get();
    auto* menu = new QMenu(this);
    menu->setAccessibleName(QStringLiteral("Content actions"));
    if (count() > 1) {
        QAction* remove = menu->addAction(icons.bin, QStringLiteral("Delete"));
        connect(remove, &QAction::triggered, this, [this, item]() { delete_entry(item); });
    }
    connect(menu->addAction(icons.eraser, QStringLiteral("Clear")), &QAction::triggered, this,
            &CommonListWidget::clear_current);
    connect(menu->addAction(icons.download, QStringLiteral("Save")), &QAction::triggered, this,
            &CommonListWidget::save_current);
    connect(menu->addAction(icons.share, QStringLiteral("Export")), &QAction::triggered, this,
            &CommonListWidget::export_current);
    connect(menu->addAction(icons.paper_plane, QStringLiteral("Publish")), &QAction::triggered, this,
            &CommonListWidget::publish_current);
    return menu;
}

void CommonListWidget::show_context_menu(const QPoint& pos) {
    auto* item = static_cast<CommonListItemWidget*>(itemAt(pos));
    if (!item)
        return; // empty space
    QMenu* menu = create_context_menu(item);
    menu->exec(viewport()->mapToGlobal(pos));
    menu->deleteLater();
}

void CommonListWidget::delete_entry(CommonListItemWidget* item) {
    const int position = row(item);
    if (position < 0 || !ContentMessageBox::ask(this, DELETE_QUESTION))
        return;
    // The workspace is dropped only once the document is gone: a refused deletion keeps both.
    // Dropping it cannot bring the file back: no result of its workers is handled in between.
    if (!delete_document(item))
        return;
    Q_EMIT signals->deleted(QVariant::fromValue(item));
    delete QListWidget::takeItem(row(item));
}

void CommonListWidget::clear_current() {
    ContentGeneratorWidget* workspace = _workspaces->current_workspace();
    if (workspace && ContentMessageBox::ask(this, CLEAR_QUESTION))
        workspace->_clear_content();
}

void CommonListWidget::save_current() {
    if (ContentGeneratorWidget* workspace = _workspaces->current_workspace())
        workspace->_save_content();
}

void CommonListWidget::export_current() {
    if (ContentGeneratorWidget* workspace = _workspaces->current_workspace())
        workspace->_export_content();
}

void CommonListWidget::publish_current() {
    ContentGeneratorWidget* workspace = _workspaces->current_workspace();
    if (!workspace)
        return;
    const QString target_conf = workspace->session()->target_conf();
    if (target_conf.isEmpty()) {
        // The defaults of the shared box (Yes and No); the answer changes nothing.
        ContentMessageBox box(this, QString(), NO_TARGET_NOTICE);
        box.exec();
        return;
    }
    const QString target_name = workspace->session()->target_name();
    const QString question =
        QStringLiteral("You are about to publish the content to %1 using the conf %2 . Are you "
                       "sure you want to proceed?")
            .arg(target_name, target_conf);
    if (ContentMessageBox::ask(this, question))
        workspace->_publish_content();
}
