#pragma once
#include "core/Json.h"

#include <QAbstractListModel>
#include <QStringList>
#include <memory>
#include <vector>

class ContentManager;

// The contents of one content type as a list: one row per document, named
// after its file. Listing reads the folder only; a document is parsed when a
// row is opened, and its published state when a view first asks for it (the
// rows on screen), so a type with many contents lists at once.
//
// An opened document is shared with whoever holds it (the content's
// workspace), so a rename made through the list is seen by its later saves.
class ContentListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    // Qt::DisplayRole and Qt::EditRole give the name, PublishedRole whether the
    // document has a remote_id.
    enum Role { PublishedRole = Qt::UserRole + 1 };

    // Lists the type's documents in directory order.
    explicit ContentListModel(const QString& content_type, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    QString content_type() const { return _content_type; }
    QString name(int row) const;
    QStringList names() const;
    // The row of the document of that name; -1 when none.
    int row_named(const QString& name) const;
    // The row whose document is this object; -1 when none has it open.
    int row_of(const ContentManager* content) const;

    // The document of the row, read when no one holds it open; null when out of range.
    std::shared_ptr<ContentManager> content(int row);

    // Adds a row for a document just created; returns its row.
    int append(std::shared_ptr<ContentManager> content);
    void remove(int row);
    // After the document was renamed (or a rename refused), the row shows its name.
    void refresh_name(int row);
    // Shows the row as published from now on.
    void mark_published(int row);

    // Whether a stored document has a remote_id, i.e. was published.
    static bool is_published(const Json& document);

  private:
    struct Entry {
        QString name;
        std::weak_ptr<ContentManager> content;
        // -1 until read, then 0 or 1.
        mutable signed char published = -1;
    };

    bool published(const Entry& entry) const;
    QString path_of(const Entry& entry) const;

    QString _content_type;
    // Where the type's documents are; a row's file is {name}.json there.
    QString _folder;
    std::vector<Entry> _entries;
};
