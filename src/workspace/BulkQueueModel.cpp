/*
 * Presents a bulk run's rows as a table for the bulk window and lets waiting rows be edited in
 * place. Rows live in _rows in display order, and _row_of_id maps each stored id to its position
 * so update_row can replace and repaint one row; index_ids rebuilds that map whenever positions
 * shift. Edits go through setData, which checks flags, applies edit to a copy and only then stores
 * it and emits rowEdited. Publish dates are kept in UTC and shown and typed in _zone.
 */
#include "workspace/BulkQueueModel.h"

#include "workspace/BulkCsvImport.h"
#include "workspace/BulkDateText.h"

namespace {
// One header per Column value in enum order; headerData indexes it by section.
const char* const HEADERS[BulkQueueModel::COLUMN_COUNT] = {"Topic",        "Keywords", "Content type",
                                                           "Template",     "Target",   "Categories",
                                                           "Publish date", "State",    "Progress"};
} // namespace

BulkQueueModel::BulkQueueModel(QObject* parent) : QAbstractTableModel(parent) {}

int BulkQueueModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

int BulkQueueModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QString BulkQueueModel::state_text(BulkRow::State state) {
    switch (state) {
    case BulkRow::State::Waiting:
        return QStringLiteral("Waiting");
    case BulkRow::State::Writing:
        return QStringLiteral("Writing");
    case BulkRow::State::Written:
        return QStringLiteral("Written");
    case BulkRow::State::Publishing:
        return QStringLiteral("Publishing");
    case BulkRow::State::Published:
        return QStringLiteral("Published");
    case BulkRow::State::Failed:
        return QStringLiteral("Failed");
    case BulkRow::State::Cancelled:
        return QStringLiteral("Cancelled");
    }
    return {};
}

QVariant BulkQueueModel::display(const BulkRow& row, int column) const {
    switch (column) {
    case Topic:
        return row.topic;
    case Keywords:
        return row.keywords;
    case ContentType:
        return row.content_type;
    case Template:
        return row.template_name;
    case Target:
        return row.target;
    case Categories:
        return row.categories.join(QStringLiteral(", "));
    case PublishDate:
        return BulkDateText::format(row.publish_date, _zone);
    case State:
        return state_text(row.state);
    case Progress: {
        // Progress reads as the count of finished elements and the cost so far with four decimals:
        // 3 elements and a cost of 0.12 show "3 elements, $0.1200".
        const QString elements = row.done_elements.size() == 1
                                     ? QStringLiteral("1 element")
                                     : QStringLiteral("%1 elements").arg(row.done_elements.size());
        return QStringLiteral("%1, $%2").arg(elements, QString::number(row.cost, 'f', 4));
    }
    default:
        return {};
    }
}

QVariant BulkQueueModel::data(const QModelIndex& index, int role) const {
    // Guards against indexes from a stale view before row_at reaches into _rows unchecked.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= COLUMN_COUNT)
        return {};
    const BulkRow& row = row_at(index.row());
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return display(row, index.column());
    // Why a row failed shows on its state.
    if (role == Qt::ToolTipRole && index.column() == State && !row.error.isEmpty())
        return row.error;
    return {};
}

QVariant BulkQueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= COLUMN_COUNT)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QLatin1String(HEADERS[section]);
}

Qt::ItemFlags BulkQueueModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Only the columns up to PublishDate, which come before State and Progress in the enum, can be
    // edited, and only while the row still waits.
    if (index.isValid() && index.column() <= PublishDate &&
        row_at(index.row()).state == BulkRow::State::Waiting)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool BulkQueueModel::edit(BulkRow& row, int column, const QString& typed) const {
    const QString text = typed.trimmed();
    switch (column) {
    case Topic:
        if (text.isEmpty())
            return false; // a row without a topic cannot be written
        row.topic = text;
        return true;
    case Keywords:
        row.keywords = text;
        return true;
    case ContentType:
        row.content_type = text;
        return true;
    case Template:
        row.template_name = text;
        return true;
    case Target:
        row.target = text;
        return true;
    case Categories:
        // A typed cell is split by the same rule as an imported categories cell.
        row.categories = BulkCsvImport::split_categories(text);
        return true;
    case PublishDate: {
        // An empty text parses to an invalid date and is accepted, clearing the publish date; only
        // non-empty text that does not parse is refused.
        const QDateTime date = BulkDateText::parse(text, _zone);
        if (!text.isEmpty() && !date.isValid())
            return false;
        row.publish_date = date;
        return true;
    }
    default:
        return false;
    }
}

bool BulkQueueModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    BulkRow& row = _rows[static_cast<size_t>(index.row())];
    // The edit works on a copy so that a refused value leaves the row, the view and the store
    // untouched.
    BulkRow edited = row;
    if (!edit(edited, index.column(), value.toString()))
        return false;
    row = std::move(edited);
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    Q_EMIT rowEdited(row);
    return true;
}

void BulkQueueModel::index_ids() {
    _row_of_id.clear();
    _row_of_id.reserve(static_cast<qsizetype>(_rows.size()));
    for (size_t i = 0; i < _rows.size(); ++i) {
        // Rows not yet stored carry no positive id and stay out of the map, so update_row cannot
        // reach them.
        if (_rows[i].id > 0)
            _row_of_id.insert(_rows[i].id, static_cast<int>(i));
    }
}

void BulkQueueModel::set_rows(std::vector<BulkRow> rows) {
    beginResetModel();
    _rows = std::move(rows);
    index_ids();
    endResetModel();
}

void BulkQueueModel::append_rows(const std::vector<BulkRow>& rows) {
    if (rows.empty())
        return;
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    for (const BulkRow& row : rows) {
        // New rows go at the end, so existing positions stay right and the map only gains entries.
        if (row.id > 0)
            _row_of_id.insert(row.id, static_cast<int>(_rows.size()));
        _rows.push_back(row);
    }
    endInsertRows();
}

void BulkQueueModel::remove_row(int row) {
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    _rows.erase(_rows.begin() + row);
    // Erasing shifts every later row up by one, so the whole id map is rebuilt.
    index_ids();
    endRemoveRows();
}

bool BulkQueueModel::update_row(const BulkRow& row) {
    const auto found = _row_of_id.constFind(row.id);
    // Ids of zero or below never enter the map; such a row, or one whose id is absent, is reported
    // as not found.
    if (row.id <= 0 || found == _row_of_id.constEnd())
        return false;
    _rows[static_cast<size_t>(*found)] = row;
    Q_EMIT dataChanged(index(*found, 0), index(*found, COLUMN_COUNT - 1));
    return true;
}

void BulkQueueModel::set_time_zone(const QTimeZone& zone) {
    _zone = zone.isValid() ? zone : QTimeZone::utc();
    // Only the PublishDate column depends on the zone, so only it is repainted; with no rows there
    // is no range to signal.
    if (!_rows.empty())
        Q_EMIT dataChanged(index(0, PublishDate), index(rowCount() - 1, PublishDate));
}
