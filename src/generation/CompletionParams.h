#pragma once
#include "core/Provider.h"

#include <QString>
#include <chrono>

// Everything one text completion is sent with, and the one set of defaults:
// those a generation uses when its options name none (and the settings
// editor shows). The key is handed in by whoever asks for the completion; the
// generation code never reads it from the settings or the credential store.
struct CompletionParams {
    static constexpr const char* DEFAULT_MODEL = Provider::OPENAI_DEFAULT_MODEL;
    static constexpr int DEFAULT_MAX_TOKENS = 2500;
    static constexpr double DEFAULT_TEMPERATURE = 0.8;
    static constexpr double DEFAULT_TOP_P = 1.0;
    static constexpr double DEFAULT_FREQUENCY_PENALTY = 0.0;
    static constexpr double DEFAULT_PRESENCE_PENALTY = 0.0;
    // A call that takes longer than this is abandoned as a time-out; a long
    // article may take minutes.
    static constexpr std::chrono::milliseconds DEFAULT_REQUEST_TIMEOUT{600000};

    // The service model id; a null id cannot be sent.
    QString model = QLatin1String(DEFAULT_MODEL);
    int max_tokens = DEFAULT_MAX_TOKENS;
    double temperature = DEFAULT_TEMPERATURE;
    double top_p = DEFAULT_TOP_P;
    double frequency_penalty = DEFAULT_FREQUENCY_PENALTY;
    double presence_penalty = DEFAULT_PRESENCE_PENALTY;
    QString api_key;
    // Where the request goes: the OpenAI service unless a compatible server is set.
    Provider provider;
    std::chrono::milliseconds request_timeout = DEFAULT_REQUEST_TIMEOUT;
};
