#pragma once
#include "config/ConfigurationError.h"
#include "core/Json.h"
#include <memory>

#include <QString>
#include <optional>

// Reads the YAML configuration files of config/configs into plain maps, and
// checks the content configuration before the application relies on it.
class ConfigLoader {
  public:
    // config/configs of the installation.
    static QString directory();
    // Every ".yaml" file of the folder, parsed, by file name without ".yaml".
    // A file that cannot be parsed is logged and left out; nothing throws.
    static Json load_directory(const QString& folder = directory());
    // load_directory, parsed once and shared until a file of the folder is
    // added, removed or changed (its bytes are compared at each call). Safe
    // from any thread.
    static std::shared_ptr<const Json> shared_directory(const QString& folder = directory());
    // Checks content.yaml: that it exists and parses, has a non-empty "types"
    // list of types named by plain identifiers, each with its "widgets", and
    // that every target of a type's closing "targets" entry has its "api".
    // On a fault, logs one critical line and returns the error; start-up shows
    // its text and ends with status 1.
    static std::optional<ConfigurationError> check_content(const QString& folder = directory());
    // A plain identifier: [A-Za-z_][A-Za-z0-9_]*
    static bool is_identifier(const QString& name);
};
