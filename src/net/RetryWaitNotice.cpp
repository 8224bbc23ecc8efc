#include "net/RetryWaitNotice.h"

namespace {
thread_local const RetryWaitNotice* current_scope = nullptr;
} // namespace

RetryWaitNotice::RetryWaitNotice(Listener listener) : _listener(std::move(listener)), _outer(current_scope) {
    current_scope = this;
}

RetryWaitNotice::~RetryWaitNotice() {
    current_scope = _outer;
}

void RetryWaitNotice::tell(int seconds) {
    if (current_scope && current_scope->_listener)
        current_scope->_listener(seconds);
}
