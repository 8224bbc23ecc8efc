#include "generation/ChatStreamReader.h"

#include "core/Exceptions.h"
#include "core/Logger.h"
#include "generation/OpenAiRefusal.h"
#include "generation/TextCompletionRefusedError.h"

namespace {
const std::string* text_of(const Json& object, const char* name) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}
} // namespace

ChatStreamReader::ChatStreamReader(std::string key) : _key(std::move(key)) {}

QString ChatStreamReader::take(const std::string& data) {
    if (data == "[DONE]") {
        _done = true;
        return {};
    }
    const Json chunk = Json::parse(data, nullptr, false);
    if (!chunk.is_object()) {
        // Servers add their own events at times; one that is not JSON carries no text.
        logger().warning(QStringLiteral("an event of the completion stream is not JSON and was skipped"));
        return {};
    }
    if (chunk.contains("error")) {
        std::string message = OpenAiRefusal::without_key(OpenAiRefusal::service_message(chunk), _key);
        if (message.empty())
            message = "the service ended the completion with an error";
        throw TextCompletionOpenAiError(message);
    }
    const auto usage = chunk.find("usage");
    if (usage != chunk.end() && usage->is_object())
        _usage = *usage;
    const auto choices = chunk.find("choices");
    if (choices == chunk.end() || !choices->is_array() || choices->empty())
        return {};
    return take_choice(choices->front());
}

QString ChatStreamReader::take_choice(const Json& choice) {
    if (const std::string* reason = text_of(choice, "finish_reason"))
        _generation.finish_reason = QString::fromStdString(*reason);
    const std::string* piece = text_of(choice, "text");
    if (choice.is_object() && choice.contains("delta")) {
        const Json& delta = choice["delta"];
        if (const std::string* refusal = text_of(delta, "refusal"))
            _refusal += *refusal;
        piece = text_of(delta, "content");
    }
    if (!piece || piece->empty())
        return {};
    const QString text = QString::fromStdString(*piece);
    _generation.text += text;
    return text;
}

Generation ChatStreamReader::generation() const {
    if (!_refusal.empty() && _generation.text.isEmpty())
        throw TextCompletionRefusedError(_refusal);
    return _generation;
}
