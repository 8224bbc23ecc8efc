#pragma once
#include "core/Json.h"
#include "generation/TokenUsage.h"

#include <QString>
#include <optional>

// What calls to the hosted service cost: the dated table shipped with the
// program (prices.json in the resources: per model, US dollars per million
// input, cached input and output tokens, and per picture for the picture
// models), with the user's prices.json of the data folder over it, model by
// model. A dated snapshot ("gpt-4o-mini-2024-07-18") costs what its base name
// does. A model in neither table has no price: never a guessed one.
class PriceTable {
  public:
    static constexpr const char* RESOURCE = ":/quillory/prices.json";
    // The user's table, in the data folder.
    static QString override_path();

    // The shipped table with the user's entries over it. A user file that
    // cannot be read or holds no valid prices is reported (RecoveryNotices)
    // and left out.
    static PriceTable load();

    explicit PriceTable(const Json& shipped, const Json& override_table = Json::object());

    // When the shipped figures were read, and where from.
    const QString& date() const { return _date; }
    const QString& source() const { return _source; }

    // The model's entry, or its base name's; nullptr when the table has neither.
    const Json* entry(const QString& model) const;
    // US dollars of a text call; nullopt when the model has no token prices.
    std::optional<double> cost_of(const QString& model, const TokenUsage& usage) const;
    // US dollars of a picture request of count pictures: by its tokens when the
    // answer counted them and the model has token prices, else by the price of
    // one picture of that quality and size; nullopt when neither is known.
    std::optional<double> picture_cost(const QString& model, const TokenUsage& usage, const QString& size,
                                       const QString& quality, int count) const;

    // "gpt-4o-mini" for "gpt-4o-mini-2024-07-18"; the name itself when it has no date.
    static QString base_name(const QString& model);
    // Why a table's "models" cannot be used, as a phrase; empty when it can.
    static QString problem_of(const Json& table);

    // Sets the model and the price of a text call on usage, from the loaded
    // table; a call to a compatible server (not hosted) costs 0.
    static void price_call(const QString& model, bool hosted, TokenUsage& usage);
    // The same for a picture request.
    static void price_pictures(const QString& model, const QString& size, const QString& quality, int count,
                               bool hosted, TokenUsage& usage);

  private:
    Json _models = Json::object();
    QString _date;
    QString _source;
};
