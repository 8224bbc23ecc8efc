#pragma once
#include "net/HttpResponse.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// Sends a request to the AI service again when trying again can help:
//   - 429 for a rate limit: after the wait the service names (Retry-After in
//     seconds or as a date, or the x-ratelimit-reset-* durations), at most
//     MAX_WAIT a wait; without such a header, after a back-off;
//   - 429 for an exhausted quota: never (more tries cannot buy credit);
//   - 5xx and a dropped or refused connection: after an exponential back-off
//     with jitter (base, 2 x base, each +-25 %).
// At most MAX_TRIES tries in all; the last answer is returned, or the last
// transport failure thrown, for the caller to explain. Any other answer or
// failure (a time-out, a cancel) is passed on at once.
//
// Every retry is logged (what, which try, the wait; never a header) and told
// to RetryWaitNotice. A wait ends within a tenth of a second of a stop asked
// through TransferStop, with HttpError::Kind::Cancelled.
class RetryingSender {
  public:
    using Attempt = std::function<HttpResponse()>;
    using Milliseconds = std::chrono::milliseconds;

    static constexpr int MAX_TRIES = 3;
    static constexpr Milliseconds MAX_WAIT{60000};
    static constexpr Milliseconds DEFAULT_BACKOFF_BASE{1000};

    // what: the request in the log ("completion request").
    explicit RetryingSender(std::string what);

    HttpResponse send(const Attempt& attempt) const;

    // A 429 whose error code says the account has no credit left.
    static bool is_quota_refusal(const HttpResponse& response);
    // The wait a rate-limit answer asks for, uncapped; none when it names none.
    static std::optional<Milliseconds> rate_limit_wait(const HttpResponse& response,
                                                       std::chrono::system_clock::time_point now);
    // A duration as the rate-limit headers write it: "1s", "6m0s", "20ms", "1.5s", "1h2m".
    static std::optional<Milliseconds> duration_of(const std::string& text);
    // The back-off before retry number `retry` (1, 2...): base x 2^(retry-1),
    // scaled by 1 + jitter / 4 (jitter in [-1, 1]).
    static Milliseconds backoff(int retry, Milliseconds base, double jitter);

    // Process-wide base of the back-off; only tests change it.
    static void set_backoff_base(Milliseconds base);
    static Milliseconds backoff_base();

    // The wait before retry number `retry` after this answer, or none when the
    // answer is final; jitter as for backoff().
    static std::optional<Milliseconds> wait_after(const HttpResponse& response, int retry, double jitter,
                                                  std::chrono::system_clock::time_point now);

  private:
    void wait(Milliseconds delay, int next_try, const std::string& reason) const;

    std::string _what;
};
