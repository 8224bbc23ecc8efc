#include "net/RetryingSender.h"

#include "core/Json.h"
#include "core/Logger.h"
#include "net/HttpError.h"
#include "net/RetryWaitNotice.h"
#include "net/TransferStop.h"

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <random>
#include <thread>

namespace {
using Milliseconds = RetryingSender::Milliseconds;

std::atomic<long long> backoff_base_ms{RetryingSender::DEFAULT_BACKOFF_BASE.count()};

// A stop is looked at this often while waiting.
constexpr Milliseconds WAIT_SLICE{100};

double random_jitter() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(-1.0, 1.0)(generator);
}

bool is_server_failure(long status) {
    return status >= 500 && status <= 599;
}

std::optional<Milliseconds> seconds_of(const std::string& text) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (*end != '\0')
        return std::nullopt;
    return Milliseconds(static_cast<long long>(seconds * 1000.0));
}

std::optional<Milliseconds> until_date(const std::string& text, std::chrono::system_clock::time_point now) {
    QString written = QString::fromStdString(text).trimmed();
    // HTTP writes its dates in GMT by name ("Wed, 21 Oct 2026 07:28:00 GMT"), a zone Qt reads only as an
    // offset.
    if (written.endsWith(QLatin1String(" GMT")))
        written = written.left(written.size() - 3) + QLatin1String("+0000");
    const QDateTime date = QDateTime::fromString(written, Qt::RFC2822Date);
    if (!date.isValid())
        return std::nullopt;
    const auto now_ms = std::chrono::duration_cast<Milliseconds>(now.time_since_epoch()).count();
    return Milliseconds(std::max<long long>(0, date.toMSecsSinceEpoch() - now_ms));
}

// Whole seconds for the user, rounded up: a wait is never told as "0 s", which means "over".
int seconds_shown(Milliseconds delay) {
    return static_cast<int>(std::max<long long>(1, (delay.count() + 999) / 1000));
}

// Ends early, with a cancel, when the thread's worker is asked to stop.
void sleep_unless_stopped(Milliseconds delay) {
    const auto until = std::chrono::steady_clock::now() + delay;
    for (;;) {
        if (TransferStop::requested())
            throw HttpError(HttpError::Kind::Cancelled, "the request was cancelled");
        const auto left = std::chrono::duration_cast<Milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        std::this_thread::sleep_for(std::min(left, WAIT_SLICE));
    }
}
} // namespace

RetryingSender::RetryingSender(std::string what) : _what(std::move(what)) {}

HttpResponse RetryingSender::send(const Attempt& attempt) const {
    for (int tried = 1;; ++tried) {
        HttpResponse response;
        try {
            response = attempt();
        } catch (const HttpError& error) {
            if (error.kind != HttpError::Kind::Connection || tried >= MAX_TRIES)
                throw;
            wait(backoff(tried, backoff_base(), random_jitter()), tried + 1, error.message);
            continue;
        }
        if (tried >= MAX_TRIES)
            return response;
        const std::optional<Milliseconds> delay =
            wait_after(response, tried, random_jitter(), std::chrono::system_clock::now());
        if (!delay)
            return response;
        wait(*delay, tried + 1, "status " + std::to_string(response.status));
    }
}

std::optional<Milliseconds> RetryingSender::wait_after(const HttpResponse& response, int retry, double jitter,
                                                       std::chrono::system_clock::time_point now) {
    if (response.status == 429) {
        if (is_quota_refusal(response))
            return std::nullopt;
        const std::optional<Milliseconds> asked = rate_limit_wait(response, now);
        return asked ? std::min(*asked, MAX_WAIT) : backoff(retry, backoff_base(), jitter);
    }
    if (is_server_failure(response.status))
        return backoff(retry, backoff_base(), jitter);
    return std::nullopt;
}

void RetryingSender::wait(Milliseconds delay, int next_try, const std::string& reason) const {
    logger().warning(QStringLiteral("%1 failed (%2): try %3 of %4 in %5 ms")
                         .arg(QString::fromStdString(_what), QString::fromStdString(reason))
                         .arg(next_try)
                         .arg(MAX_TRIES)
                         .arg(delay.count()));
    RetryWaitNotice::tell(seconds_shown(delay));
    sleep_unless_stopped(delay);
    RetryWaitNotice::tell(0);
}

bool RetryingSender::is_quota_refusal(const HttpResponse& response) {
    if (response.status != 429)
        return false;
    const Json answer = Json::parse(response.body, nullptr, false);
    if (!answer.is_object() || !answer.contains("error") || !answer["error"].is_object())
        return false;
    const Json& error = answer["error"];
    for (const char* field : {"code", "type"}) {
        if (error.contains(field) && error[field] == "insufficient_quota")
            return true;
    }
    return false;
}

std::optional<Milliseconds> RetryingSender::rate_limit_wait(const HttpResponse& response,
                                                            std::chrono::system_clock::time_point now) {
    const std::string retry_after = response.header("Retry-After");
    if (!retry_after.empty()) {
        if (const auto seconds = seconds_of(retry_after))
            return seconds;
        if (const auto until = until_date(retry_after, now))
            return until;
    }
    // Either limit may be the one reached: waiting for the later reset is safe for both.
    std::optional<Milliseconds> longest;
    for (const char* name : {"x-ratelimit-reset-requests", "x-ratelimit-reset-tokens"}) {
        const std::optional<Milliseconds> reset = duration_of(response.header(name));
        if (reset && (!longest || *reset > *longest))
            longest = reset;
    }
    return longest;
}

std::optional<Milliseconds> RetryingSender::duration_of(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    double total = 0.0;
    const char* at = text.c_str();
    while (*at != '\0') {
        if (!std::isdigit(static_cast<unsigned char>(*at)))
            return std::nullopt;
        char* end = nullptr;
        const double number = std::strtod(at, &end);
        at = end;
        double unit = 0.0;
        if (at[0] == 'm' && at[1] == 's') {
            unit = 1.0;
            at += 2;
        } else if (*at == 'h' || *at == 'm' || *at == 's') {
            unit = *at == 'h' ? 3600000.0 : (*at == 'm' ? 60000.0 : 1000.0);
            ++at;
        } else {
            return std::nullopt;
        }
        total += number * unit;
    }
    return Milliseconds(static_cast<long long>(total));
}

Milliseconds RetryingSender::backoff(int retry, Milliseconds base, double jitter) {
    const double doubled =
        static_cast<double>(base.count()) * static_cast<double>(1LL << std::max(0, retry - 1));
    return Milliseconds(static_cast<long long>(doubled * (1.0 + std::clamp(jitter, -1.0, 1.0) / 4.0)));
}

void RetryingSender::set_backoff_base(Milliseconds base) {
    backoff_base_ms = base.count();
}

Milliseconds RetryingSender::backoff_base() {
    return Milliseconds(backoff_base_ms.load());
}
