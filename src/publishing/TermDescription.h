#pragma once
#include "core/Json.h"

#include <QString>

// Writes the short description a new term (tag) is created with: element
// generation (Content) of the element "description" with the prompt
// "create a short generic description for this term : " followed by the name,
// no placeholders and the given completion params. So the seo and html flags
// apply, style and language do not, and the call's usage is recorded like any
// other completion, for the element "tags".
class TermDescription {
  public:
    static const QString PROMPT;

    // The cleaned completion text. Raises what Content::generate raises.
    static QString write(const QString& name, const Json& params, const QString& api_key = {});

    // The prompt for a name; braces in the name stay literal text instead of
    // being read as placeholders.
    static QString prompt_for(const QString& name);
};
