#pragma once
#include "workspace/BulkRow.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QTimeZone>
#include <vector>

// The rows of a bulk run for the bulk window's table. A row can be edited
// while it waits; once written it only shows how far it got. Rows the run
// changes come back through update_row(), which repaints that row alone.
class BulkQueueModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column {
        Topic,
        Keywords,
        ContentType,
        Template,
        Target,
        Categories,
        PublishDate,
        State,
        Progress,
        COLUMN_COUNT
    };

    explicit BulkQueueModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    void set_rows(std::vector<BulkRow> rows);
    void append_rows(const std::vector<BulkRow>& rows);
    void remove_row(int row);
    // Replaces the row of the same id; false when the model has none.
    bool update_row(const BulkRow& row);
    const std::vector<BulkRow>& rows() const { return _rows; }
    const BulkRow& row_at(int row) const { return _rows[static_cast<size_t>(row)]; }

    // Dates are shown and typed in the site's zone.
    void set_time_zone(const QTimeZone& zone);

    static QString state_text(BulkRow::State state);

  Q_SIGNALS:
    // The user changed a waiting row: it should be stored.
    void rowEdited(const BulkRow& row);

  private:
    QVariant display(const BulkRow& row, int column) const;
    bool edit(BulkRow& row, int column, const QString& text) const;
    void index_ids();

    std::vector<BulkRow> _rows;
    QHash<qint64, int> _row_of_id;
    QTimeZone _zone = QTimeZone::systemTimeZone();
};
