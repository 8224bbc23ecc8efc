#pragma once
#include "core/Json.h"
#include <QString>

// One picture of a content, as stored in the content document's "images" list.
struct ImageEntry {
    QString name;
    QString path;
    bool activate = false;

    Json to_json() const {
        Json entry = Json::object();
        entry["name"] = to_std(name);
        entry["path"] = to_std(path);
        entry["activate"] = activate;
        return entry;
    }

    // Missing or mistyped keys read as empty text and false.
    static ImageEntry from_json(const Json& entry) {
        ImageEntry image;
        if (!entry.is_object())
            return image;
        if (entry.contains("name") && entry["name"].is_string())
            image.name = to_qstring(entry["name"].get<std::string>());
        if (entry.contains("path") && entry["path"].is_string())
            image.path = to_qstring(entry["path"].get<std::string>());
        image.activate =
            entry.contains("activate") && entry["activate"].is_boolean() && entry["activate"].get<bool>();
        return image;
    }
};
