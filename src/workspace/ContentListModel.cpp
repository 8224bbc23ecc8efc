/*
 * Lists a content type's documents as a Qt list model. The constructor takes file names only.
 * content() opens a document on demand and keeps a weak reference, so an open ContentManager is
 * shared but not kept alive by the list. The published flag is cached per entry, taken from the
 * open document or read from the entry's file when a view first asks.
 */
#include "workspace/ContentListModel.h"

#include "core/Utils.h"
#include "storage/ContentManager.h"

ContentListModel::ContentListModel(const QString& content_type, QObject* parent)
    : QAbstractListModel(parent), _content_type(content_type),
      _folder(USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + content_type + QStringLiteral("/contents")) {
    const std::vector<File> files = ContentManager::get_files(content_type);
    _entries.reserve(files.size());
    for (const File& file : files)
        _entries.push_back(Entry{file.name, {}});
}

int ContentListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_entries.size());
}

QVariant ContentListModel::data(const QModelIndex& index, int role) const {
    // rowCount() with no argument counts the top-level rows, so this bounds the row to the
    // entries.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Entry& entry = _entries[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return entry.name;
    case PublishedRole:
        return published(entry);
    default:
        return {};
    }
}

QString ContentListModel::name(int row) const {
    return row >= 0 && row < rowCount() ? _entries[static_cast<size_t>(row)].name : QString();
}

QStringList ContentListModel::names() const {
    QStringList all;
    all.reserve(rowCount());
    for (const Entry& entry : _entries)
        all << entry.name;
    return all;
}

int ContentListModel::row_named(const QString& name) const {
    for (size_t row = 0; row < _entries.size(); ++row) {
        if (_entries[row].name == name)
            return static_cast<int>(row);
    }
    return -1;
}

int ContentListModel::row_of(const ContentManager* content) const {
    if (!content)
        return -1;
    for (size_t row = 0; row < _entries.size(); ++row) {
        // lock() gives null for an entry no one holds open, so such an entry never matches a
        // non-null content.
        if (_entries[row].content.lock().get() == content)
            return static_cast<int>(row);
    }
    return -1;
}

std::shared_ptr<ContentManager> ContentListModel::content(int row) {
    if (row < 0 || row >= rowCount())
        return nullptr;
    Entry& entry = _entries[static_cast<size_t>(row)];
    std::shared_ptr<ContentManager> open = entry.content.lock();
    // When the weak reference expired or was never set, the document is read from its file again,
    // cached weakly, and its published flag is refreshed from the data.
    if (!open) {
        open = std::make_shared<ContentManager>(path_of(entry));
        entry.content = open;
        entry.published = is_published(open->data) ? 1 : 0;
    }
    return open;
}

int ContentListModel::append(std::shared_ptr<ContentManager> content) {
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    // A null content still gets a row, with an empty name and published 0.
    const signed char published = content && is_published(content->data) ? 1 : 0;
    _entries.push_back(Entry{content ? content->filename : QString(), content});
    _entries.back().published = published;
    endInsertRows();
    return row;
}

void ContentListModel::remove(int row) {
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    _entries.erase(_entries.begin() + row);
    endRemoveRows();
}

void ContentListModel::refresh_name(int row) {
    if (row < 0 || row >= rowCount())
        return;
    Entry& entry = _entries[static_cast<size_t>(row)];
    // Only an open document can give the new name; otherwise the row keeps its old name, but
    // dataChanged is still emitted.
    if (const std::shared_ptr<ContentManager> open = entry.content.lock())
        entry.name = open->filename;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole});
}

void ContentListModel::mark_published(int row) {
    if (row < 0 || row >= rowCount())
        return;
    _entries[static_cast<size_t>(row)].published = 1;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, {PublishedRole});
}

bool ContentListModel::is_published(const Json& document) {
    // A document counts as published only when it is an object whose remote_id has non-empty text.
    return document.is_object() && document.contains("remote_id") &&
           !json_text(document["remote_id"]).empty();
}

bool ContentListModel::published(const Entry& entry) const {
    // Computed once per entry and stored through the mutable member from const data(); content()
    // and mark_published overwrite it later.
    if (entry.published < 0) {
        const std::shared_ptr<ContentManager> open = entry.content.lock();
        entry.published = is_published(open ? open->data : read_json_path(path_of(entry))) ? 1 : 0;
    }
    return entry.published == 1;
}

QString ContentListModel::path_of(const Entry& entry) const {
    return _folder + QLatin1Char('/') + entry.name + QStringLiteral(".json");
}
