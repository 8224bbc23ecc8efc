#include "fakes/FakeEventStream.h"

namespace {
std::vector<std::string> pieces_of(const std::string& text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : text) {
        piece.push_back(c);
        if (c == ' ') {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

std::string event(const Json& chunk) {
    return "data: " + chunk.dump() + "\n\n";
}

std::string string_field(const Json& object, const char* name) {
    return object.is_object() && object.contains(name) && object[name].is_string()
               ? object[name].get<std::string>()
               : std::string();
}
} // namespace

bool FakeEventStream::is_asked(const Json& request) {
    return request.is_object() && request.value("stream", false) == true;
}

std::vector<std::string> FakeEventStream::events(const Json& request, const Json& answer) {
    const bool chat = request.contains("messages");
    const Json& choice = answer["choices"].front();
    const std::string text = chat ? string_field(choice["message"], "content") : string_field(choice, "text");
    std::string finish = string_field(choice, "finish_reason");
    if (finish.empty())
        finish = "stop";
    const bool with_usage = request.contains("stream_options") && request["stream_options"].is_object() &&
                            request["stream_options"].value("include_usage", false);

    Json chunk = Json::object();
    chunk["id"] = chat ? "chatcmpl-fake" : "cmpl-fake";
    chunk["object"] = chat ? "chat.completion.chunk" : "text_completion";
    chunk["created"] = 1765000000;
    chunk["model"] = request.value("model", std::string("gpt-4o-mini"));
    if (with_usage)
        chunk["usage"] = nullptr;
    const auto with_choice = [&](const Json& content, const Json& reason) {
        Json one = Json::object();
        one["index"] = 0;
        if (chat)
            one["delta"] = content;
        else
            one["text"] = content;
        one["logprobs"] = nullptr;
        one["finish_reason"] = reason;
        Json next = chunk;
        next["choices"] = Json::array({one});
        return event(next);
    };

    std::vector<std::string> events;
    if (chat)
        events.push_back(
            with_choice(Json{{"role", "assistant"}, {"content", ""}, {"refusal", nullptr}}, nullptr));
    for (const std::string& piece : pieces_of(text))
        events.push_back(with_choice(chat ? Json{{"content", piece}} : Json(piece), nullptr));
    events.push_back(with_choice(chat ? Json::object() : Json(""), finish));
    if (with_usage && answer.contains("usage")) {
        Json last = chunk;
        last["choices"] = Json::array();
        last["usage"] = answer["usage"];
        events.push_back(event(last));
    }
    events.push_back("data: [DONE]\n\n");
    return events;
}
