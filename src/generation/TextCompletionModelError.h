#pragma once
#include "core/Exceptions.h"

#include <QString>

// The service does not know the model asked for, or has retired it: the
// request itself is fine, the user has to choose another model.
class TextCompletionModelError : public TextCompletionInvalidRequestError {
  public:
    explicit TextCompletionModelError(const QString& model_, const std::string& service_message)
        : TextCompletionInvalidRequestError(service_message), model(model_) {}

    // What the user is told: the model and where to choose another one.
    QString user_text() const {
        return QStringLiteral(
                   "The model \u201c%1\u201d is not available from the AI service (it does not "
                   "exist or has been retired). Choose another model in Settings \u203a Completion.")
            .arg(model);
    }

    QString model;
};
