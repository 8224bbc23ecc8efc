/*
 * Prices the elements that a bulk queue's rows still have to write. For each row that is not yet
 * written or being published, items_of loads the row's template prompts and builds one quote item
 * per element missing from done_elements. make turns those items into a per-row CostQuote, scales
 * its text lines when the factor is not 1, and adds a picture line when the image element is among
 * those left. It then joins every row's lines into one quote. budget_problem turns a spending
 * cap's refusal into the cap's own text.
 */
#include "workspace/BulkQuote.h"

#include "core/Provider.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "generation/BudgetExceededError.h"
#include "generation/CompletionModels.h"
#include "generation/Content.h"
#include "generation/SpendingCap.h"
#include "workers/ImageWorker.h"
#include "workspace/TemplatePrompts.h"

namespace {
const QString IMAGE_ELEMENT = QStringLiteral("image");
const QString DEFAULT_TEMPLATE = QStringLiteral("default");

QString template_of(const BulkRow& row) {
    return row.template_name.isEmpty() ? DEFAULT_TEMPLATE : row.template_name;
}

CostQuote scaled(const CostQuote& quote, double factor) {
    std::vector<CostQuote::Line> lines = quote.lines();
    for (CostQuote::Line& line : lines) {
        line.expected *= factor;
        line.worst *= factor;
    }
    return CostQuote(std::move(lines));
}

bool is_left_to_write(const BulkRow& row) {
    return row.state != BulkRow::State::Written && row.state != BulkRow::State::Publishing &&
           row.state != BulkRow::State::Published;
}
} // namespace

std::vector<CostQuote::Item> BulkQuote::items_of(const BulkRow& row, bool* pictures) {
    std::vector<CostQuote::Item> items;
    // A template that cannot be loaded yields no items, and make then skips the row, so the row
    // adds nothing to the quote.
    const auto prompts = TemplatePrompts::load(row.content_type, template_of(row));
    if (!prompts)
        return items;
    const QString stored_model = Settings::load().text(Settings::MODEL);
    // Every element starts as null because the quote is made before any text exists, so no step's
    // placeholders see an earlier element's text.
    Json values = Json::object();
    for (const QString& element : prompts->elements())
        values[to_std(element)] = nullptr;
    for (const QString& element : prompts->elements()) {
        if (row.done_elements.contains(element))
            continue;
        const GenerationRun::StepInput input = prompts->step_input(element, values, row.topic, row.keywords);
        Json options = prompts->options();
        // A step's own model, when not blank, replaces the model in this element's copy of the
        // template options only.
        if (!input.model.trimmed().isEmpty())
            options["model"] = to_std(input.model.trimmed());
        const Content generator(input.placeholders, CompletionModels::with_model(options, stored_model));
        items.push_back({element, generator.model(), generator.composed_prompt({input.kind, input.prompt}),
                         generator.max_tokens()});
        // A new content asks for pictures with its image element, as a single run does.
        if (element == IMAGE_ELEMENT)
            *pictures = true;
    }
    return items;
}

CostQuote BulkQuote::make(const std::vector<BulkRow>& rows) {
    return make(rows, 1.0);
}

CostQuote BulkQuote::make(const std::vector<BulkRow>& rows, double text_price_factor) {
    const bool hosted = Provider::current().is_hosted();
    std::vector<CostQuote::Line> lines;
    for (const BulkRow& row : rows) {
        if (!is_left_to_write(row))
            continue;
        bool pictures = false;
        const std::vector<CostQuote::Item> items = items_of(row, &pictures);
        if (items.empty())
            continue;
        CostQuote quote = CostQuote::make(items, {row.content_type, template_of(row), QString()}, hosted);
        // A factor of exactly 1 keeps the quote as made. Any other factor multiplies each line's
        // expected and worst amounts, so 0.5 turns a worst of 0.20 into 0.10. Pictures are added
        // after this, so their price is never scaled.
        if (text_price_factor != 1.0)
            quote = scaled(quote, text_price_factor);
        if (pictures)
            quote =
                quote.with_pictures(hosted ? ImageWorker::worst_cost() : 0.0, Settings::load().image_model());
        lines.insert(lines.end(), quote.lines().begin(), quote.lines().end());
    }
    return CostQuote(std::move(lines));
}

QString BulkQuote::budget_problem(double worst) {
    try {
        // enforce signals a refusal by throwing BudgetExceededError; only that exception is turned
        // into text here.
        SpendingCap::enforce(worst);
    } catch (const BudgetExceededError& error) {
        return error.user_text();
    }
    return {};
}
