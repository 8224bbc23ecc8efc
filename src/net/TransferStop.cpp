#include "net/TransferStop.h"

namespace {
thread_local const TransferStop* current_scope = nullptr;
} // namespace

TransferStop::TransferStop(const std::atomic_bool& running) : _running(running), _outer(current_scope) {
    current_scope = this;
}

TransferStop::~TransferStop() {
    current_scope = _outer;
}

bool TransferStop::requested() {
    return current_scope && !current_scope->_running.load();
}
