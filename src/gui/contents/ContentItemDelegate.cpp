#include "gui/contents/ContentItemDelegate.h"

#include "gui/common/Icons.h"
#include "workspace/ContentListModel.h"

#include <QApplication>
#include <QStyle>

QIcon ContentItemDelegate::icon(const QModelIndex& index) {
    return index.data(ContentListModel::PublishedRole).toBool() ? Icons::get().note_on : Icons::get().note;
}

void ContentItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->icon = icon(index);
}

QSize ContentItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Both icons have one size: the published state is not needed here.
    QStyleOptionViewItem sized = option;
    QStyledItemDelegate::initStyleOption(&sized, index);
    sized.features |= QStyleOptionViewItem::HasDecoration;
    sized.icon = Icons::get().note;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    return style->sizeFromContents(QStyle::CT_ItemViewItem, &sized, QSize(), widget);
}
