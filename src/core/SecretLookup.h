#pragma once
#include <QMetaType>
#include <string>

// What the credential store said about one secret. A store that has not
// answered yet is Unknown, never Missing: only a real "no such entry" (or no
// store at all and nothing in the private fallback file) is Missing.
struct SecretLookup {
    enum class State { Found, Missing, Unknown };

    State state = State::Unknown;
    std::string value;

    static SecretLookup found(std::string text) { return {State::Found, std::move(text)}; }
    static SecretLookup missing() { return {State::Missing, {}}; }
    static SecretLookup unknown() { return {State::Unknown, {}}; }

    bool is_found() const { return state == State::Found; }
    bool is_missing() const { return state == State::Missing; }
    bool is_unknown() const { return state == State::Unknown; }
};

Q_DECLARE_METATYPE(SecretLookup)
