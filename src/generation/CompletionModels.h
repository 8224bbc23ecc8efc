#pragma once
#include "core/Json.h"

#include <QString>

// Which model a completion uses and how it is asked: the models the service
// retired (read as the default model, so old settings keep working) and the
// completions-only models that still take a bare prompt.
class CompletionModels {
  public:
    // The model used when the settings or a template name none, or name a retired one.
    static QString default_model();
    // The model id to send for a name from the settings or a template:
    // a retired name gives the default model, any other name is the id itself.
    static QString current(const QString& name);
    // Old short names (davinci, curie, babbage, ada) and the retired text-*-00x models.
    static bool is_retired(const QString& name);
    // Models served by the legacy completions endpoint only (no chat).
    static bool is_completions_only(const QString& model);

    // The run options with the model the settings store when they name none.
    static Json with_model(Json options, const QString& stored);
    // What the user is told, once in the life of the process, when the settings
    // name a retired model; empty for any other name and every later time.
    static QString retired_notice(const QString& stored);
};
