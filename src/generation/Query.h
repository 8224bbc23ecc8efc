#pragma once
#include "core/Json.h"
#include <QString>

// The common base of text and image prompts.
class Query {
  public:
    explicit Query(QString prompt = {}, QString mode = {})
        : _prompt(std::move(prompt)), _mode(std::move(mode)) {}
    virtual ~Query() = default;

    const QString& prompt() const { return _prompt; }
    void set_prompt(const QString& prompt) { _prompt = prompt; }
    const QString& mode() const { return _mode; }
    void set_mode(const QString& mode) { _mode = mode; }
    const Json& max_result() const { return _max_result; }
    void set_max_result(const Json& max_result) { _max_result = max_result; }

  protected:
    QString _prompt;
    QString _mode;
    Json _max_result;
};
