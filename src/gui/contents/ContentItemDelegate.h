#pragma once
#include <QIcon>
#include <QStyledItemDelegate>

// Draws a content list row with the note icon of its published state. The
// state is asked of the model only when a row is painted, so laying out a long
// list reads no document.
class ContentItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The icon the row shows.
    static QIcon icon(const QModelIndex& index);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
