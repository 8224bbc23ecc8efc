// The batch client against a fake of the hosted service's batch endpoint:
// what is uploaded and created, the states read back, the results matched to
// their requests at the batch price, and the refusals.
#include "core/Exceptions.h"
#include "fakes/FakeBatchService.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/BatchClient.h"
#include "generation/CompletionParams.h"
#include "generation/CompletionValueError.h"
#include "generation/PriceTable.h"
#include "generation/RefusedParameters.h"
#include "support/TestEnvironment.h"

#include <QtTest>
#include <memory>

namespace {
// The key every client sends; submit_uploads_one_line_per_request expects it as a Bearer token,
// and service_refusals_are_completion_errors checks that it never reaches an error message.
const char* const KEY = "sk-batch-0123456789";

// The parameters every client here is built with; the max_tokens of 300 must come back as
// max_completion_tokens in each uploaded line.
CompletionParams params() {
    CompletionParams params;
    params.api_key = QString::fromLatin1(KEY);
    params.max_tokens = 300;
    return params;
}

// Three requests with distinct custom ids. The first two name no model and so take
// CompletionParams::DEFAULT_MODEL, while the third names "gpt-4o", so two models are priced in
// results_are_matched_and_priced_at_half.
std::vector<BatchClient::Request> three_titles() {
    return {{QStringLiteral("row-1/title"), QStringLiteral("A title about cats")},
            {QStringLiteral("row-2/title"), QStringLiteral("A title about dogs")},
            {QStringLiteral("row-3/title"), QStringLiteral("A title about owls"), QStringLiteral("gpt-4o")}};
}

// The answer function handed to FakeBatchService::complete reads the first message's content from
// an input line. Returning nullopt for the "dogs" prompt makes that line fail, so of three_titles
// two lines complete and one fails.
std::optional<std::string> echo_prompt(const Json& line) {
    const std::string prompt = line["body"]["messages"][0]["content"];
    if (prompt.find("dogs") != std::string::npos)
        return std::nullopt;
    return "Re: " + prompt;
}
} // namespace

// Every slot runs against one FakeOpenAiServer made once for the run, with a FakeBatchService
// built on it anew before each test.
class TestBatchClient : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void submit_uploads_one_line_per_request();
    void results_are_matched_and_priced_at_half();
    void states_read_back_data();
    void states_read_back();
    void a_refused_file_fails_the_batch();
    void cancel_keeps_what_was_finished();
    void requests_refused_before_sending_data();
    void requests_refused_before_sending();
    void service_refusals_are_completion_errors();

  private:
    std::unique_ptr<FakeOpenAiServer> _server;
    std::unique_ptr<FakeBatchService> _batches;
};

// The server outlives all tests; QVERIFY2 stops the run with the server's own reason when it could
// not start.
void TestBatchClient::initTestCase() {
    TestEnvironment::require_scratch_home();
    _server = std::make_unique<FakeOpenAiServer>();
    QVERIFY2(_server->is_running(), _server->error().c_str());
}

// The server's state and the shared RefusedParameters instance are cleared, and the batch fake is
// rebuilt, so nothing recorded in one test carries into the next.
void TestBatchClient::init() {
    _server->reset();
    RefusedParameters::instance().clear();
    _batches = std::make_unique<FakeBatchService>(*_server);
}

// Submitting takes two HTTP calls: the input file goes to /v1/files, then /v1/batches is created
// with the returned file id. The uploaded lines are read back from the fake rather than parsed
// from the multipart body.
void TestBatchClient::submit_uploads_one_line_per_request() {
    BatchClient client(params());
    const BatchClient::Status status = client.submit(three_titles());
    QCOMPARE(status.state, BatchClient::State::Validating);
    QCOMPARE(status.total, 3);
    QCOMPARE(status.endpoint, QStringLiteral("/v1/chat/completions"));

    const std::vector<FakeOpenAiServer::Request> requests = _server->requests();
    QCOMPARE(requests.size(), size_t(2));
    QCOMPARE(requests[0].path, std::string("/v1/files"));
    QCOMPARE(requests[0].header("Authorization"), std::string("Bearer ") + KEY);
    QCOMPARE(requests[1].path, std::string("/v1/batches"));
    // Only the "file-" prefix of the file id is checked, since the id itself is generated by the
    // fake.
    QVERIFY(requests[1].json()["input_file_id"].get<std::string>().rfind("file-", 0) == 0);
    QCOMPARE(requests[1].json()["completion_window"].get<std::string>(), std::string("24h"));

    const std::vector<Json> lines = _batches->input_lines(status.id.toStdString());
    QCOMPARE(lines.size(), size_t(3));
    QCOMPARE(lines[0]["custom_id"].get<std::string>(), std::string("row-1/title"));
    QCOMPARE(lines[0]["method"].get<std::string>(), std::string("POST"));
    QCOMPARE(lines[0]["url"].get<std::string>(), std::string("/v1/chat/completions"));
    QCOMPARE(lines[0]["body"]["model"].get<std::string>(), std::string(CompletionParams::DEFAULT_MODEL));
    QCOMPARE(lines[0]["body"]["max_completion_tokens"].get<int>(), 300);
    // Batch lines must not ask for streaming.
    QVERIFY(!lines[0]["body"].contains("stream"));
    QCOMPARE(lines[2]["body"]["model"].get<std::string>(), std::string("gpt-4o"));
}

// With echo_prompt, row-2 fails and rows 1 and 3 get text. Each successful result's cost must
// equal the price of the same tokens as a single call, times BatchClient::PRICE_FACTOR.
void TestBatchClient::results_are_matched_and_priced_at_half() {
    BatchClient client(params());
    const std::string id = client.submit(three_titles()).id.toStdString();
    _batches->complete(id, echo_prompt);
    const BatchClient::Status done = client.status(QString::fromStdString(id));
    QCOMPARE(done.state, BatchClient::State::Completed);
    QVERIFY(done.has_results());
    QCOMPARE(done.completed, 2);
    QCOMPARE(done.failed, 1);

    std::map<QString, BatchClient::Result> by_id;
    for (const BatchClient::Result& result : client.results(done))
        by_id[result.custom_id] = result;
    QCOMPARE(by_id.size(), size_t(3));
    QCOMPARE(by_id[QStringLiteral("row-1/title")].text, QStringLiteral("Re: A title about cats"));
    QVERIFY(by_id[QStringLiteral("row-1/title")].error.isEmpty());
    QCOMPARE(by_id[QStringLiteral("row-3/title")].text, QStringLiteral("Re: A title about owls"));
    QVERIFY(by_id[QStringLiteral("row-2/title")].text.isEmpty());
    QVERIFY2(
        by_id[QStringLiteral("row-2/title")].error.contains(QLatin1String("refused by the fake service")),
        qPrintable(by_id[QStringLiteral("row-2/title")].error));

    // For each model, the expected cost is what PriceTable::price_call gives for one call with the
    // fake's fixed token counts. The total_cost > 0 check keeps a model missing from the table
    // from passing with zero on both sides.
    for (const char* model : {CompletionParams::DEFAULT_MODEL, "gpt-4o"}) {
        TokenUsage alone;
        alone.prompt_tokens = FakeBatchService::PROMPT_TOKENS;
        alone.completion_tokens = FakeBatchService::COMPLETION_TOKENS;
        alone.total_tokens = alone.prompt_tokens + alone.completion_tokens;
        alone.reported = true;
        PriceTable::price_call(QString::fromLatin1(model), true, alone);
        QVERIFY(alone.total_cost > 0);
        // DEFAULT_MODEL maps to row-1 and gpt-4o to row-3, as in three_titles.
        const BatchClient::Result& result =
            by_id[QString::fromLatin1(model) == QLatin1String("gpt-4o") ? QStringLiteral("row-3/title")
                                                                        : QStringLiteral("row-1/title")];
        QCOMPARE(result.usage.model, QString::fromLatin1(model));
        QCOMPARE(result.usage.total_tokens, alone.total_tokens);
        QVERIFY(qFuzzyCompare(result.usage.total_cost, alone.total_cost * BatchClient::PRICE_FACTOR));
    }
}

// Each row pairs a state string the fake reports with the expected State and whether is_final()
// must hold. The State is carried as an int, so the column needs no metatype for the enum.
void TestBatchClient::states_read_back_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("final");
    QTest::newRow("validating") << "validating" << int(BatchClient::State::Validating) << false;
    QTest::newRow("in progress") << "in_progress" << int(BatchClient::State::InProgress) << false;
    QTest::newRow("finalizing") << "finalizing" << int(BatchClient::State::Finalizing) << false;
    QTest::newRow("expired") << "expired" << int(BatchClient::State::Expired) << true;
    QTest::newRow("cancelling") << "cancelling" << int(BatchClient::State::Cancelling) << false;
    QTest::newRow("cancelled") << "cancelled" << int(BatchClient::State::Cancelled) << true;
    // A state added later by the service is taken as still running, never as done.
    QTest::newRow("unknown") << "paused_for_maintenance" << int(BatchClient::State::InProgress) << false;
}

// Each data row submits a fresh batch, forces its state in the fake, then reads it back through
// status.
void TestBatchClient::states_read_back() {
    QFETCH(QString, state);
    QFETCH(int, expected);
    QFETCH(bool, final);
    BatchClient client(params());
    const QString id = client.submit(three_titles()).id;
    _batches->set_state(id.toStdString(), state.toStdString());
    const BatchClient::Status status = client.status(id);
    QCOMPARE(int(status.state), expected);
    QCOMPARE(status.is_final(), final);
}

void TestBatchClient::a_refused_file_fails_the_batch() {
    BatchClient client(params());
    const QString id = client.submit(three_titles()).id;
    _batches->fail(id.toStdString(), "Invalid JSON body", 2);
    const BatchClient::Status status = client.status(id);
    QCOMPARE(status.state, BatchClient::State::Failed);
    QVERIFY(status.is_final());
    QVERIFY(!status.has_results());
    QCOMPARE(status.error, QStringLiteral("Invalid JSON body (line 2)"));
}

// The cancel comes while the batch is validating, yet complete runs before the state turns to
// "cancelled", so all three results stay readable. Cancelling again after the final state is
// refused by the service.
void TestBatchClient::cancel_keeps_what_was_finished() {
    BatchClient client(params());
    const QString id = client.submit(three_titles()).id;
    QCOMPARE(client.cancel(id).state, BatchClient::State::Cancelling);
    _batches->complete(id.toStdString(), echo_prompt);
    _batches->set_state(id.toStdString(), "cancelled");
    const BatchClient::Status status = client.status(id);
    QVERIFY(status.has_results());
    QCOMPARE(client.results(status).size(), size_t(3));
    // A finished batch cannot be cancelled: the service's refusal is an error.
    QVERIFY_THROWS_EXCEPTION(TextCompletionInvalidRequestError, client.cancel(id));
}

// The value of which picks the request list: 0 leaves it empty, 1 repeats custom id "a", and 2
// mixes the default model with gpt-3.5-turbo-instruct.
void TestBatchClient::requests_refused_before_sending_data() {
    QTest::addColumn<int>("which");
    QTest::newRow("no request") << 0;
    QTest::newRow("a repeated id") << 1;
    QTest::newRow("chat and completions-only models together") << 2;
}

// Every list must make submit throw CompletionValueError before any HTTP request, shown by a
// server request count of zero.
void TestBatchClient::requests_refused_before_sending() {
    QFETCH(int, which);
    std::vector<BatchClient::Request> requests;
    if (which == 1)
        requests = {{QStringLiteral("a"), QStringLiteral("one")},
                    {QStringLiteral("a"), QStringLiteral("two")}};
    if (which == 2)
        requests = {{QStringLiteral("a"), QStringLiteral("one")},
                    {QStringLiteral("b"), QStringLiteral("two"), QStringLiteral("gpt-3.5-turbo-instruct")}};
    BatchClient client(params());
    QVERIFY_THROWS_EXCEPTION(CompletionValueError, client.submit(requests));
    QCOMPARE(_server->request_count(), size_t(0));
}

// The queued 401 answers the first request, the file upload, so exactly one request is made and no
// batch exists. The error must not echo the key that the fake put in its message.
void TestBatchClient::service_refusals_are_completion_errors() {
    // The key is refused at the upload: nothing is created, and the key never shows in the message.
    _server->queue_replies(
        {FakeOpenAiServer::error_reply(401, std::string("Incorrect API key provided: ") + KEY)});
    BatchClient client(params());
    try {
        client.submit(three_titles());
        QFAIL("a refused key was taken");
    } catch (const TextCompletionApiError& error) {
        QVERIFY(!QString::fromUtf8(error.what()).contains(QLatin1String(KEY)));
    }
    QCOMPARE(_server->request_count(), size_t(1));
    QVERIFY(_batches->batch_ids().empty());
    // An unknown batch is the service's 404.
    QVERIFY_THROWS_EXCEPTION(TextCompletionInvalidRequestError,
                             client.status(QStringLiteral("batch_missing")));
}

// QTEST_GUILESS_MAIN runs the slots without a GUI application. The moc include supplies the
// Q_OBJECT code for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestBatchClient)
#include "test_batch_client.moc"
