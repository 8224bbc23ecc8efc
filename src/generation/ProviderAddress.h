#pragma once
#include "core/Provider.h"
#include "net/HttpHeaders.h"

#include <QString>
#include <string>

// Where the requests of a provider go and what they carry for its key.
class ProviderAddress {
  public:
    // The OpenAI service is where HttpClient places it (tests move it to a
    // fake); a compatible server is at its own address.
    static std::string base_url(const Provider& provider);
    // The Authorization header for key; none without a key. Raises
    // KeyNotSentError when base_url would carry the key unprotected.
    static HttpHeaders auth_headers(const QString& key, const std::string& base_url);
};
