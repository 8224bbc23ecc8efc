#include "generation/PriceTable.h"

#include "core/Logger.h"
#include "core/RecoveryNotices.h"
#include "core/Utils.h"
#include "generation/CompletionClient.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
const char* const TOKEN_PRICES[] = {"input", "cached_input", "image_input", "output"};

bool is_price(const Json& value) {
    return value.is_number() && value.get<double>() >= 0.0;
}

std::optional<double> price_of(const Json& entry, const char* name) {
    const auto found = entry.find(name);
    return found != entry.end() && is_price(*found) ? std::optional<double>(found->get<double>())
                                                    : std::nullopt;
}

QString entry_problem(const std::string& model, const Json& entry) {
    const QString name = QString::fromStdString(model);
    if (!entry.is_object())
        return QStringLiteral("the prices of %1 are not an object").arg(name);
    for (const char* field : TOKEN_PRICES) {
        if (entry.contains(field) && !is_price(entry[field]))
            return QStringLiteral("the %1 price of %2 is not a number of dollars")
                .arg(QLatin1String(field), name);
    }
    if (!entry.contains("per_picture"))
        return {};
    const Json& qualities = entry["per_picture"];
    if (!qualities.is_object())
        return QStringLiteral("the picture prices of %1 are not an object").arg(name);
    for (const auto& [quality, sizes] : qualities.items()) {
        if (!sizes.is_object())
            return QStringLiteral("the %1 picture prices of %2 are not an object")
                .arg(QString::fromStdString(quality), name);
        for (const auto& [size, price] : sizes.items()) {
            if (!is_price(price))
                return QStringLiteral("the %1 %2 picture price of %3 is not a number of dollars")
                    .arg(QString::fromStdString(quality), QString::fromStdString(size), name);
        }
    }
    return {};
}

const Json& shipped_table() {
    static const Json table = [] {
        QFile file{QString::fromLatin1(PriceTable::RESOURCE)};
        if (!file.open(QIODevice::ReadOnly)) {
            logger().error(QStringLiteral("the shipped price table cannot be read: every call is unpriced"));
            return Json::object();
        }
        const QByteArray bytes = file.readAll();
        Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        return parsed.is_object() ? parsed : Json::object();
    }();
    return table;
}

// The user's table, or an empty one when there is none or it cannot be used.
Json user_table() {
    const QString path = PriceTable::override_path();
    if (!QFileInfo::exists(path))
        return Json::object();
    Json table = read_json_path(path); // an unreadable file is reported there
    if (table.empty())
        return Json::object();
    const QString problem = PriceTable::problem_of(table);
    if (problem.isEmpty())
        return table;
    logger().error(QStringLiteral("%1 is left out: %2").arg(path, problem));
    QFile file(path);
    RecoveryNotices::instance().unreadable(path, problem,
                                           file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    return Json::object();
}

QString text_of(const Json& table, const char* name) {
    const auto found = table.find(name);
    return found != table.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                      : QString();
}
} // namespace

QString PriceTable::override_path() {
    return USER_HOME_APP_DIRECTORY() + QStringLiteral("/prices.json");
}

PriceTable PriceTable::load() {
    return PriceTable(shipped_table(), user_table());
}

PriceTable::PriceTable(const Json& shipped, const Json& override_table) {
    for (const Json* table : {&shipped, &override_table}) {
        if (!table->is_object() || !problem_of(*table).isEmpty())
            continue;
        for (const auto& [model, prices] : (*table)["models"].items())
            _models[model] = prices;
    }
    _date = text_of(shipped, "date");
    _source = text_of(shipped, "source");
}

QString PriceTable::problem_of(const Json& table) {
    if (!table.is_object() || !table.contains("models") || !table["models"].is_object())
        return QStringLiteral("it holds no \"models\" object of prices");
    for (const auto& [model, entry] : table["models"].items()) {
        const QString problem = entry_problem(model, entry);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

QString PriceTable::base_name(const QString& model) {
    static const QRegularExpression dated(QStringLiteral("-\\d{4}-\\d{2}-\\d{2}$"));
    QString base = model;
    return base.remove(dated);
}

const Json* PriceTable::entry(const QString& model) const {
    for (const QString& name : {model, base_name(model)}) {
        const auto found = _models.find(name.toStdString());
        if (found != _models.end())
            return &*found;
    }
    return nullptr;
}

std::optional<double> PriceTable::cost_of(const QString& model, const TokenUsage& usage) const {
    const Json* prices = entry(model);
    if (!prices)
        return std::nullopt;
    const std::optional<double> input = price_of(*prices, "input");
    const std::optional<double> output = price_of(*prices, "output");
    if (!input || !output)
        return std::nullopt;
    // Cached and picture tokens are part of the input and billed at their own prices.
    const long long cached = std::min(usage.cached_tokens.value_or(0), usage.prompt_tokens);
    const long long pictures = std::min(usage.image_input_tokens.value_or(0), usage.prompt_tokens - cached);
    const long long plain = usage.prompt_tokens - cached - pictures;
    const double dollars = static_cast<double>(plain) * *input +
                           static_cast<double>(cached) * price_of(*prices, "cached_input").value_or(*input) +
                           static_cast<double>(pictures) * price_of(*prices, "image_input").value_or(*input) +
                           static_cast<double>(usage.completion_tokens) * *output;
    return dollars / 1e6;
}

std::optional<double> PriceTable::picture_cost(const QString& model, const TokenUsage& usage,
                                               const QString& size, const QString& quality, int count) const {
    if (usage.reported) {
        if (const std::optional<double> by_tokens = cost_of(model, usage))
            return by_tokens;
    }
    const Json* prices = entry(model);
    if (!prices || !prices->contains("per_picture") || count < 0)
        return std::nullopt;
    // A model without qualities has its one price under "standard".
    const std::string level = quality.isEmpty() ? std::string("standard") : quality.toStdString();
    const Json& qualities = (*prices)["per_picture"];
    if (!qualities.contains(level))
        return std::nullopt;
    const std::optional<double> one = price_of(qualities[level], size.toStdString().c_str());
    if (!one)
        return std::nullopt;
    return *one * count;
}

void PriceTable::price_call(const QString& model, bool hosted, TokenUsage& usage) {
    usage.model = model;
    if (!hosted) {
        usage.total_cost = 0.0;
        usage.priced = true;
        return;
    }
    // A call whose tokens the service did not count has no price that can be known.
    const std::optional<double> cost = usage.reported ? load().cost_of(model, usage) : std::nullopt;
    usage.total_cost = cost.value_or(0.0);
    usage.priced = cost.has_value();
    if (!cost)
        logger().warning((usage.reported ? QStringLiteral("no price is known for the model %1: its call is "
                                                          "recorded unpriced")
                                         : QStringLiteral("the service did not count the tokens of the call "
                                                          "with %1: it is recorded unpriced"))
                             .arg(model));
}

void PriceTable::price_pictures(const QString& model, const QString& size, const QString& quality, int count,
                                bool hosted, TokenUsage& usage) {
    usage.model = model;
    if (!hosted) {
        usage.total_cost = 0.0;
        usage.priced = true;
        return;
    }
    const std::optional<double> cost = load().picture_cost(model, usage, size, quality, count);
    usage.total_cost = cost.value_or(0.0);
    usage.priced = cost.has_value();
    if (!cost)
        logger().warning(
            QStringLiteral(
                "no price is known for %1 pictures of %2 (%3, quality %4): the request is recorded "
                "unpriced")
                .arg(count)
                .arg(model, size, quality.isEmpty() ? QStringLiteral("none") : quality));
}
