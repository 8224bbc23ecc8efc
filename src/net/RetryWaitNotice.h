#pragma once
#include <functional>

// Lets whoever runs a worker learn that a request of its thread waits before
// trying again ("waiting N s"), wherever the request is made, without handing
// a callback through every layer. While a RetryWaitNotice lives on a thread,
// each wait of a retry on that thread is told to it: the seconds to wait, then
// 0 when the wait is over.
//
// Scopes nest; the innermost one is told. One instance belongs to one thread.
class RetryWaitNotice {
  public:
    using Listener = std::function<void(int seconds)>;

    explicit RetryWaitNotice(Listener listener);
    ~RetryWaitNotice();
    RetryWaitNotice(const RetryWaitNotice&) = delete;
    RetryWaitNotice& operator=(const RetryWaitNotice&) = delete;

    // Tells the innermost scope of the calling thread, if any.
    static void tell(int seconds);

  private:
    Listener _listener;
    const RetryWaitNotice* _outer;
};
