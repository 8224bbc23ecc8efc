/*
 * Keeps bulk queues, their rows and their batch records in an SQLite file through a connection of
 * its own, named uniquely per store. The constructor opens the file, switches it to WAL and
 * creates or upgrades the tables inside one immediate transaction. Any failure leaves a message
 * for the user in _problem. Lists and id lists are stored as JSON text, times as ISO text in UTC,
 * and states as names whose array order matches the enums. create_queue gives rows the ids that
 * update_row later needs.
 */
#include "workspace/BulkQueueStore.h"

#include "core/Logger.h"
#include "core/Utils.h"

#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

namespace {
// How long a statement waits for another connection's lock before failing, in milliseconds.
constexpr int BUSY_TIMEOUT_MS = 5000;

// Position in each array is the enum value: state_name indexes by it and state_of casts the index
// back, so a new enum value needs its name added at the same place.
const char* const QUEUE_STATES[] = {"running", "paused", "finished", "cancelled"};
const char* const ROW_STATES[] = {"waiting",   "writing", "written",  "publishing",
                                  "published", "failed",  "cancelled"};

// The row columns after id, in the order of the statements below.
const char* const ROW_COLUMNS =
    "queue_id, position, topic, keywords, content_type, template_name, target, categories, publish_date, "
    "content_name, state, done_elements, error, cost";

// QSqlDatabase keeps connections by name, so each store takes its own; the atomic counter keeps
// names distinct across threads.
QString next_connection_name() {
    static std::atomic<quint64> counter{0};
    return QStringLiteral("quillory-bulk-%1").arg(++counter);
}

// Lists are stored as a JSON array of strings; an empty list becomes "[]", not NULL.
QString list_text(const QStringList& list) {
    Json array = Json::array();
    for (const QString& item : list)
        array.push_back(to_std(item));
    return to_qstring(array.dump());
}

// Only an array is accepted and non-string items are skipped; unparsable or NULL text gives an
// empty list rather than an exception, as parse is told not to throw.
QStringList list_of(const QString& text) {
    QStringList list;
    const Json array = Json::parse(text.toStdString(), nullptr, false);
    if (!array.is_array())
        return list;
    for (const Json& item : array) {
        if (item.is_string())
            list.append(to_qstring(item.get<std::string>()));
    }
    return list;
}

QString ids_text(const QList<qint64>& ids) {
    // Row ids are stored as a JSON array of integers, such as [4,7,9].
    Json array = Json::array();
    for (qint64 id : ids)
        array.push_back(id);
    return to_qstring(array.dump());
}

// The same tolerance for id lists: only integer items are kept.
QList<qint64> ids_of(const QString& text) {
    QList<qint64> ids;
    const Json array = Json::parse(text.toStdString(), nullptr, false);
    if (!array.is_array())
        return ids;
    for (const Json& item : array) {
        if (item.is_number_integer())
            ids.append(item.get<qint64>());
    }
    return ids;
}

// Times are written in UTC with milliseconds; an invalid time becomes an empty string.
QString time_text(const QDateTime& when) {
    return when.isValid() ? when.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// A NULL column gives an invalid time; otherwise the stored ISO text is read back and converted to
// UTC.
QDateTime time_of(const QVariant& value) {
    if (value.isNull())
        return {};
    QDateTime when = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return when.isValid() ? when.toUTC() : QDateTime();
}

template <class State, size_t N>
State state_of(const QString& text, const char* const (&names)[N], State fallback) {
    for (size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(names[i]))
            return static_cast<State>(i);
    }
    return fallback;
}

// Text columns are bound as text even when empty: a null QString would be NULL.
QVariant text_value(const QString& text) {
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// Binds the twelve row values in ROW_COLUMNS order after position; an insert binds queue_id and
// position first, an update binds the id after.
void bind_row(QSqlQuery& query, const BulkRow& row) {
    for (const QString& text : {row.topic, row.keywords, row.content_type, row.template_name, row.target})
        query.addBindValue(text_value(text));
    query.addBindValue(list_text(row.categories));
    // A missing publish date is stored as NULL, which time_of reads back as an invalid date.
    query.addBindValue(row.publish_date.isValid() ? QVariant(time_text(row.publish_date)) : QVariant());
    query.addBindValue(text_value(row.content_name));
    query.addBindValue(BulkQueueStore::state_name(row.state));
    query.addBindValue(list_text(row.done_elements));
    query.addBindValue(text_value(row.error));
    query.addBindValue(row.cost);
}
} // namespace

BulkQueueStore::BulkQueueStore()
    : BulkQueueStore(USER_HOME_APP_DIRECTORY() + QStringLiteral("/orlo_db.db")) {}

BulkQueueStore::BulkQueueStore(const QString& database_path) : _connection_name(next_connection_name()) {
    open(database_path);
}

BulkQueueStore::~BulkQueueStore() {
    _db.close();
    _db = QSqlDatabase(); // the last handle must be gone before the connection is removed
    QSqlDatabase::removeDatabase(_connection_name);
}

QString BulkQueueStore::state_name(BulkQueue::State state) {
    return QLatin1String(QUEUE_STATES[static_cast<int>(state)]);
}

QString BulkQueueStore::state_name(BulkRow::State state) {
    return QLatin1String(ROW_STATES[static_cast<int>(state)]);
}

void BulkQueueStore::open(const QString& database_path) {
    // Adding the database under the unique name keeps this store's connection apart from any other
    // in the process.
    _db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection_name);
    _db.setDatabaseName(database_path);
    // Lets a statement wait up to BUSY_TIMEOUT_MS for another connection's write lock.
    _db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BUSY_TIMEOUT_MS));
    QString failure;
    if (!_db.open()) {
        failure =
            _db.lastError().text().isEmpty() ? QStringLiteral("it cannot be opened") : _db.lastError().text();
    } else {
        // SQLite opens lazily: the first statement is what finds a file that is no database.
        QSqlQuery wal(_db);
        // WAL lets other connections read while this one writes, and the setting stays with the
        // file.
        const bool journal = wal.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        if (!journal)
            failure = wal.lastError().text().isEmpty() ? QStringLiteral("it is not a database")
                                                       : wal.lastError().text();
        // Its answer row left unread would hold the statement open and keep any commit from ending.
        wal.finish();
        // Tables are made only once the file has proved to be a database.
        if (journal && !create_schema())
            failure = QStringLiteral("its bulk tables could not be made");
    }
    if (failure.isEmpty())
        return;
    _problem = QStringLiteral("The bulk queues cannot be kept in the database %1 (%2): a bulk run could not "
                              "resume after it stops. Check that the file is writable and not damaged.")
                   .arg(database_path, failure);
    logger().error(_problem);
}

// Runs one statement without binding; a failure is logged with the statement cut to its first 80
// characters, and returned as false.
bool BulkQueueStore::run(const QString& statement) {
    QSqlQuery query(_db);
    if (query.exec(statement))
        return true;
    logger().error(
        QStringLiteral("bulk queue store: %1 (%2)").arg(query.lastError().text(), statement.left(80)));
    return false;
}

bool BulkQueueStore::create_schema() {
    // IMMEDIATE: another connection making the same tables waits, then finds them.
    if (!run(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    // A failed migration or commit rolls the whole schema change back, so its statements land
    // together or not at all.
    if (migrate() && run(QStringLiteral("COMMIT")))
        return true;
    run(QStringLiteral("ROLLBACK"));
    return false;
}

bool BulkQueueStore::migrate() {
    // Every table is made only when missing, so a file of any earlier version
    // gets what it lacks and keeps every queue and row it holds.
    const QStringList version_1 = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS bulk_schema (version integer NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS bulk_queues (id integer PRIMARY KEY AUTOINCREMENT, "
                       "created text NOT NULL, state text NOT NULL, options text NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS bulk_rows (id integer PRIMARY KEY AUTOINCREMENT, "
                       "queue_id integer NOT NULL REFERENCES bulk_queues (id) ON DELETE CASCADE, "
                       "position integer NOT NULL, topic text, keywords text, content_type text, "
                       "template_name text, target text, categories text, publish_date text, "
                       "content_name text, state text, done_elements text, error text, cost real)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS bulk_rows_by_queue ON bulk_rows (queue_id, position)")};
    const QStringList version_2 = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS bulk_batches (id integer PRIMARY KEY AUTOINCREMENT, "
                       "queue_id integer NOT NULL REFERENCES bulk_queues (id) ON DELETE CASCADE, "
                       "element text NOT NULL, row_ids text NOT NULL, batch_id text NOT NULL, "
                       "state text NOT NULL, created text NOT NULL, settled integer NOT NULL DEFAULT 0)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS bulk_batches_by_queue ON bulk_batches (queue_id, settled)")};
    // Both versions' statements run on every open; each does nothing when its table or index
    // exists.
    for (const QString& statement : version_1 + version_2) {
        if (!run(statement))
            return false;
    }
    QSqlQuery version(_db);
    // max() over an empty table still yields one row holding NULL, so next() fails only on a query
    // error.
    if (!version.exec(QStringLiteral("SELECT max(version) FROM bulk_schema")) || !version.next())
        return false;
    const QVariant stored = version.value(0);
    // The read is released before the INSERT or UPDATE below, which runs in the same transaction.
    version.finish();
    // A NULL maximum means a fresh table, so the current version is recorded.
    if (stored.isNull())
        return run(QStringLiteral("INSERT INTO bulk_schema (version) VALUES (%1)").arg(SCHEMA_VERSION));
    // A newer version's file keeps its number: its own tables are left alone.
    if (stored.toInt() < SCHEMA_VERSION) {
        logger().info(QStringLiteral("bulk tables moved from version %1 to %2")
                          .arg(stored.toInt())
                          .arg(SCHEMA_VERSION));
        return run(QStringLiteral("UPDATE bulk_schema SET version = %1").arg(SCHEMA_VERSION));
    }
    return true;
}

std::optional<qint64> BulkQueueStore::create_queue(const BulkQueueOptions& options,
                                                   std::vector<BulkRow>& rows) {
    // The queue and all its rows go in one transaction, so a failure stores neither.
    if (!is_open() || !_db.transaction())
        return std::nullopt;
    QSqlQuery queue(_db);
    queue.prepare(QStringLiteral("INSERT INTO bulk_queues (created, state, options) VALUES (?, ?, ?)"));
    queue.addBindValue(time_text(QDateTime::currentDateTimeUtc()));
    queue.addBindValue(state_name(BulkQueue::State::Running));
    queue.addBindValue(to_qstring(options.to_json().dump()));
    if (!queue.exec()) {
        logger().error(QStringLiteral("bulk queue not stored: %1").arg(queue.lastError().text()));
        _db.rollback();
        return std::nullopt;
    }
    // The new queue's AUTOINCREMENT id, bound into each of its rows.
    const qint64 queue_id = queue.lastInsertId().toLongLong();
    QSqlQuery insert(_db);
    insert.prepare(
        QStringLiteral("INSERT INTO bulk_rows (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .arg(QLatin1String(ROW_COLUMNS)));
    std::vector<qint64> ids;
    for (size_t position = 0; position < rows.size(); ++position) {
        insert.addBindValue(queue_id);
        // The row's index in the vector is its position, which rows() sorts by to give them back
        // in the same order.
        insert.addBindValue(static_cast<qint64>(position));
        bind_row(insert, rows[position]);
        if (!insert.exec()) {
            logger().error(QStringLiteral("bulk queue not stored: %1").arg(insert.lastError().text()));
            _db.rollback();
            return std::nullopt;
        }
        ids.push_back(insert.lastInsertId().toLongLong());
    }
    // A failed commit is rolled back and the rows keep their old ids.
    if (!_db.commit()) {
        _db.rollback();
        return std::nullopt;
    }
    // Only once stored: a rolled back queue leaves the rows as they were.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].id = ids[i];
    return queue_id;
}

bool BulkQueueStore::update_row(const BulkRow& row) {
    if (!is_open() || row.id <= 0)
        return false;
    QSqlQuery update(_db);
    update.prepare(QStringLiteral("UPDATE bulk_rows SET topic = ?, keywords = ?, content_type = ?, "
                                  "template_name = ?, target = ?, categories = ?, publish_date = ?, "
                                  "content_name = ?, state = ?, done_elements = ?, error = ?, cost = ? "
                                  "WHERE id = ?"));
    bind_row(update, row);
    update.addBindValue(row.id);
    // Exactly one record must change: an id that matches nothing counts as a failure and is
    // logged.
    if (update.exec() && update.numRowsAffected() == 1)
        return true;
    logger().error(QStringLiteral("bulk row %1 not updated: %2").arg(row.id).arg(update.lastError().text()));
    return false;
}

bool BulkQueueStore::set_queue_state(qint64 queue_id, BulkQueue::State state) {
    if (!is_open())
        return false;
    QSqlQuery update(_db);
    update.prepare(QStringLiteral("UPDATE bulk_queues SET state = ? WHERE id = ?"));
    update.addBindValue(state_name(state));
    update.addBindValue(queue_id);
    // Also false when no queue has this id, as no record is affected.
    return update.exec() && update.numRowsAffected() == 1;
}

bool BulkQueueStore::set_queue_options(qint64 queue_id, const BulkQueueOptions& options) {
    if (!is_open())
        return false;
    QSqlQuery update(_db);
    update.prepare(QStringLiteral("UPDATE bulk_queues SET options = ? WHERE id = ?"));
    update.addBindValue(to_qstring(options.to_json().dump()));
    update.addBindValue(queue_id);
    return update.exec() && update.numRowsAffected() == 1;
}

// condition is inserted into the SQL text as given, with its ? placeholders bound from values in
// order. Each queue comes back with its total row count and the count of rows published, failed or
// cancelled.
std::vector<BulkQueue> BulkQueueStore::queues_where(const QString& condition, const QVariantList& values) {
    std::vector<BulkQueue> queues;
    if (!is_open())
        return queues;
    QSqlQuery query(_db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT q.id, q.created, q.state, q.options, "
                                 "(SELECT count(*) FROM bulk_rows r WHERE r.queue_id = q.id), "
                                 "(SELECT count(*) FROM bulk_rows r WHERE r.queue_id = q.id AND r.state IN "
                                 "('published', 'failed', 'cancelled')) "
                                 "FROM bulk_queues q WHERE %1 ORDER BY q.id")
                      .arg(condition));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        return queues;
    while (query.next()) {
        BulkQueue queue;
        queue.id = query.value(0).toLongLong();
        queue.created = time_of(query.value(1));
        // An unknown stored state reads as Paused.
        queue.state = state_of(query.value(2).toString(), QUEUE_STATES, BulkQueue::State::Paused);
        // Options text that does not parse gives a discarded JSON value, and from_json then
        // returns the defaults.
        queue.options =
            BulkQueueOptions::from_json(Json::parse(query.value(3).toString().toStdString(), nullptr, false));
        queue.row_count = query.value(4).toInt();
        queue.settled_count = query.value(5).toInt();
        queues.push_back(std::move(queue));
    }
    return queues;
}

std::vector<BulkQueue> BulkQueueStore::unfinished_queues() {
    return queues_where(QStringLiteral("q.state IN (?, ?)"),
                        {state_name(BulkQueue::State::Running), state_name(BulkQueue::State::Paused)});
}

std::optional<BulkQueue> BulkQueueStore::queue(qint64 queue_id) {
    // Ids are unique, so at most one queue comes back.
    std::vector<BulkQueue> found = queues_where(QStringLiteral("q.id = ?"), {queue_id});
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

std::vector<BulkRow> BulkQueueStore::rows(qint64 queue_id) {
    std::vector<BulkRow> rows;
    if (!is_open())
        return rows;
    QSqlQuery query(_db);
    query.setForwardOnly(true);
    // Rows come back by position, with id breaking ties.
    query.prepare(
        QStringLiteral("SELECT id, topic, keywords, content_type, template_name, target, categories, "
                       "publish_date, content_name, state, done_elements, error, cost FROM bulk_rows "
                       "WHERE queue_id = ? ORDER BY position, id"));
    query.addBindValue(queue_id);
    if (!query.exec())
        return rows;
    while (query.next()) {
        BulkRow row;
        row.id = query.value(0).toLongLong();
        row.topic = query.value(1).toString();
        row.keywords = query.value(2).toString();
        row.content_type = query.value(3).toString();
        row.template_name = query.value(4).toString();
        row.target = query.value(5).toString();
        row.categories = list_of(query.value(6).toString());
        row.publish_date = time_of(query.value(7));
        row.content_name = query.value(8).toString();
        // A state this version does not know is one to look at again.
        row.state = state_of(query.value(9).toString(), ROW_STATES, BulkRow::State::Waiting);
        row.done_elements = list_of(query.value(10).toString());
        row.error = query.value(11).toString();
        // A NULL cost reads as 0.
        row.cost = query.value(12).toDouble();
        rows.push_back(std::move(row));
    }
    return rows;
}

bool BulkQueueStore::add_batch(const BulkBatch& batch) {
    if (!is_open())
        return false;
    QSqlQuery insert(_db);
    insert.prepare(QStringLiteral("INSERT INTO bulk_batches (queue_id, element, row_ids, batch_id, state, "
                                  "created, settled) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    insert.addBindValue(batch.queue_id);
    insert.addBindValue(text_value(batch.element));
    insert.addBindValue(ids_text(batch.row_ids));
    insert.addBindValue(text_value(batch.batch_id));
    insert.addBindValue(text_value(batch.state));
    // A batch without a creation time is stamped with the current UTC time.
    insert.addBindValue(time_text(batch.created.isValid() ? batch.created : QDateTime::currentDateTimeUtc()));
    // settled is stored as 0 or 1; pending_batch looks for 0.
    insert.addBindValue(batch.settled ? 1 : 0);
    if (insert.exec())
        return true;
    logger().error(
        QStringLiteral("bulk batch %1 not stored: %2").arg(batch.batch_id, insert.lastError().text()));
    return false;
}

bool BulkQueueStore::update_batch(const QString& batch_id, const QString& state, bool settled) {
    if (!is_open())
        return false;
    QSqlQuery update(_db);
    update.prepare(QStringLiteral("UPDATE bulk_batches SET state = ?, settled = ? WHERE batch_id = ?"));
    update.addBindValue(text_value(state));
    update.addBindValue(settled ? 1 : 0);
    update.addBindValue(batch_id);
    // Any number of matching records counts as success, unlike update_row, which needs exactly
    // one; none is logged as a failure.
    if (update.exec() && update.numRowsAffected() > 0)
        return true;
    logger().error(QStringLiteral("bulk batch %1 not updated: %2").arg(batch_id, update.lastError().text()));
    return false;
}

std::optional<BulkBatch> BulkQueueStore::pending_batch(qint64 queue_id) {
    if (!is_open())
        return std::nullopt;
    QSqlQuery query(_db);
    query.setForwardOnly(true);
    // Only the newest unsettled batch of the queue is returned, by highest id.
    query.prepare(QStringLiteral("SELECT element, batch_id, state, created, row_ids FROM bulk_batches "
                                 "WHERE queue_id = ? AND settled = 0 ORDER BY id DESC LIMIT 1"));
    query.addBindValue(queue_id);
    // No unsettled batch and a failed query both give nullopt.
    if (!query.exec() || !query.next())
        return std::nullopt;
    BulkBatch batch;
    batch.queue_id = queue_id;
    batch.element = query.value(0).toString();
    batch.batch_id = query.value(1).toString();
    batch.state = query.value(2).toString();
    batch.created = time_of(query.value(3));
    // Row ids that are not a JSON array come back as an empty list.
    batch.row_ids = ids_of(query.value(4).toString());
    return batch;
}
