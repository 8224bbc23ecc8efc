#pragma once
// Shared utilities: the user data directory, settings and JSON files, resource
// paths, stylesheet hydration and small path and text helpers.
#include "core/Json.h"
#include <QByteArray>
#include <QString>

// The user data directory ~/.quillory. The first use computes it, creates it
// readable by the user alone (0700) and opens the log in it.
const QString& USER_HOME_APP_DIRECTORY();

// Why a path inside the user data directory must not be written or deleted
// through: it, or a folder between the data directory and it, is a symbolic
// link, which would carry the change outside. Empty when the path is safe or
// lies outside the data directory (the data directory itself may be a link).
QString data_path_problem(const QString& path);

// Reads {filename}.json of the user data directory; a missing, empty or
// unreadable file gives an empty map. "settings" gets the stored OpenAI key back
// (Settings::load_with_key; new code reads the settings through Settings).
Json read_json_file(const QString& filename);

// Writes data as JSON to the file of that name in the user data directory and
// returns filename. "settings.json" is written by Settings::save: the OpenAI key
// goes to the credential store and "text analyzer" gets its default. When error is given it receives
// what failed and why, or an empty text when everything was stored.
QString create_file(const QString& filename, const Json& data, QString* error = nullptr);

QString src_path(const QString& path = {});
QString package_path(const QString& path = {});
QString hydrate_file(const QString& file_path, const Json& file_var_dict);
QString snake_to_camel(const QString& snake_case);
// Deletes a file or a folder with all it holds (a symbolic link is removed,
// never followed). Refuses a path reached through a linked folder of the user
// data directory.
bool delete_path(const QString& path);

// JSON files at any path. Reading never throws: a file that is not a JSON
// object is logged and read as an empty map. Writing is atomic, and a file that
// could not be read is first kept beside itself as {name}.broken-{time}. A
// failed write leaves the reason in error, as write_file_atomic does.
Json read_json_path(const QString& path);
bool write_json_path(const QString& path, const Json& data, QString* error = nullptr);

// Replaces a file atomically: a crash or a full disk leaves the former file.
// False when nothing was replaced; error (when given) then says what failed and
// why, in words fit for the user. Files of the user data directory are made
// readable by the user alone (0600) and never written through a symbolic link.
bool write_file_atomic(const QString& path, const QByteArray& bytes, QString* error = nullptr);
