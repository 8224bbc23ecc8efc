#pragma once
#include <QString>
#include <functional>

// Lets whoever runs a worker receive a completion's text while the service
// writes it, wherever the completion is made, without handing a callback
// through every layer. While a TextStream lives on a thread, completions made
// on that thread ask the service to stream and tell each new piece of text to
// it; without one, they are plain calls.
//
// Scopes nest; the innermost one is told. One instance belongs to one thread.
class TextStream {
  public:
    using Listener = std::function<void(const QString& piece)>;

    explicit TextStream(Listener listener);
    ~TextStream();
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;

    // Whether completions of the calling thread are streamed.
    static bool wanted();
    // Tells the innermost scope of the calling thread, if any.
    static void tell(const QString& piece);

  private:
    Listener _listener;
    const TextStream* _outer;
};
