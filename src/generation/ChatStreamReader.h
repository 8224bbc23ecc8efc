#pragma once
#include "core/Json.h"
#include "generation/Generation.h"

#include <QString>
#include <string>

// Puts a streamed completion back together from the data of its events: chat
// chunks (choices[].delta.content), legacy ones (choices[].text), the usage the
// last chunk carries when it was asked for, and "[DONE]". An error event of the
// service is raised as TextCompletionOpenAiError with its message (key masked);
// a refusal in place of the text as TextCompletionRefusedError at the end.
class ChatStreamReader {
  public:
    // key: masked out of the service's messages.
    explicit ChatStreamReader(std::string key);

    // The new text this event adds (empty when none).
    QString take(const std::string& data);
    // Whether the service said the completion is over ("[DONE]" or a finish reason).
    bool ended() const { return _done || !_generation.finish_reason.isEmpty(); }
    // The text so far, with the finish reason once given; raises a refusal.
    Generation generation() const;
    // The usage object of the stream; null when the server sent none.
    const Json& usage() const { return _usage; }

  private:
    QString take_choice(const Json& choice);

    std::string _key;
    Generation _generation;
    std::string _refusal;
    Json _usage;
    bool _done = false;
};
