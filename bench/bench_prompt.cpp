// Composing a 2,000-character prompt with 10 placeholders and all four instructions.
#include "generation/TextQuery.h"

#include <benchmark/benchmark.h>

static void BM_ComposePrompt(benchmark::State& state) {
    QString prompt;
    Json values = Json::object();
    for (int i = 0; i < 10; ++i) {
        const std::string name = "field" + std::to_string(i);
        values[name] = "value number " + std::to_string(i);
        prompt += QStringLiteral("Some Words Of The Prompt Around {%1} ").arg(QString::fromStdString(name));
    }
    while (prompt.size() < 2000)
        prompt += QStringLiteral("More Context For The Writer. ");
    for (auto _ : state) {
        TextQuery query({QStringLiteral("qplaintextedit"), prompt}, values);
        query.set_language(QStringLiteral("French"));
        query.set_style(QStringLiteral("Formal"));
        query.set_seo(true);
        query.set_html_tags(true);
        benchmark::DoNotOptimize(query.prompt().size());
    }
}
BENCHMARK(BM_ComposePrompt);

static void BM_CheckPrompt(benchmark::State& state) {
    Json values = Json::object();
    QString prompt;
    for (int i = 0; i < 10; ++i) {
        values["f" + std::to_string(i)] = "v";
        prompt += QStringLiteral("text {f%1} ").arg(i);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(TextQuery::check_prompt(prompt, values).size());
}
BENCHMARK(BM_CheckPrompt);

BENCHMARK_MAIN();
