#include "generation/TextStream.h"

namespace {
thread_local const TextStream* current_scope = nullptr;
} // namespace

TextStream::TextStream(Listener listener) : _listener(std::move(listener)), _outer(current_scope) {
    current_scope = this;
}

TextStream::~TextStream() {
    current_scope = _outer;
}

bool TextStream::wanted() {
    return current_scope != nullptr;
}

void TextStream::tell(const QString& piece) {
    if (current_scope && current_scope->_listener)
        current_scope->_listener(piece);
}
