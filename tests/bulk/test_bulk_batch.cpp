// A bulk queue written through the batch endpoint of a fake hosted service:
// one batch per element step with each row's written values in its prompts,
// results in the rows' contents and in the ledger at the batch price, refused
// requests and failed batches, retry, pause, cancel, and a restart while a
// batch is pending.
#include "bulk/BulkArticle.h"
#include "config/PublishingRegistry.h"
#include "config/TestResourceRoot.h"
#include "core/Json.h"
#include "core/Utils.h"
#include "fakes/FakeBatchService.h"
#include "fakes/FakeOpenAiServer.h"
#include "fakes/FakeWordpressServer.h"
#include "generation/BatchClient.h"
#include "generation/CompletionParams.h"
#include "generation/PriceTable.h"
#include "generation/SpendingCap.h"
#include "generation/TokenUsage.h"
#include "images/FakeImageService.h"
#include "publishing/WordpressApi.h"
#include "storage/ContentManager.h"
#include "storage/TargetManager.h"
#include "support/TestEnvironment.h"
#include "usage/UsageFixture.h"
#include "workspace/BulkBatchCalls.h"
#include "workspace/BulkBatchRun.h"
#include "workspace/BulkQueueStore.h"
#include "workspace/BulkQuote.h"

#include <QDir>
#include <QFile>
#include <QFloat16> // complete for QCOMPARE on Json values
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>

namespace QTest {
template <> inline char* toString(const Json& value) {
    return qstrdup(value.dump().c_str());
}
} // namespace QTest

namespace {
using bulk_article::document_of;
using bulk_article::ELEMENTS;
using bulk_article::rows_of;
using bulk_article::written;
const int RUN_TIMEOUT_MS = 30000;
// The bulk article, and a type whose image element asks for pictures.
const QByteArray CONTENT_YAML = bulk_article::CONTENT_YAML + "  - gallery:\n"
                                                             "      - widgets:\n"
                                                             "          - Main:\n"
                                                             "              - title: input\n"
                                                             "              - image: image\n";
constexpr std::chrono::milliseconds POLL{10};
const char* const COMPLETIONS_ONLY_MODEL = "gpt-3.5-turbo-instruct";

// The element and topic a request line asks for.
std::pair<QString, QString> asked_for(const Json& line) {
    const Json& body = line["body"];
    const Json& prompt = body.contains("prompt") ? body["prompt"] : body["messages"][0]["content"];
    return bulk_article::asked_for(prompt.dump());
}

std::optional<std::string> answer_all(const Json& line) {
    const auto [element, topic] = asked_for(line);
    return written(element, topic).toStdString();
}

QString database_file() {
    return USER_HOME_APP_DIRECTORY() + QStringLiteral("/orlo_db.db");
}

BulkBatchRun::Options options_for(qint64 queue_id = 0) {
    BulkBatchRun::Options options;
    options.queue_id = queue_id;
    options.poll_interval = POLL;
    return options;
}
} // namespace

class TestBulkBatch : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void queue_is_written_one_batch_per_element();
    void written_rows_are_posted_as_the_plan_says();
    void refused_request_fails_its_row_only();
    void failed_batch_fails_its_rows_and_retry_sends_only_what_they_miss_data();
    void failed_batch_fails_its_rows_and_retry_sends_only_what_they_miss();
    void row_retried_while_a_batch_is_pending_waits_for_its_own();
    void completions_only_model_gets_a_batch_of_its_own();
    void restart_polls_the_same_batch();
    void batch_the_service_no_longer_knows_fails_its_rows();
    void image_text_from_the_batch_makes_the_pictures_when_asked();
    void refused_upload_fails_the_step_with_nothing_paid();
    void monthly_cap_pauses_before_a_batch_is_sent();
    void pause_sends_no_new_batch_until_resumed();
    void cancel_keeps_what_the_batch_finished();
    void compatible_server_refuses_to_start();
    void quote_is_at_the_batch_price();

  private:
    // Answers every new batch with handler, as soon as the runner has made it.
    void handle_batches(std::function<void(const std::string& id, const QString& element)> handler);
    // The element a batch writes (that of its first request).
    QString element_of(const std::string& batch_id) const;
    QStringList batch_elements() const;
    int posts_to(const std::string& path) const;
    static bool run_to_end(BulkBatchRun& run);

    std::unique_ptr<TestResourceRoot> _resources;
    std::unique_ptr<FakeOpenAiServer> _server;
    std::unique_ptr<FakeBatchService> _batches;
    QTimer _driver;
    std::set<std::string> _handled;
    std::function<void(const std::string&, const QString&)> _handler;
};

void TestBulkBatch::initTestCase() {
    TestEnvironment::require_scratch_home();
    _resources = std::make_unique<TestResourceRoot>(CONTENT_YAML);
    _resources->ship_template(QStringLiteral("article"), QStringLiteral("default"),
                              bulk_article::default_template());
    Json gallery = Json::object();
    gallery["title"] = "Title about {topic}";
    gallery["image"] = "Picture for {title}";
    gallery["name"] = "default";
    _resources->ship_template(QStringLiteral("gallery"), QStringLiteral("default"), gallery);
    Json legacy = bulk_article::default_template();
    legacy["name"] = "legacy";
    legacy["element_models"] = Json{{"title", COMPLETIONS_ONLY_MODEL}};
    _resources->ship_template(QStringLiteral("article"), QStringLiteral("legacy"), legacy);
    _server = std::make_unique<FakeOpenAiServer>();
    QVERIFY2(_server->is_running(), _server->error().c_str());
    _driver.setInterval(5);
    connect(&_driver, &QTimer::timeout, this, [this] {
        if (!_handler)
            return;
        for (const std::string& id : _batches->batch_ids()) {
            if (_handled.insert(id).second)
                _handler(id, element_of(id));
        }
    });
    _driver.start();
}

void TestBulkBatch::init() {
    Json settings = Json::object();
    settings["openaikey"] = "sk-test-batch";
    // Named: a file without a provider keeps the one written before.
    settings["provider"] = "OpenAI";
    create_file(QStringLiteral("settings.json"), settings);
    usage_fixture::clear_usages();
    _server->reset();
    _batches = std::make_unique<FakeBatchService>(*_server);
    _handled.clear();
    _handler = nullptr;
}

void TestBulkBatch::cleanup() {
    _handler = nullptr;
    for (const char* type : {"article", "gallery"})
        QDir(USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + QLatin1String(type) + QStringLiteral("/contents"))
            .removeRecursively();
}

void TestBulkBatch::handle_batches(std::function<void(const std::string&, const QString&)> handler) {
    _handler = std::move(handler);
}

QString TestBulkBatch::element_of(const std::string& batch_id) const {
    const std::vector<Json> lines = _batches->input_lines(batch_id);
    if (lines.empty())
        return {};
    return BulkBatchCalls::request_of(QString::fromStdString(lines.front()["custom_id"].get<std::string>()))
        .second;
}

QStringList TestBulkBatch::batch_elements() const {
    QStringList elements;
    for (const std::string& id : _batches->batch_ids())
        elements << element_of(id);
    return elements;
}

int TestBulkBatch::posts_to(const std::string& path) const {
    int count = 0;
    for (const auto& request : _server->requests())
        count += request.method == "POST" && request.path == path ? 1 : 0;
    return count;
}

bool TestBulkBatch::run_to_end(BulkBatchRun& run) {
    QSignalSpy finished(&run, &BulkBatchRun::finished);
    run.start();
    return finished.count() > 0 || finished.wait(RUN_TIMEOUT_MS);
}

// Three batches, titles first: each row's body and excerpt are asked with the
// title its own batch wrote. Every element lands in its row's content, and
// the ledger holds one row per answer at half the single price.
void TestBulkBatch::queue_is_written_one_batch_per_element() {
    handle_batches([this](const std::string& id, const QString&) { _batches->complete(id, answer_all); });
    BulkBatchRun run(rows_of(3), options_for());
    QStringList states;
    connect(&run, &BulkBatchRun::batch_changed, this,
            [&states](const QString&, const QString& text) { states << text; });
    QSignalSpy changed(&run, &BulkBatchRun::row_changed);
    QVERIFY(run_to_end(run));

    QCOMPARE(batch_elements(), ELEMENTS);
    QCOMPARE(posts_to("/v1/batches"), 3);
    QVERIFY(!_server->requests().empty());
    for (const auto& request : _server->requests())
        QVERIFY2(!request.is_completion(), request.path.c_str());
    for (const std::string& id : _batches->batch_ids()) {
        for (const Json& line : _batches->input_lines(id)) {
            const auto [element, topic] = asked_for(line);
            if (element != QLatin1String("title"))
                QVERIFY2(line.dump().find(written(QStringLiteral("title"), topic).toStdString()) !=
                             std::string::npos,
                         line.dump().c_str());
        }
    }
    double total = 0.0;
    for (const BulkRow& row : run.rows()) {
        QCOMPARE(row.state, BulkRow::State::Written);
        QCOMPARE(row.done_elements, ELEMENTS);
        QVERIFY(row.error.isEmpty());
        QVERIFY(row.cost > 0.0);
        total += row.cost;
        const Json document = document_of(row.content_name);
        QCOMPARE(document["topic"], Json(to_std(row.topic)));
        QCOMPARE(document["current_template"], Json("default"));
        for (const QString& element : ELEMENTS)
            QCOMPARE(document[to_std(element)], Json(to_std(written(element, row.topic))));
    }
    QVERIFY(qFuzzyCompare(run.cost_so_far(), total));
    QVERIFY(!changed.isEmpty());
    QVERIFY2(states.contains(QStringLiteral("Title batch: done, 3 of 3 answered")),
             qPrintable(states.join(u'|')));
    QVERIFY(!run.is_running());

    const std::vector<Json> usages = usage_fixture::usage_rows();
    QCOMPARE(usages.size(), size_t(9));
    TokenUsage alone;
    alone.prompt_tokens = FakeBatchService::PROMPT_TOKENS;
    alone.completion_tokens = FakeBatchService::COMPLETION_TOKENS;
    alone.total_tokens = alone.prompt_tokens + alone.completion_tokens;
    alone.reported = true;
    PriceTable::price_call(QString::fromLatin1(CompletionParams::DEFAULT_MODEL), true, alone);
    QVERIFY(alone.total_cost > 0.0);
    for (const Json& usage : usages) {
        QCOMPARE(usage["type"], Json("text"));
        QVERIFY(qFuzzyCompare(usage["price"].get<double>(), alone.total_cost * BatchClient::PRICE_FACTOR));
    }
    QVERIFY(qFuzzyCompare(total, 9 * alone.total_cost * BatchClient::PRICE_FACTOR));
}

// Once its last batch is in, each row is posted as a draft with its categories.
void TestBulkBatch::written_rows_are_posted_as_the_plan_says() {
    FakeWordpressServer site;
    QVERIFY2(site.is_running(), site.error().c_str());
    Json target = site.target();
    target["name"] = "My Site";
    QVERIFY(TargetManager(QStringLiteral("article/targets/wordpress/My Site"))._write(target));
    PublishingRegistry::instance().register_client(
        QStringLiteral("wordpress_api"), QStringLiteral("WordpressApi"),
        [](const Json& document) { return std::make_unique<WordpressApi>(document); });
    handle_batches([this](const std::string& id, const QString&) { _batches->complete(id, answer_all); });
    std::vector<BulkRow> rows = rows_of(2);
    for (BulkRow& row : rows) {
        row.target = QStringLiteral("My Site");
        row.categories = QStringList{QStringLiteral("Recipes")};
    }
    BulkBatchRun::Options options = options_for();
    options.plan = PublishingPlan::draft();
    BulkBatchRun run(std::move(rows), options);
    QVERIFY(run_to_end(run));
    QCOMPARE(int(site.posts().size()), 2);
    for (const BulkRow& row : run.rows()) {
        QCOMPARE(row.state, BulkRow::State::Published);
        QCOMPARE(document_of(row.content_name)["remote_id"].is_number_integer(), true);
    }
    for (const Json& post : site.posts()) {
        QCOMPARE(post["status"], Json("draft"));
        QCOMPARE(post["categories"].size(), size_t(1));
        QVERIFY(post["categories"][0] != Json(1));
    }
    QDir(USER_HOME_APP_DIRECTORY() + QStringLiteral("/article/targets")).removeRecursively();
}

// Bravo's title is refused: Bravo fails with the service's words and is
// never asked for a body; the other rows are written.
void TestBulkBatch::refused_request_fails_its_row_only() {
    handle_batches([this](const std::string& id, const QString&) {
        _batches->complete(id, [](const Json& line) -> std::optional<std::string> {
            if (asked_for(line).second == QLatin1String("Bravo"))
                return std::nullopt;
            return answer_all(line);
        });
    });
    BulkBatchRun run(rows_of(3), options_for());
    QVERIFY(run_to_end(run));
    const BulkRow& bravo = run.rows()[1];
    QCOMPARE(bravo.state, BulkRow::State::Failed);
    QVERIFY2(bravo.error.contains(QLatin1String("refused by the fake service")), qPrintable(bravo.error));
    QVERIFY2(bravo.error.contains(QLatin1String("title of \"Bravo\"")), qPrintable(bravo.error));
    QVERIFY(bravo.done_elements.isEmpty());
    QCOMPARE(run.rows()[0].state, BulkRow::State::Written);
    QCOMPARE(run.rows()[2].state, BulkRow::State::Written);
    for (const std::string& id : _batches->batch_ids()) {
        if (element_of(id) != QLatin1String("title"))
            QCOMPARE(_batches->input_lines(id).size(), size_t(2));
    }
    QCOMPARE(usage_fixture::usage_rows().size(), size_t(6));
}

void TestBulkBatch::failed_batch_fails_its_rows_and_retry_sends_only_what_they_miss_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("reason");
    QTest::newRow("file refused") << "failed"
                                  << "body batch failed at the service (Invalid JSON body (line 2))";
    QTest::newRow("out of time") << "expired"
                                 << "within 24 hours";
}

// The body batch ends without an answer: every row of it fails with a
// sentence saying what happened and to retry, their titles kept. A retry of
// two of them sends their bodies and excerpts only; the third stays failed.
void TestBulkBatch::failed_batch_fails_its_rows_and_retry_sends_only_what_they_miss() {
    QFETCH(QString, end);
    QFETCH(QString, reason);
    bool body_failed = false;
    handle_batches([this, end, &body_failed](const std::string& id, const QString& element) {
        if (element == QLatin1String("body") && !std::exchange(body_failed, true)) {
            if (end == QLatin1String("failed"))
                _batches->fail(id, "Invalid JSON body", 2);
            else
                _batches->stop(id, answer_all, 0, "expired");
            return;
        }
        _batches->complete(id, answer_all);
    });
    BulkBatchRun run(rows_of(3), options_for());
    QVERIFY(run_to_end(run));
    QCOMPARE(batch_elements(), QStringList({QStringLiteral("title"), QStringLiteral("body")}));
    for (const BulkRow& row : run.rows()) {
        QCOMPARE(row.state, BulkRow::State::Failed);
        QVERIFY2(row.error.contains(reason), qPrintable(row.error));
        QVERIFY2(row.error.contains(QLatin1String("Retry the failed rows")), qPrintable(row.error));
        QCOMPARE(row.done_elements, QStringList{QStringLiteral("title")});
        QCOMPARE(document_of(row.content_name)["title"],
                 Json(to_std(written(QStringLiteral("title"), row.topic))));
    }

    QSignalSpy finished(&run, &BulkBatchRun::finished);
    run.retry({1, 3});
    QVERIFY(finished.wait(RUN_TIMEOUT_MS));
    QCOMPARE(batch_elements(), QStringList({QStringLiteral("title"), QStringLiteral("body"),
                                            QStringLiteral("body"), QStringLiteral("excerpt")}));
    const std::vector<std::string> ids = _batches->batch_ids();
    for (const std::string& id : {ids[2], ids[3]}) {
        QStringList topics;
        for (const Json& line : _batches->input_lines(id))
            topics << asked_for(line).second;
        QCOMPARE(topics, QStringList({QStringLiteral("Alpha"), QStringLiteral("Charlie")}));
    }
    QCOMPARE(run.rows()[0].state, BulkRow::State::Written);
    QCOMPARE(run.rows()[2].state, BulkRow::State::Written);
    QCOMPARE(run.rows()[1].state, BulkRow::State::Failed);
    QCOMPARE(document_of(QStringLiteral("Charlie"))["excerpt"],
             Json(to_std(written(QStringLiteral("excerpt"), QStringLiteral("Charlie")))));
}

// Bravo fails before its title is sent (a content of its name exists) and is
// retried, the other content gone, while the title batch of the others is
// pending. That batch's end leaves Bravo waiting: its title and body go in
// batches of their own, then every excerpt in one.
void TestBulkBatch::row_retried_while_a_batch_is_pending_waits_for_its_own() {
    ContentManager other(QStringLiteral("article/contents/Bravo"));
    QVERIFY(other._write(Json::object(), ELEMENTS));
    handle_batches([this](const std::string& id, const QString& element) {
        if (element == QLatin1String("title") && _batches->input_lines(id).size() == 2)
            return; // answered below, once Bravo is retried
        _batches->complete(id, answer_all);
    });
    BulkBatchRun run(rows_of(3), options_for());
    QSignalSpy finished(&run, &BulkBatchRun::finished);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(!run.pending_batch_id().isEmpty(), RUN_TIMEOUT_MS);
    QCOMPARE(run.rows()[1].state, BulkRow::State::Failed);
    QVERIFY2(run.rows()[1].error.contains(QLatin1String("already exists")), qPrintable(run.rows()[1].error));
    QVERIFY(QFile::remove(other.get_path()));
    run.retry({2});
    QCOMPARE(run.rows()[1].state, BulkRow::State::Waiting);
    _batches->complete(run.pending_batch_id().toStdString(), answer_all);
    QVERIFY(finished.wait(RUN_TIMEOUT_MS));

    QCOMPARE(batch_elements(), QStringList({QStringLiteral("title"), QStringLiteral("title"),
                                            QStringLiteral("body"), QStringLiteral("excerpt")}));
    for (const BulkRow& row : run.rows()) {
        QCOMPARE(row.state, BulkRow::State::Written);
        QVERIFY2(row.error.isEmpty(), qPrintable(row.error));
        QCOMPARE(document_of(row.content_name)["excerpt"],
                 Json(to_std(written(QStringLiteral("excerpt"), row.topic))));
    }
}

// Bravo's template names a completions-only model for its title: the title
// step goes in two batches, one per endpoint, and Bravo's body follows with
// the others'.
void TestBulkBatch::completions_only_model_gets_a_batch_of_its_own() {
    handle_batches([this](const std::string& id, const QString&) { _batches->complete(id, answer_all); });
    std::vector<BulkRow> rows = rows_of(3);
    rows[1].template_name = QStringLiteral("legacy");
    BulkBatchRun run(rows, options_for());
    QVERIFY(run_to_end(run));

    QCOMPARE(batch_elements(), QStringList({QStringLiteral("title"), QStringLiteral("title"),
                                            QStringLiteral("body"), QStringLiteral("excerpt")}));
    const std::vector<std::string> ids = _batches->batch_ids();
    QCOMPARE(_batches->input_lines(ids[0]).size(), size_t(2));
    const std::vector<Json> legacy = _batches->input_lines(ids[1]);
    QCOMPARE(legacy.size(), size_t(1));
    QCOMPARE(legacy[0]["url"], Json("/v1/completions"));
    QCOMPARE(legacy[0]["body"]["model"], Json(COMPLETIONS_ONLY_MODEL));
    QCOMPARE(_batches->input_lines(ids[2]).size(), size_t(3));
    for (const BulkRow& row : run.rows()) {
        QCOMPARE(row.state, BulkRow::State::Written);
        QCOMPARE(document_of(row.content_name)["title"],
                 Json(to_std(written(QStringLiteral("title"), row.topic))));
    }
}

// The runner goes while its title batch is pending; one built from the store
// asks about that same batch, sends no title again, and writes its results.
void TestBulkBatch::restart_polls_the_same_batch() {
    std::vector<BulkRow> rows = rows_of(3);
    qint64 queue_id = 0;
    {
        BulkQueueStore store(database_file());
        BulkQueueOptions queue_options;
        queue_options.batch_mode = true;
        const std::optional<qint64> stored = store.create_queue(queue_options, rows);
        QVERIFY(stored);
        queue_id = *stored;
    }
    BulkQueueStore store(database_file());
    std::string title_batch;
    {
        auto first = std::make_unique<BulkBatchRun>(rows, options_for(queue_id));
        connect(first.get(), &BulkBatchRun::row_changed, this,
                [&store](const BulkRow& row) { store.update_row(row); });
        first->start();
        QTRY_VERIFY_WITH_TIMEOUT(!first->pending_batch_id().isEmpty(), RUN_TIMEOUT_MS);
        title_batch = first->pending_batch_id().toStdString();
        QTest::qWait(50); // a few polls of a batch still validating
        QCOMPARE(first->rows()[0].state, BulkRow::State::Writing);
    }
    QCOMPARE(posts_to("/v1/batches"), 1);
    QCOMPARE(posts_to("/v1/files"), 1);
    const std::optional<BulkBatch> pending = store.pending_batch(queue_id);
    QVERIFY(pending);
    QCOMPARE(pending->batch_id.toStdString(), title_batch);
    QCOMPARE(pending->element, QStringLiteral("title"));
    QCOMPARE(pending->row_ids, QList<qint64>({rows[0].id, rows[1].id, rows[2].id}));

    // Answered while no runner was there.
    _batches->complete(title_batch, answer_all);
    _handled.insert(title_batch);
    handle_batches([this](const std::string& id, const QString&) { _batches->complete(id, answer_all); });
    BulkBatchRun second(store.rows(queue_id), options_for(queue_id));
    QCOMPARE(second.pending_batch_id().toStdString(), title_batch);
    connect(&second, &BulkBatchRun::row_changed, this,
            [&store](const BulkRow& row) { store.update_row(row); });
    QVERIFY(run_to_end(second));

    QCOMPARE(batch_elements(), ELEMENTS);
    QCOMPARE(posts_to("/v1/batches"), 3);
    QCOMPARE(_batches->batch_ids().front(), title_batch);
    for (const BulkRow& row : store.rows(queue_id)) {
        QCOMPARE(row.state, BulkRow::State::Written);
        QCOMPARE(row.done_elements, ELEMENTS);
        QCOMPARE(document_of(row.content_name)["title"],
                 Json(to_std(written(QStringLiteral("title"), row.topic))));
    }
    QVERIFY(!store.pending_batch(queue_id));
    QCOMPARE(usage_fixture::usage_rows().size(), size_t(9));
}

// A kept batch the service answers 404 for is never asked about again: its
// rows fail saying so, and a retry sends their titles in a new batch.
void TestBulkBatch::batch_the_service_no_longer_knows_fails_its_rows() {
    std::vector<BulkRow> rows = rows_of(2);
    BulkQueueStore store(database_file());
    const std::optional<qint64> queue_id = store.create_queue(BulkQueueOptions(), rows);
    QVERIFY(queue_id);
    BulkBatch gone;
    gone.queue_id = *queue_id;
    gone.element = QStringLiteral("title");
    gone.row_ids = {rows[0].id, rows[1].id};
    gone.batch_id = QStringLiteral("batch_gone");
    gone.state = QStringLiteral("in_progress");
    QVERIFY(store.add_batch(gone));

    handle_batches([this](const std::string& id, const QString&) { _batches->complete(id, answer_all); });
    BulkBatchRun run(rows, options_for(*queue_id));
    QCOMPARE(run.pending_batch_id(), QStringLiteral("batch_gone"));
    QVERIFY(run_to_end(run));
    for (const BulkRow& row : run.rows()) {
        QCOMPARE(row.state, BulkRow::State::Failed);
        QVERIFY2(row.error.contains(QLatin1String("no longer knows it")), qPrintable(row.error));
    }
    QVERIFY(_batches->batch_ids().empty());
    QVERIFY(!store.pending_batch(*queue_id));

    QSignalSpy finished(&run, &BulkBatchRun::finished);
    run.retry({rows[0].id, rows[1].id});
    QVERIFY(finished.wait(RUN_TIMEOUT_MS));
    QCOMPARE(batch_elements(), ELEMENTS);
    for (const BulkRow& row : run.rows())
        QCOMPARE(row.state, BulkRow::State::Written);
}

// The picture description comes through the image batch; Alpha's new
// content asks for pictures and gets them as a single run would, Bravo's
// content said no and gets none. Each row is Written once done.
void TestBulkBatch::image_text_from_the_batch_makes_the_pictures_when_asked() {
    FakeImageService pictures(*_server);
    pictures.install();
    ContentManager bravo(QStringLiteral("gallery/contents/Bravo"));
    QVERIFY(bravo._write(Json::object(), {QStringLiteral("title"), QStringLiteral("image")}));
    Json choice = Json::object();
    choice["generate_image"] = false;
    QVERIFY(bravo._write(choice));
    std::vector<BulkRow> rows = rows_of(2);
    for (BulkRow& row : rows)
        row.content_type = QStringLiteral("gallery");
    rows[1].content_name = QStringLiteral("Bravo");
    handle_batches([this](const std::string& id, const QString&) {
        _batches->complete(id, [](const Json& line) -> std::optional<std::string> {
            // The image prompt names the title, which names the topic.
            return "Scene of " + asked_for(line).second.toStdString();
        });
    });
    BulkBatchRun run(rows, options_for());
    QVERIFY(run_to_end(run));

    QCOMPARE(batch_elements(), QStringList({QStringLiteral("title"), QStringLiteral("image")}));
    QStringList asked;
    for (const auto& request : _server->requests()) {
        if (request.path == FakeImageService::GENERATIONS)
            asked << QString::fromStdString(request.json()["prompt"].get<std::string>());
    }
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].startsWith(QLatin1String("Scene of Alpha")), qPrintable(asked[0]));
    for (const BulkRow& row : run.rows()) {
        QCOMPARE(row.state, BulkRow::State::Written);
        QVERIFY2(row.error.isEmpty(), qPrintable(row.error));
        QCOMPARE(row.done_elements, QStringList({QStringLiteral("title"), QStringLiteral("image")}));
    }
    const Json written_alpha = ContentManager(QStringLiteral("gallery/contents/Alpha"))._read();
    QCOMPARE(written_alpha["image"], Json("Scene of Alpha"));
    QVERIFY(written_alpha.contains("images") && !written_alpha["images"].empty());
    const Json written_bravo = ContentManager(QStringLiteral("gallery/contents/Bravo"))._read();
    QVERIFY(!written_bravo.contains("images") || written_bravo["images"].empty());
}

// The service refuses the file: the rows of the step fail saying nothing was
// paid, no batch exists, and the queue ends.
void TestBulkBatch::refused_upload_fails_the_step_with_nothing_paid() {
    _server->queue_replies({FakeOpenAiServer::error_reply(401, "Incorrect API key provided: sk-test-batch")});
    BulkBatchRun run(rows_of(2), options_for());
    QVERIFY(run_to_end(run));
    QVERIFY(_batches->batch_ids().empty());
    for (const BulkRow& row : run.rows()) {
        QCOMPARE(row.state, BulkRow::State::Failed);
        QVERIFY2(row.error.startsWith(QLatin1String("The title batch could not be sent: ")),
                 qPrintable(row.error));
        QVERIFY2(row.error.contains(QLatin1String("Nothing of it was paid")), qPrintable(row.error));
        QVERIFY2(!row.error.contains(QLatin1String("sk-test-batch")), qPrintable(row.error));
        QCOMPARE(row.cost, 0.0);
    }
    QVERIFY(usage_fixture::usage_rows().empty());
}

// Spent 0.0015 of a monthly cap of 0.002: the queue pauses with the cap's
// words before uploading anything; once the cap is raised, resume sends it.
void TestBulkBatch::monthly_cap_pauses_before_a_batch_is_sent() {
    QVERIFY(usage_fixture::insert_usage(10, 0.0015, to_std(OrloDB::usage_timestamp())));
    Json settings = Json::object();
    settings["openaikey"] = "sk-test-batch";
    settings["provider"] = "OpenAI";
    settings["monthly budget"] = "0.002";
    create_file(QStringLiteral("settings.json"), settings);
    handle_batches([this](const std::string& id, const QString&) { _batches->complete(id, answer_all); });
    BulkBatchRun run(rows_of(2), options_for());
    QSignalSpy paused(&run, &BulkBatchRun::paused);
    QSignalSpy finished(&run, &BulkBatchRun::finished);
    run.start();
    QVERIFY(paused.wait(RUN_TIMEOUT_MS));
    const QString reason = paused.first().first().toString();
    QVERIFY2(reason.contains(QStringLiteral("monthly budget of ") + SpendingCap::dollars(0.002)),
             qPrintable(reason));
    QVERIFY(run.is_paused());
    QTest::qWait(100);
    QCOMPARE(_server->request_count(), size_t(0));
    for (const BulkRow& row : run.rows())
        QCOMPARE(row.state, BulkRow::State::Waiting);

    settings["monthly budget"] = "20";
    create_file(QStringLiteral("settings.json"), settings);
    run.resume();
    QVERIFY(finished.wait(RUN_TIMEOUT_MS));
    QCOMPARE(batch_elements(), ELEMENTS);
    for (const BulkRow& row : run.rows())
        QCOMPARE(row.state, BulkRow::State::Written);
}

// Paused while the title batch is pending: its results are still written,
// but no body batch goes until resume.
void TestBulkBatch::pause_sends_no_new_batch_until_resumed() {
    handle_batches([](const std::string&, const QString&) {});
    BulkBatchRun run(rows_of(2), options_for());
    QSignalSpy paused(&run, &BulkBatchRun::paused);
    QSignalSpy finished(&run, &BulkBatchRun::finished);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(!run.pending_batch_id().isEmpty(), RUN_TIMEOUT_MS);
    run.pause();
    QVERIFY(run.is_paused());
    QCOMPARE(paused.size(), 1);
    _batches->complete(run.pending_batch_id().toStdString(), answer_all);
    QTRY_VERIFY_WITH_TIMEOUT(run.pending_batch_id().isEmpty(), RUN_TIMEOUT_MS);
    QTest::qWait(100);
    QCOMPARE(run.rows()[0].done_elements, QStringList{QStringLiteral("title")});
    QCOMPARE(posts_to("/v1/batches"), 1);
    QVERIFY(finished.isEmpty());

    handle_batches([this](const std::string& id, const QString&) { _batches->complete(id, answer_all); });
    run.resume();
    QVERIFY(finished.wait(RUN_TIMEOUT_MS));
    QCOMPARE(batch_elements(), ELEMENTS);
    for (const BulkRow& row : run.rows())
        QCOMPARE(row.state, BulkRow::State::Written);
}

// Cancel asks the service to stop the batch: the two titles it wrote before
// stopping are kept (and paid), the third row is Cancelled, nothing more is sent.
void TestBulkBatch::cancel_keeps_what_the_batch_finished() {
    handle_batches([](const std::string&, const QString&) {});
    BulkBatchRun run(rows_of(3), options_for());
    QSignalSpy finished(&run, &BulkBatchRun::finished);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(!run.pending_batch_id().isEmpty(), RUN_TIMEOUT_MS);
    const std::string id = run.pending_batch_id().toStdString();
    run.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(posts_to("/v1/batches/" + id + "/cancel"), 1, RUN_TIMEOUT_MS);
    QTest::qWait(50);
    QVERIFY(finished.isEmpty());
    _batches->stop(id, answer_all, 2);
    QVERIFY(finished.wait(RUN_TIMEOUT_MS));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!run.is_running());
    QCOMPARE(run.rows()[0].state, BulkRow::State::Cancelled);
    QCOMPARE(run.rows()[0].done_elements, QStringList{QStringLiteral("title")});
    QCOMPARE(document_of(QStringLiteral("Bravo"))["title"], Json("title of Bravo"));
    QCOMPARE(run.rows()[2].state, BulkRow::State::Cancelled);
    QVERIFY(run.rows()[2].done_elements.isEmpty());
    QCOMPARE(usage_fixture::usage_rows().size(), size_t(2));
    QTest::qWait(100);
    QCOMPARE(posts_to("/v1/batches"), 1);
}

void TestBulkBatch::compatible_server_refuses_to_start() {
    Json settings = Json::object();
    settings["provider"] = "OpenAI-compatible server";
    settings["base url"] = _server->url("/v1");
    create_file(QStringLiteral("settings.json"), settings);
    BulkBatchRun run(rows_of(2), options_for());
    QSignalSpy refused(&run, &BulkBatchRun::start_refused);
    QSignalSpy finished(&run, &BulkBatchRun::finished);
    run.start();
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().first().toString(), BulkBatchRun::HOSTED_ONLY);
    QVERIFY(!run.is_running());
    QTest::qWait(50);
    QCOMPARE(_server->request_count(), size_t(0));
    QVERIFY(finished.isEmpty());
    for (const BulkRow& row : run.rows())
        QCOMPARE(row.state, BulkRow::State::Waiting);
}

// Half of the single run's quote, line for line.
void TestBulkBatch::quote_is_at_the_batch_price() {
    std::vector<BulkRow> rows = rows_of(2);
    rows[1].done_elements = QStringList{QStringLiteral("title")};
    BulkBatchRun run(rows, options_for());
    QSignalSpy quoted(&run, &BulkBatchRun::quote_ready);
    run.quote();
    QVERIFY(quoted.wait(RUN_TIMEOUT_MS));
    const auto batch = quoted.first().first().value<CostQuote>();
    const CostQuote single = BulkQuote::make(rows);
    QCOMPARE(batch.lines().size(), single.lines().size());
    QCOMPARE(batch.lines().size(), size_t(5));
    for (std::size_t i = 0; i < single.lines().size(); ++i) {
        QCOMPARE(batch.lines()[i].element, single.lines()[i].element);
        QVERIFY2(single.lines()[i].worst > 0.0, qPrintable(single.lines()[i].model));
        QVERIFY(qFuzzyCompare(batch.lines()[i].worst, single.lines()[i].worst * BatchClient::PRICE_FACTOR));
        QVERIFY(
            qFuzzyCompare(batch.lines()[i].expected, single.lines()[i].expected * BatchClient::PRICE_FACTOR));
    }
    QCOMPARE(_server->request_count(), size_t(0));
}

QTEST_GUILESS_MAIN(TestBulkBatch)
#include "test_bulk_batch.moc"
