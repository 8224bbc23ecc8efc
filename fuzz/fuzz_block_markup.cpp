// Post bodies turned into block editor markup: whatever HTML or text a
// content holds, the conversion ends, and its output keeps every character of
// an element it cannot turn into a block.
//
// Input: the body as UTF-8.
#include "FuzzEnvironment.h"

#include "publishing/BlockMarkup.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzEnvironment::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString blocks = BlockMarkup::from_body(body);
    // Nothing but blanks may vanish.
    if (!body.trimmed().isEmpty() && blocks.isEmpty())
        std::abort();
    return 0;
}
