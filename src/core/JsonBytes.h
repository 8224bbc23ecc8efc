#pragma once
#include "core/Json.h"

#include <QByteArray>
#include <QString>
#include <optional>

// read_json_path and write_json_path (core/Utils.h) for callers that already
// hold the file's bytes: a save that reads its document once uses them for
// its conflict check, its merge and its write. Defined with their siblings in
// Utils.cpp.

// As read_json_path, on the bytes just read from path.
Json parse_json_bytes(const QString& path, const QByteArray& bytes);
// As write_json_path, with the document already written out as JSON text and
// the file's former bytes already read (nullopt: there was no file).
bool write_json_bytes(const QString& path, const QByteArray& json, const std::optional<QByteArray>& former,
                      QString* error = nullptr);
