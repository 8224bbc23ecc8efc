#pragma once
#include "core/Json.h"

#include <QString>
#include <string>

// The two known versions of every file the crash writer rewrites, shared by
// the writer and the test that kills it. The versions differ in every value
// and in length, so a torn or mixed file can never pass for either.
class CrashContents {
  public:
    static constexpr int DOCUMENTS = 3;
    static constexpr const char* CONTENT_TYPE = "article";

    // The content document i, relative to the user data directory, without extension.
    static QString document_path(int i) { return QStringLiteral("article/contents/crash_%1").arg(i); }
    // A JSON file written straight through write_json_path, relative to the user data directory.
    static QString plain_path() { return QStringLiteral("crash/plain.json"); }

    static Json document(int i, bool second) {
        Json data = Json::object();
        data["title"] = "Document " + std::to_string(i) + (second ? " (new)" : " (old)");
        data["body"] = long_text(second ? 9000 + i * 100 : 6000 + i * 100, second ? 'B' : 'a');
        data["excerpt"] = second ? "caf\xc3\xa9 \"quoted\" \\ back\nslash" : "plain excerpt";
        data["tags"] = second ? "one, two, three" : "solo";
        data["content_type"] = CONTENT_TYPE;
        data["content_id"] = "crash-" + std::to_string(i);
        data["remote_id"] = second ? Json(40 + i) : Json("");
        return data;
    }

    static Json plain(bool second) {
        Json data = Json::object();
        data["version"] = second ? 2 : 1;
        data["payload"] = long_text(second ? 15000 : 12000, second ? 'P' : 'q');
        return data;
    }

    static constexpr const char* KEY = "sk-crash-safety-key-0123456789";

    // Settings as saved: with the OpenAI key, which goes to the credential store.
    static Json settings(bool second) {
        Json data = Json::object();
        data["openaikey"] = KEY;
        const Json stored = stored_settings(second);
        for (auto it = stored.begin(); it != stored.end(); ++it)
            data[it.key()] = it.value();
        return data;
    }

    // Settings as the file holds them: no key, and the explicit "text analyzer"
    // keeps the file exactly as given.
    static Json stored_settings(bool second) {
        Json data = Json::object();
        data["text analyzer"] = second ? "No" : "Yes";
        data["model"] = second ? "curie" : "davinci";
        data["number"] = second ? "3" : "1";
        data["notes"] = long_text(second ? 4000 : 3000, second ? 'S' : 's');
        return data;
    }

  private:
    // Text with multi-byte characters and characters JSON must escape.
    static std::string long_text(std::size_t length, char letter) {
        std::string text;
        text.reserve(length + 16);
        while (text.size() < length) {
            text += letter;
            text += " \xc3\xa9\xe2\x82\xac \"x\" \\ \t";
        }
        return text;
    }
};
