// JSON documents as found on disk (templates, targets, contents, settings):
// whatever bytes a file holds, reading gives a map and never throws, and a map
// read back after a write is the map that was written.
#include "FuzzEnvironment.h"

#include "core/Utils.h"
#include "storage/JsonFileManager.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>

namespace {
void write_raw(const QString& path, const uint8_t* data, size_t size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzEnvironment::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static JsonFileManager document(QStringLiteral("article/contents/fuzzed"));
    static const QString copy =
        FuzzEnvironment::scratch(QStringLiteral("json")) + QStringLiteral("/copy.json");

    static const bool folder_made = QDir().mkpath(document.directory);
    if (!folder_made)
        std::abort();
    write_raw(document.user_path, data, size);
    const Json read = document._read();
    if (!read.is_object())
        std::abort();

    // The one-line writer must give back exactly what it was given.
    if (!write_json_path(copy, read))
        std::abort();
    if (read_json_path(copy) != read)
        std::abort();
    if (!document._write(read) || document._read() != read)
        std::abort();
    // A write over an unreadable file keeps a dated copy of it; millions of runs must not keep them all.
    QDir folder(document.directory);
    for (const QString& kept : folder.entryList({QStringLiteral("*.broken-*")}, QDir::Files))
        folder.remove(kept);
    return 0;
}
