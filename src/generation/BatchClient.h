#pragma once
#include "core/Json.h"
#include "generation/CompletionClient.h"
#include "generation/CompletionParams.h"
#include "generation/TokenUsage.h"
#include "net/HttpClient.h"

#include <QString>
#include <vector>

// The hosted service's batch endpoint: many completions sent as one file of
// JSON lines, answered within a day at half the price of single calls. A
// batch is submitted (the file uploaded, then the batch created), its status
// asked for until it ends, and its results read back and matched to their
// requests by their custom id.
//
// Every request of a batch goes to one endpoint: chat models and
// completions-only models are never mixed in one submit. Failures of a call
// are the completion errors CompletionClient raises; a request the service
// answered with an error is a result with its error text, not a failure of
// the whole batch.
class BatchClient {
  public:
    struct Request {
        // Unique within the batch: how its result is found again.
        QString custom_id;
        QString prompt;
        // Empty: the model of the parameters.
        QString model = {};
    };

    enum class State {
        Validating,
        InProgress,
        Finalizing,
        Completed,
        Failed,
        Expired,
        Cancelling,
        Cancelled
    };

    struct Status {
        QString id;
        State state = State::Validating;
        // The endpoint path the batch was created for ("/v1/chat/completions").
        QString endpoint;
        int total = 0;
        int completed = 0;
        int failed = 0;
        QString output_file_id;
        QString error_file_id;
        // Why a batch failed as a whole (its file refused), in the service's words.
        QString error;

        // Completed, failed, expired or cancelled: nothing more will change.
        bool is_final() const;
        // Whether results may be read: a completed batch, or the finished part
        // of an expired or cancelled one.
        bool has_results() const;
    };

    struct Result {
        QString custom_id;
        QString text;
        QString finish_reason;
        // Priced at the batch price.
        TokenUsage usage;
        // Why this request got no text; empty when it did.
        QString error;
    };

    // What a batch's call costs next to the same call sent alone.
    static constexpr double PRICE_FACTOR = 0.5;
    static constexpr const char* COMPLETION_WINDOW = "24h";

    explicit BatchClient(const CompletionParams& params);

    // Uploads the requests and creates their batch. Raises CompletionValueError
    // for an empty list, a repeated custom id, or requests for both endpoints.
    Status submit(const std::vector<Request>& requests);
    Status status(const QString& batch_id);
    // Asks the service to stop the batch; what was finished can still be read.
    Status cancel(const QString& batch_id);
    // Every request answered so far, from the output and the error files.
    std::vector<Result> results(const Status& status);

    // The JSON line of one request, as the batch file holds it.
    Json request_line(const Request& request);
    static State state_of(const std::string& text);
    static Status status_of(const Json& batch);

  private:
    std::string url(const std::string& path) const;
    Json call(const char* what, const std::function<HttpResponse()>& send);
    std::string upload(const std::string& jsonl);
    std::string file_content(const QString& file_id);
    void read_lines(const std::string& jsonl, bool chat, std::vector<Result>& results) const;
    Result read_line(const Json& line, bool chat) const;

    CompletionParams _params;
    CompletionClient _bodies;
    HttpClient _http;
};
