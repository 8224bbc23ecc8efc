#include "gui/contents/CommonListWidget.h"

#include "gui/common/ContentMessageBox.h"
#include "gui/common/Icons.h"
#include "gui/contents/CommonListSignals.h"
#include "gui/contents/ContentItemDelegate.h"
#include "gui/contents/ContentTypeStackedWidget.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "storage/ContentManager.h"
#include "workspace/ContentListModel.h"
#include "workspace/ContentSession.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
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
    : QListView(parent), signals(new CommonListSignals(this)), _content_type(content_type),
      _workspaces(workspaces), _model(new ContentListModel(content_type, this)) {
    setObjectName(QStringLiteral("content_list"));
    setAccessibleName(QStringLiteral("Contents"));
    setModel(_model);
    setItemDelegate(new ContentItemDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows of one height are laid out without measuring each name, which keeps
    // a list of thousands quick; the column is narrow, so a long name is cut in
    // the middle and shown whole in its tool tip.
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideMiddle);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &CommonListWidget::show_context_menu);
    connect(this, &QAbstractItemView::doubleClicked, this, &CommonListWidget::open_editor);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                Q_EMIT currentRowChanged(current.isValid() ? current.row() : -1);
            });
}

QString CommonListWidget::item_uniqueness(const QString& item) const {
    const QStringList names = _model->names();
    const QSet<QString> taken(names.begin(), names.end());
    if (!taken.contains(item))
        return item;
    for (int n = 2;; ++n) {
        const QString candidate = item + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

int CommonListWidget::count() const {
    return _model->rowCount();
}

int CommonListWidget::currentRow() const {
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

void CommonListWidget::setCurrentRow(int row) {
    setCurrentIndex(_model->index(row));
}

QString CommonListWidget::text(int row) const {
    return _model->name(row);
}

int CommonListWidget::row_named(const QString& name) const {
    return _model->row_named(name);
}

std::shared_ptr<ContentManager> CommonListWidget::content(int row) const {
    return _model->content(row);
}

QIcon CommonListWidget::icon(int row) const {
    return ContentItemDelegate::icon(_model->index(row));
}

QRect CommonListWidget::row_rect(int row) const {
    return visualRect(_model->index(row));
}

bool CommonListWidget::takeItem(int row) {
    if (row < 0 || row >= count() || !delete_document(row))
        return false;
    _model->remove(row);
    return true;
}

bool CommonListWidget::delete_document(int row) {
    const std::shared_ptr<ContentManager> content = _model->content(row);
    // A document already gone from the disk counts as deleted.
    if (!content || content->delete_() || !QFileInfo::exists(content->user_path))
        return true;
    const QString reason = content->last_error();
    ContentMessageBox::show_notice(
        this,
        QStringLiteral("The content %1 could not be deleted%2. It is kept.")
            .arg(text(row), reason.isEmpty() ? QString() : QStringLiteral(": ") + reason),
        QMessageBox::Warning);
    return false;
}

void CommonListWidget::open_editor(const QModelIndex& index) {
    if (!index.isValid() || line_edit)
        return;
    line_edit = new QLineEdit(viewport());
    line_edit->setObjectName(QStringLiteral("content_name_editor"));
    line_edit->setAccessibleName(QStringLiteral("Content name"));
    line_edit->setFrame(false);
    line_edit->setAlignment(Qt::AlignCenter);
    line_edit->setText(index.data().toString());
    line_edit->selectAll();
    line_edit->setGeometry(visualRect(index).intersected(viewport()->rect()));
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

    const int row = currentRow();
    if (row < 0)
        return;
    const QString text = editor->text();
    if (text.isEmpty()) {
        auto* box =
            new ContentMessageBox(this, QStringLiteral("Error"), EMPTY_NAME_WARNING, QMessageBox::Warning);
        box->setStandardButtons(QMessageBox::Ok);
        ContentMessageBox::open_box(box);
        return;
    }
    // The same text again is no change, so nothing is renamed.
    if (text != this->text(row))
        Q_EMIT rename_requested(row, text);
}

QMenu* CommonListWidget::create_context_menu(int row) {
    const Icons& icons = Icons::get();
    auto* menu = new QMenu(this);
    menu->setAccessibleName(QStringLiteral("Content actions"));
    if (count() > 1) {
        QAction* remove = menu->addAction(icons.bin, QStringLiteral("Delete"));
        const QPersistentModelIndex entry(_model->index(row));
        connect(remove, &QAction::triggered, this, [this, entry]() { delete_entry(entry); });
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
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return; // empty space
    QMenu* menu = create_context_menu(index.row());
    menu->exec(viewport()->mapToGlobal(pos));
    menu->deleteLater();
}

void CommonListWidget::delete_entry(const QPersistentModelIndex& entry) {
    if (!entry.isValid())
        return;
    ContentMessageBox::ask(this, DELETE_QUESTION, QMessageBox::Question, [this, entry](bool yes) {
        // The row may have gone while the question was open.
        if (!yes || !entry.isValid())
            return;
        const int row = entry.row();
        const std::shared_ptr<ContentManager> content = _model->content(row);
        // The workspace is dropped only once the document is gone: a refused deletion keeps both.
        // Dropping it cannot bring the file back: no result of its workers is handled in between.
        if (!delete_document(row))
            return;
        Q_EMIT signals->deleted(content.get());
        _model->remove(entry.row());
    });
}

void CommonListWidget::clear_current() {
    const QPointer<ContentGeneratorWidget> workspace = _workspaces->current_workspace();
    if (!workspace)
        return;
    ContentMessageBox::ask(this, CLEAR_QUESTION, QMessageBox::Question, [workspace](bool yes) {
        if (yes && workspace)
            workspace->_clear_content();
    });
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
        ContentMessageBox::open_box(new ContentMessageBox(this, QString(), NO_TARGET_NOTICE));
        return;
    }
    const QString target_name = workspace->session()->target_name();
    const QString question =
        QStringLiteral("You are about to publish the content to %1 using the conf %2 . Are you "
                       "sure you want to proceed?")
            .arg(target_name, target_conf);
    const QPointer<ContentGeneratorWidget> publisher = workspace;
    ContentMessageBox::ask(this, question, QMessageBox::Question, [publisher](bool yes) {
        if (yes && publisher)
            publisher->_publish_content();
    });
}
