// Bulk queues kept in the application database: every row field read back
// as written, the last state after the process dies mid-run, the resume
// list, and files of earlier versions keeping their usage rows. Then the
// table model the bulk window shows.
#include "core/Utils.h"
#include "storage/OrloDB.h"
#include "support/TestEnvironment.h"
#include "workspace/BulkQueueModel.h"
#include "workspace/BulkQueueStore.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The file that OrloDB and a BulkQueueStore built without a path both open, which lets the tests
// see them share one database.
QString database_file() {
    return USER_HOME_APP_DIRECTORY() + QStringLiteral("/orlo_db.db");
}

QDateTime utc(const QString& iso) {
    // Parses ISO text with milliseconds and converts it to UTC; text that does not parse gives an
    // invalid QDateTime.
    return QDateTime::fromString(iso, Qt::ISODateWithMs).toUTC();
}

// Two rows that use every field, the second with the fields a fresh row leaves empty.
std::vector<BulkRow> sample_rows() {
    // Each field holds something that could be lost on storage: non-Latin letters, an emoji,
    // double quotes, a comma inside a category, milliseconds in the date and ten decimals of cost.
    BulkRow full;
    full.topic = QStringLiteral("Caf\u00e9s in K\u00f6ln \U0001F600, \"quoted\"");
    full.keywords = QStringLiteral("coffee, cologne");
    full.content_type = QStringLiteral("Blog");
    full.template_name = QStringLiteral("Long");
    full.target = QStringLiteral("Main site");
    full.categories = {QStringLiteral("Food, drink"), QStringLiteral("Travel")};
    full.publish_date = utc(QStringLiteral("2026-03-29T07:00:00.250Z"));
    full.content_name = QStringLiteral("Caf\u00e9s in K\u00f6ln");
    // A Failed row counts as settled, which gives the queue's settled_count of 1 in
    // every_field_read_back.
    full.state = BulkRow::State::Failed;
    full.done_elements = {QStringLiteral("title"), QStringLiteral("body")};
    full.error = QStringLiteral("The site refused the post: the category does not exist.");
    full.cost = 0.0123456789;
    BulkRow bare;
    bare.topic = QStringLiteral("Dogs");
    return {full, bare};
}

// ids are compared too, so create_queue must write the stored ids back into the caller's rows;
// dates are compared only when the written one is valid.
void compare_rows(const BulkRow& read, const BulkRow& written) {
    QCOMPARE(read.id, written.id);
    QCOMPARE(read.topic, written.topic);
    QCOMPARE(read.keywords, written.keywords);
    QCOMPARE(read.content_type, written.content_type);
    QCOMPARE(read.template_name, written.template_name);
    QCOMPARE(read.target, written.target);
    QCOMPARE(read.categories, written.categories);
    QCOMPARE(read.publish_date.isValid(), written.publish_date.isValid());
    if (written.publish_date.isValid())
        QCOMPARE(read.publish_date, written.publish_date);
    QCOMPARE(read.content_name, written.content_name);
    QCOMPARE(read.state, written.state);
    QCOMPARE(read.done_elements, written.done_elements);
    QCOMPARE(read.error, written.error);
    QCOMPARE(read.cost, written.cost);
}

// One a day, from 28 March 2026 at 09:00 Paris time, with three rows at once and batch mode;
// every_field_read_back expects per_day to read back as 2.
BulkQueueOptions spread_options() {
    BulkQueueOptions options;
    options.plan = PublishingPlan::spread(QDate(2026, 3, 28), QTime(9, 0), 1, 2, QTimeZone("Europe/Paris"));
    options.concurrency = 3;
    options.batch_mode = true;
    return options;
}

// An id of 0 means a row the store has never seen; other ids stand for stored or model rows.
BulkRow waiting_row(qint64 id, const QString& topic) {
    BulkRow row;
    row.id = id;
    row.topic = topic;
    row.content_type = QStringLiteral("Blog");
    return row;
}
} // namespace

class TestBulkQueue : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void init();
    void every_field_read_back();
    void last_state_after_dropping_the_store();
    void last_state_after_the_process_is_killed();
    void unfinished_queues_listed();
    void existing_database_keeps_usage_rows();
    void usage_database_opens_after_the_bulk_tables();
    void unknown_rows_and_queues();
    void file_that_is_no_database();
    void version_1_file_moves_to_version_2_keeping_its_queues();
    void pending_batch_of_a_queue();

    void model_shows_rows();
    void update_row_repaints_that_row_only();
    void update_row_after_a_removal();
    void edits_data();
    void edits();
    void only_waiting_rows_edit();
};

void TestBulkQueue::initTestCase() {
    TestEnvironment::require_scratch_home();
}

void TestBulkQueue::init() {
    // Deletes the database with its SQLite write-ahead log and shared-memory files, so each test
    // starts without a database and nothing of an earlier test remains.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(database_file() + QLatin1String(suffix));
}

void TestBulkQueue::every_field_read_back() {
    std::vector<BulkRow> rows = sample_rows();
    // One second of slack on each side allows for rounding in the stored creation time.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    qint64 queue_id = 0;
    {
        BulkQueueStore store;
        QVERIFY2(store.is_open(), qPrintable(store.problem()));
        // create_queue takes the rows by reference and fills in their ids, which the next checks
        // rely on.
        const auto created = store.create_queue(spread_options(), rows);
        QVERIFY(created.has_value());
        queue_id = *created;
    }
    QVERIFY(rows[0].id > 0);
    // Ids rise in row order.
    QVERIFY(rows[1].id > rows[0].id);
    BulkQueueStore store;
    const std::vector<BulkRow> read = store.rows(queue_id);
    QCOMPARE(read.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        compare_rows(read[i], rows[i]);

    const std::optional<BulkQueue> queue = store.queue(queue_id);
    QVERIFY(queue.has_value());
    // A new queue starts Running.
    QCOMPARE(queue->state, BulkQueue::State::Running);
    QVERIFY(queue->created >= before && queue->created <= QDateTime::currentDateTimeUtc().addSecs(1));
    QCOMPARE(queue->row_count, 2);
    // Failed counts as settled and Waiting does not, so one of the two rows counts.
    QCOMPARE(queue->settled_count, 1); // the failed row
    QCOMPARE(queue->options.concurrency, 3);
    QCOMPARE(queue->options.batch_mode, true);
    QCOMPARE(queue->options.plan.mode(), PublishingPlan::Mode::Spread);
    QCOMPARE(queue->options.plan.per_day(), 2);
    QCOMPARE(queue->options.plan.site_zone().id(), QByteArray("Europe/Paris"));

    // A queue made with defaults runs two rows at once.
    std::vector<BulkRow> more = {waiting_row(0, QStringLiteral("Cats"))};
    const auto second = store.create_queue(BulkQueueOptions(), more);
    QVERIFY(second.has_value());
    QCOMPARE(store.queue(*second)->options.concurrency, 2);
    // A queue made with defaults also gets the Draft plan.
    QCOMPARE(store.queue(*second)->options.plan.mode(), PublishingPlan::Mode::Draft);
}

void TestBulkQueue::last_state_after_dropping_the_store() {
    std::vector<BulkRow> rows = sample_rows();
    qint64 queue_id = 0;
    {
        auto store = std::make_unique<BulkQueueStore>();
        queue_id = store->create_queue(BulkQueueOptions(), rows).value_or(0);
        QVERIFY(queue_id > 0);
        BulkRow& row = rows[1];
        row.state = BulkRow::State::Writing;
        row.done_elements = {QStringLiteral("title")};
        // Two updates of the same row: the second must replace the first, not add to it.
        QVERIFY(store->update_row(row));
        row.state = BulkRow::State::Written;
        row.content_name = QStringLiteral("Dogs");
        row.done_elements.append(QStringLiteral("body"));
        row.cost = 0.05;
        QVERIFY(store->update_row(row));
        // Dropped with the queue still running, as a run stopped midway leaves it.
    }
    BulkQueueStore store;
    // The queue was left Running, so it is listed as unfinished.
    const std::vector<BulkQueue> unfinished = store.unfinished_queues();
    QCOMPARE(unfinished.size(), size_t(1));
    QCOMPARE(unfinished[0].id, queue_id);
    // The row read back must match the second update in every field.
    compare_rows(store.rows(queue_id)[1], rows[1]);
}

void TestBulkQueue::last_state_after_the_process_is_killed() {
    std::vector<BulkRow> rows = sample_rows();
    qint64 queue_id = 0;
    {
        BulkQueueStore store;
        queue_id = store.create_queue(BulkQueueOptions(), rows).value_or(0);
    }
    QVERIFY(queue_id > 0);
    BulkRow& row = rows[1];
    row.state = BulkRow::State::Publishing;
    row.content_name = QStringLiteral("Dogs");
    row.done_elements = {QStringLiteral("title"), QStringLiteral("body")};
    row.cost = 0.25;
    // The child works only with a new store and leaves through raise or _exit, so no destructor or
    // exit handler runs in it.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The store is never dropped: the process dies with its connection open.
        auto* store = new BulkQueueStore;
        const bool updated = store->update_row(row);
        // Exit code 3 marks a failed update; the parent then sees a normal exit and the
        // WIFSIGNALED check fails.
        if (!updated)
            _exit(3);
        raise(SIGKILL);
        // Reached only if SIGKILL did not end the process; exit code 4 also fails the parent's
        // check.
        _exit(4);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    BulkQueueStore store;
    QVERIFY(store.is_open());
    // The update must be on disk as soon as update_row returns, since the child's connection was
    // never closed.
    compare_rows(store.rows(queue_id)[1], row);
    QCOMPARE(store.unfinished_queues().size(), size_t(1));
}

void TestBulkQueue::unfinished_queues_listed() {
    BulkQueueStore store;
    std::vector<qint64> ids;
    // Four queues of two Waiting rows each; the first also gets a Published row.
    for (int i = 0; i < 4; ++i) {
        std::vector<BulkRow> rows = {waiting_row(0, QStringLiteral("a")),
                                     waiting_row(0, QStringLiteral("b"))};
        ids.push_back(store.create_queue(BulkQueueOptions(), rows).value_or(0));
        QVERIFY(ids.back() > 0);
        if (i == 0) {
            rows[0].state = BulkRow::State::Published;
            // The row's id was filled in by create_queue, which is how update_row finds it.
            QVERIFY(store.update_row(rows[0]));
        }
    }
    QVERIFY(store.set_queue_state(ids[1], BulkQueue::State::Finished));
    QVERIFY(store.set_queue_state(ids[2], BulkQueue::State::Paused));
    QVERIFY(store.set_queue_state(ids[3], BulkQueue::State::Cancelled));
    // Only Running and Paused queues are listed, in id order; Finished and Cancelled are left out.
    const std::vector<BulkQueue> unfinished = store.unfinished_queues();
    QCOMPARE(unfinished.size(), size_t(2));
    QCOMPARE(unfinished[0].id, ids[0]);
    QCOMPARE(unfinished[0].state, BulkQueue::State::Running);
    // Published counts as settled, so one of two.
    QCOMPARE(unfinished[0].settled_count, 1);
    QCOMPARE(unfinished[0].row_count, 2);
    QCOMPARE(unfinished[1].id, ids[2]);
    QCOMPARE(unfinished[1].state, BulkQueue::State::Paused);
    QCOMPARE(unfinished[1].settled_count, 0);
}

// The usage ledger writes first, then the store creates its tables in the same file; the ledger's
// rows and version must come through untouched.
void TestBulkQueue::existing_database_keeps_usage_rows() {
    {
        OrloDB db;
        QVERIFY(db.is_open());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(db.record_usage({{"tokens", 100 + i},
                                      {"type", "text"},
                                      {"price", 0.5},
                                      {"timestamp", "2026-01-01 10:00:00"}}),
                     OrloDB::UsageRecord::Written);
    }
    {
        BulkQueueStore store;
        QVERIFY2(store.is_open(), qPrintable(store.problem()));
        std::vector<BulkRow> rows = {waiting_row(0, QStringLiteral("Dogs"))};
        QVERIFY(store.create_queue(BulkQueueOptions(), rows).has_value());
    }
    OrloDB db;
    QVERIFY(db.schema_problem().isEmpty());
    const std::vector<Json> usages = db.get_usages();
    QCOMPARE(usages.size(), size_t(3));
    // Usages are read back in the order written, so the third has 100 + 2 tokens.
    QCOMPARE(usages[2]["tokens"].get<int>(), 102);
    // The usage table's version stays the ledger's own.
    QSqlQuery version(db.db);
    QVERIFY(version.exec(QStringLiteral("PRAGMA user_version")) && version.next());
    QCOMPARE(version.value(0).toInt(), OrloDB::SCHEMA_VERSION);
    QSqlQuery schema(db.db);
    // The bulk tables keep their version in their own bulk_schema table rather than in
    // user_version.
    QVERIFY(schema.exec(QStringLiteral("SELECT version FROM bulk_schema")) && schema.next());
    QCOMPARE(schema.value(0).toInt(), BulkQueueStore::SCHEMA_VERSION);
}

// The reverse order: the store creates its tables first, and the ledger must still open with no
// schema problem and record usage.
void TestBulkQueue::usage_database_opens_after_the_bulk_tables() {
    {
        BulkQueueStore store;
        QVERIFY(store.is_open());
    }
    OrloDB db;
    QVERIFY(db.schema_problem().isEmpty());
    QCOMPARE(db.record_usage(
                 {{"tokens", 1}, {"type", "text"}, {"price", 0.1}, {"timestamp", "2026-01-01 10:00:00"}}),
             OrloDB::UsageRecord::Written);
    // Opened again, the store finds its tables and its version as they were.
    BulkQueueStore again;
    QVERIFY(again.is_open());
    QSqlQuery schema(db.db);
    QVERIFY(schema.exec(QStringLiteral("SELECT count(*) FROM bulk_schema")) && schema.next());
    // Opening the store again must not insert a second version row.
    QCOMPARE(schema.value(0).toInt(), 1);
}

void TestBulkQueue::unknown_rows_and_queues() {
    BulkQueueStore store;
    // A row never stored (id 0) and an id no row has are both refused.
    QVERIFY(!store.update_row(waiting_row(0, QStringLiteral("never stored"))));
    QVERIFY(!store.update_row(waiting_row(999, QStringLiteral("no such row"))));
    QVERIFY(!store.set_queue_state(999, BulkQueue::State::Paused));
    QVERIFY(!store.queue(999).has_value());
    QVERIFY(store.rows(999).empty());
    std::vector<BulkRow> none;
    // An empty row list still makes a queue, with no rows.
    const auto empty = store.create_queue(BulkQueueOptions(), none);
    QVERIFY(empty.has_value());
    QCOMPARE(store.queue(*empty)->row_count, 0);
}

void TestBulkQueue::file_that_is_no_database() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orlo_db.db"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' are not an SQLite file.
    file.write(QByteArray(4096, 'x'));
    file.close();
    BulkQueueStore store(path);
    QVERIFY(!store.is_open());
    // The problem text names the file that failed to open.
    QVERIFY(store.problem().contains(path));
    std::vector<BulkRow> rows = {waiting_row(0, QStringLiteral("Dogs"))};
    QVERIFY(!store.create_queue(BulkQueueOptions(), rows).has_value());
    // A failed creation leaves the caller's row ids at 0.
    QCOMPARE(rows[0].id, qint64(0));
    // A store that failed to open lists no queues rather than failing.
    QVERIFY(store.unfinished_queues().empty());
}

// A file written before the batches existed: its queue and rows read back
// as they were, and it takes batches once opened.
void TestBulkQueue::version_1_file_moves_to_version_2_keeping_its_queues() {
    {
        // A named connection, so it does not clash with any connection the store opens on the same
        // file.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("version-1"));
        db.setDatabaseName(database_file());
        QVERIFY(db.open());
        QSqlQuery query(db);
        // The version 1 layout has no batch table; states are lowercase text, while categories,
        // done elements and options are JSON text.
        for (const char* statement :
             {"CREATE TABLE bulk_schema (version integer NOT NULL)",
              "INSERT INTO bulk_schema (version) VALUES (1)",
              "CREATE TABLE bulk_queues (id integer PRIMARY KEY AUTOINCREMENT, created text NOT NULL, "
              "state text NOT NULL, options text NOT NULL)",
              "CREATE TABLE bulk_rows (id integer PRIMARY KEY AUTOINCREMENT, queue_id integer NOT NULL "
              "REFERENCES bulk_queues (id) ON DELETE CASCADE, position integer NOT NULL, topic text, "
              "keywords "
              "text, content_type text, template_name text, target text, categories text, publish_date text, "
              "content_name text, state text, done_elements text, error text, cost real)",
              "CREATE INDEX bulk_rows_by_queue ON bulk_rows (queue_id, position)",
              "INSERT INTO bulk_queues (created, state, options) VALUES ('2026-02-01T10:00:00.000Z', "
              "'paused', "
              "'{\"concurrency\": 3}')",
              "INSERT INTO bulk_rows (queue_id, position, topic, keywords, content_type, template_name, "
              "target, "
              "categories, publish_date, content_name, state, done_elements, error, cost) VALUES (1, 0, "
              "'Cats', "
              "'fur', 'Blog', 'Long', 'Main site', '[\"Pets\"]', NULL, 'Cats', 'failed', '[\"title\"]', "
              "'The service refused the body.', 0.25)",
              "INSERT INTO bulk_rows (queue_id, position, topic, keywords, content_type, template_name, "
              "target, "
              "categories, publish_date, content_name, state, done_elements, error, cost) VALUES (1, 1, "
              "'Dogs', "
              "'', 'Blog', '', '', '[]', NULL, '', 'waiting', '[]', '', 0)"})
            QVERIFY2(query.exec(QString::fromLatin1(statement)), qPrintable(query.lastError().text()));
        // The query is finished and the connection closed before the connection is removed below.
        query.finish();
        db.close();
    }
    // Removed outside the block, after the QSqlDatabase and QSqlQuery objects are gone, since Qt
    // warns when a connection still in use is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("version-1"));

    // Opening this file moves it to version 2.
    BulkQueueStore store;
    QVERIFY2(store.is_open(), qPrintable(store.problem()));
    const std::optional<BulkQueue> queue = store.queue(1);
    QVERIFY(queue);
    QCOMPARE(queue->state, BulkQueue::State::Paused);
    // The options JSON holds only concurrency; it must still be read.
    QCOMPARE(queue->options.concurrency, 3);
    QCOMPARE(queue->row_count, 2);
    // A Paused queue counts as unfinished.
    QCOMPARE(store.unfinished_queues().size(), size_t(1));
    const std::vector<BulkRow> rows = store.rows(1);
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0].topic, QStringLiteral("Cats"));
    QCOMPARE(rows[0].categories, QStringList{QStringLiteral("Pets")});
    QCOMPARE(rows[0].state, BulkRow::State::Failed);
    QCOMPARE(rows[0].done_elements, QStringList{QStringLiteral("title")});
    QCOMPARE(rows[0].error, QStringLiteral("The service refused the body."));
    QCOMPARE(rows[0].cost, 0.25);
    QCOMPARE(rows[1].topic, QStringLiteral("Dogs"));
    QCOMPARE(rows[1].state, BulkRow::State::Waiting);

    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        probe.setDatabaseName(database_file());
        QVERIFY(probe.open());
        QSqlQuery version(probe);
        QVERIFY(version.exec(QStringLiteral("SELECT version FROM bulk_schema")) && version.next());
        QCOMPARE(version.value(0).toInt(), 2);
        // The version row was changed in place; no second row was added.
        QVERIFY(!version.next());
        version.finish();
        probe.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));

    // The batch table exists after the move, so a batch can be added and found.
    BulkBatch batch;
    batch.queue_id = 1;
    batch.element = QStringLiteral("body");
    batch.batch_id = QStringLiteral("batch_1");
    batch.state = QStringLiteral("validating");
    QVERIFY(store.add_batch(batch));
    QCOMPARE(store.pending_batch(1)->batch_id, QStringLiteral("batch_1"));
    // A second opening leaves the moved file as it is.
    BulkQueueStore again;
    QVERIFY(again.is_open());
    QCOMPARE(again.rows(1).size(), size_t(2));
    QCOMPARE(again.pending_batch(1)->element, QStringLiteral("body"));
}

// The queue's batch whose results are not in its rows: the latest one, its
// state kept as the service tells it; none once settled, none for another queue.
void TestBulkQueue::pending_batch_of_a_queue() {
    BulkQueueStore store;
    std::vector<BulkRow> first = {waiting_row(0, QStringLiteral("Cats"))};
    std::vector<BulkRow> second = {waiting_row(0, QStringLiteral("Dogs"))};
    const qint64 one = *store.create_queue(BulkQueueOptions(), first);
    const qint64 two = *store.create_queue(BulkQueueOptions(), second);
    QVERIFY(!store.pending_batch(one));

    const QDateTime created = utc(QStringLiteral("2026-03-01T08:30:00.000Z"));
    for (const char* id : {"batch_title", "batch_body"}) {
        BulkBatch batch;
        batch.queue_id = one;
        // mid(6) drops the six characters of "batch_", so "batch_title" gives the element "title".
        batch.element = QString::fromLatin1(id).mid(6);
        batch.batch_id = QString::fromLatin1(id);
        // Row ids are stored as given, including 7, which no row has.
        batch.row_ids = {first[0].id, 7};
        batch.state = QStringLiteral("validating");
        batch.created = created;
        QVERIFY(store.add_batch(batch));
        if (batch.element == QLatin1String("title"))
            QVERIFY(store.update_batch(batch.batch_id, QStringLiteral("completed"), true));
    }
    // Updated with false, the body batch stays pending, and its state text changes to in_progress.
    QVERIFY(store.update_batch(QStringLiteral("batch_body"), QStringLiteral("in_progress"), false));
    std::optional<BulkBatch> pending = store.pending_batch(one);
    QVERIFY(pending);
    QCOMPARE(pending->queue_id, one);
    QCOMPARE(pending->batch_id, QStringLiteral("batch_body"));
    QCOMPARE(pending->element, QStringLiteral("body"));
    QCOMPARE(pending->state, QStringLiteral("in_progress"));
    QCOMPARE(pending->created, created);
    QCOMPARE(pending->row_ids, QList<qint64>({first[0].id, 7}));
    QVERIFY(!store.pending_batch(two));

    // Settled with true, the body batch no longer counts, so the queue has no pending batch.
    QVERIFY(store.update_batch(QStringLiteral("batch_body"), QStringLiteral("failed"), true));
    QVERIFY(!store.pending_batch(one));
    // An unknown batch id is refused.
    QVERIFY(!store.update_batch(QStringLiteral("batch_unknown"), QStringLiteral("failed"), true));
}

void TestBulkQueue::model_shows_rows() {
    BulkQueueModel model;
    // Dates are shown in this zone.
    model.set_time_zone(QTimeZone("Europe/Paris"));
    std::vector<BulkRow> rows = sample_rows();
    rows[0].id = 1;
    rows[1].id = 2;
    model.set_rows(rows);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), int(BulkQueueModel::COLUMN_COUNT));
    const auto shown = [&](int row, int column) { return model.index(row, column).data().toString(); };
    QCOMPARE(model.headerData(BulkQueueModel::PublishDate, Qt::Horizontal).toString(),
             QStringLiteral("Publish date"));
    QCOMPARE(shown(0, BulkQueueModel::Topic), rows[0].topic);
    QCOMPARE(shown(0, BulkQueueModel::Categories), QStringLiteral("Food, drink, Travel"));
    // 07:00:00.250 UTC on 29 March 2026 is 09:00 in Paris, which is UTC+2 on that day; seconds and
    // milliseconds are not shown.
    QCOMPARE(shown(0, BulkQueueModel::PublishDate), QStringLiteral("2026-03-29 09:00"));
    QCOMPARE(shown(0, BulkQueueModel::State), QStringLiteral("Failed"));
    // The error appears only as the state cell's tooltip.
    QCOMPARE(model.index(0, BulkQueueModel::State).data(Qt::ToolTipRole).toString(), rows[0].error);
    // The count of done elements and the cost to four decimals: 0.0123456789 is shown as $0.0123.
    QCOMPARE(shown(0, BulkQueueModel::Progress), QStringLiteral("2 elements, $0.0123"));
    QCOMPARE(shown(1, BulkQueueModel::PublishDate), QString());
    QCOMPARE(shown(1, BulkQueueModel::State), QStringLiteral("Waiting"));
}

void TestBulkQueue::update_row_repaints_that_row_only() {
    BulkQueueModel model;
    std::vector<BulkRow> rows;
    // Ids 10 to 50, so the row with id 40 sits at index 3.
    for (int i = 1; i <= 5; ++i)
        rows.push_back(waiting_row(i * 10, QStringLiteral("topic %1").arg(i)));
    model.set_rows(rows);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    BulkRow row = rows[3];
    row.state = BulkRow::State::Writing;
    row.done_elements = {QStringLiteral("title")};
    QVERIFY(model.update_row(row));
    // One dataChanged signal spanning every column of row 3 only, and no model reset.
    QCOMPARE(changed.size(), 1);
    const QModelIndex first = changed[0][0].toModelIndex();
    const QModelIndex last = changed[0][1].toModelIndex();
    QCOMPARE(first.row(), 3);
    QCOMPARE(last.row(), 3);
    QCOMPARE(first.column(), 0);
    QCOMPARE(last.column(), BulkQueueModel::COLUMN_COUNT - 1);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(model.index(3, BulkQueueModel::State).data().toString(), QStringLiteral("Writing"));

    QVERIFY(!model.update_row(waiting_row(999, QStringLiteral("unknown"))));
    // An id the model does not hold, and id 0, are refused without any signal.
    QVERIFY(!model.update_row(waiting_row(0, QStringLiteral("not stored"))));
    QCOMPARE(changed.size(), 1);
}

void TestBulkQueue::update_row_after_a_removal() {
    BulkQueueModel model;
    model.set_rows({waiting_row(1, QStringLiteral("a")), waiting_row(2, QStringLiteral("b")),
                    waiting_row(3, QStringLiteral("c"))});
    // After removing the first row and appending one, rows are found by id, not by where they
    // were.
    model.remove_row(0);
    model.append_rows({waiting_row(4, QStringLiteral("d"))});
    BulkRow c = waiting_row(3, QStringLiteral("c"));
    c.state = BulkRow::State::Published;
    QVERIFY(model.update_row(c));
    // Id 3 moved from index 2 to index 1 and is updated there.
    QCOMPARE(model.index(1, BulkQueueModel::State).data().toString(), QStringLiteral("Published"));
    QCOMPARE(model.index(0, BulkQueueModel::State).data().toString(), QStringLiteral("Waiting"));
    BulkRow d = waiting_row(4, QStringLiteral("d changed"));
    QVERIFY(model.update_row(d));
    QCOMPARE(model.index(2, BulkQueueModel::Topic).data().toString(), QStringLiteral("d changed"));
    // The removed row's id is no longer found.
    QVERIFY(!model.update_row(waiting_row(1, QStringLiteral("removed"))));
}

void TestBulkQueue::edits_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("shown");
    // Typed text is trimmed; a topic of spaces alone is refused and "old" stays.
    QTest::newRow("topic") << int(BulkQueueModel::Topic) << "  New topic " << true << "New topic";
    QTest::newRow("empty topic refused") << int(BulkQueueModel::Topic) << "   " << false << "old";
    // Categories split on "|" with each part trimmed and a repeat dropped: "a | b|a" gives "a" and
    // "b".
    QTest::newRow("categories") << int(BulkQueueModel::Categories) << "a | b|a" << true << "a, b";
    // The date is typed in the model's zone: 18:00 in Paris on 1 July, UTC+2 in summer, is stored
    // as 16:00 UTC.
    QTest::newRow("date in the zone")
        << int(BulkQueueModel::PublishDate) << "2026-07-01 18:00" << true << "2026-07-01 18:00";
    QTest::newRow("date cleared") << int(BulkQueueModel::PublishDate) << "" << true << "";
    QTest::newRow("bad date refused") << int(BulkQueueModel::PublishDate) << "01/07/2026" << false << "";
    // Clearing a date is accepted; a date typed in another format, and any typing into the state
    // column, are refused.
    QTest::newRow("state is not edited") << int(BulkQueueModel::State) << "Published" << false << "Waiting";
}

void TestBulkQueue::edits() {
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, shown);
    BulkQueueModel model;
    model.set_time_zone(QTimeZone("Europe/Paris"));
    model.set_rows({waiting_row(7, QStringLiteral("old"))});
    QSignalSpy edited(&model, &BulkQueueModel::rowEdited);
    QCOMPARE(model.setData(model.index(0, column), typed), accepted);
    QCOMPARE(model.index(0, column).data().toString(), shown);
    // rowEdited is emitted once, carrying the edited row, only when the edit is accepted.
    QCOMPARE(edited.size(), accepted ? 1 : 0);
    if (accepted) {
        const BulkRow row = edited[0][0].value<BulkRow>();
        QCOMPARE(row.id, qint64(7));
        if (column == BulkQueueModel::PublishDate && !typed.isEmpty())
            QCOMPARE(row.publish_date, utc(QStringLiteral("2026-07-01T16:00:00Z")));
    }
}

void TestBulkQueue::only_waiting_rows_edit() {
    BulkQueueModel model;
    BulkRow written = waiting_row(2, QStringLiteral("written"));
    written.state = BulkRow::State::Written;
    model.set_rows({waiting_row(1, QStringLiteral("waiting")), written});
    for (int column = 0; column < BulkQueueModel::COLUMN_COUNT; ++column) {
        // Columns up to PublishDate are editable on a Waiting row, so this check depends on the
        // order of the column enum.
        const bool editable = column <= BulkQueueModel::PublishDate;
        QCOMPARE(bool(model.flags(model.index(0, column)) & Qt::ItemIsEditable), editable);
        QVERIFY(!(model.flags(model.index(1, column)) & Qt::ItemIsEditable));
    }
    // A Written row takes no edits, so its topic stays as it was.
    QVERIFY(!model.setData(model.index(1, BulkQueueModel::Topic), QStringLiteral("changed")));
    QCOMPARE(model.index(1, BulkQueueModel::Topic).data().toString(), QStringLiteral("written"));
}

// Builds main() with a QCoreApplication and no GUI, and runs every private slot of TestBulkQueue.
QTEST_GUILESS_MAIN(TestBulkQueue)
#include "test_bulk_queue.moc"
