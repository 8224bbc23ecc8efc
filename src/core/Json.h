#pragma once
// The one key-value map type of the application: documents, settings,
// placeholders, generation options and the parsed configuration.
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

using Json = nlohmann::ordered_json;

// Conversions at the widget and Qt boundary.
inline QString to_qstring(const std::string& text) {
    return QString::fromStdString(text);
}
inline std::string to_std(const QString& text) {
    return text.toStdString();
}

// The text form of a value as it is inserted into prompts and shown in editors:
// text as it stands, null as empty text, everything else in its JSON form.
std::string json_text(const Json& value);
inline QString json_qstring(const Json& value) {
    return to_qstring(json_text(value));
}
