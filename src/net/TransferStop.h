#pragma once
#include <atomic>

// Lets a worker stop the HTTP transfers its thread makes, wherever they are
// made (a completion client, a WordPress client...), without handing a flag
// through every layer. While a TransferStop lives on a thread, each transfer
// made on that thread is abandoned, with HttpError::Kind::Cancelled, soon
// after the flag reads false: libcurl asks at least once a second, also while
// the peer is silent.
//
// Scopes nest; the innermost one is watched. One instance belongs to one
// thread: create it at the top of a worker's run().
class TransferStop {
  public:
    // running: the worker's own flag, true while it may go on.
    explicit TransferStop(const std::atomic_bool& running);
    ~TransferStop();
    TransferStop(const TransferStop&) = delete;
    TransferStop& operator=(const TransferStop&) = delete;

    // Whether the innermost scope of the calling thread asks its transfers to stop.
    static bool requested();

  private:
    const std::atomic_bool& _running;
    const TransferStop* _outer;
};
