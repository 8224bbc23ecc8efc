#pragma once
#include "core/Json.h"
#include "fakes/FakeOpenAiServer.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The batch endpoint of the hosted service on a FakeOpenAiServer, answering
// as the service does: files uploaded with purpose "batch" (POST /v1/files),
// batches made from them (POST /v1/batches), their status and cancel, and the
// output and error files of a finished batch (GET /v1/files/{id}/content).
// A batch stays "validating" until the test moves it on. Install it after the
// server's reset(), which forgets added handlers.
class FakeBatchService {
  public:
    // The text a request of the batch is answered with; nullopt: the request
    // fails (an error line with a 400 response).
    using Answer = std::function<std::optional<std::string>(const Json& request_line)>;

    explicit FakeBatchService(FakeOpenAiServer& server);

    void set_state(const std::string& batch_id, const std::string& state);
    // Answers every request of the batch and completes it.
    void complete(const std::string& batch_id, const Answer& answer);
    // The batch is stopped after answering its first `answered` requests (a
    // cancel, or the end of its time when state is "expired").
    void stop(const std::string& batch_id, const Answer& answer, std::size_t answered,
              const std::string& state = "cancelled");
    // The batch's file is refused: the batch fails with this message at that line.
    void fail(const std::string& batch_id, const std::string& message, int line);

    // In the order they were created.
    std::vector<std::string> batch_ids() const;
    // The request lines of the batch's input file.
    std::vector<Json> input_lines(const std::string& batch_id) const;

    static constexpr int PROMPT_TOKENS = 20;
    static constexpr int COMPLETION_TOKENS = 80;

  private:
    using Reply = FakeOpenAiServer::Reply;
    using Request = FakeOpenAiServer::Request;

    Reply upload(const Request& request);
    Reply create(const Request& request);
    Reply show(const std::string& batch_id);
    Reply cancel(const std::string& batch_id);
    void finish(const std::string& batch_id, const Answer& answer, std::size_t answered,
                const std::string& state);
    std::string add_file(const std::string& content, const std::string& purpose);
    static Reply json_reply(const Json& body, int status = 200);
    static Reply not_found(const std::string& what);

    FakeOpenAiServer& _server;
    mutable std::mutex _mutex;
    std::map<std::string, std::string> _files;
    std::map<std::string, Json> _batches;
    std::vector<std::string> _created;
    int _next = 0;
};
