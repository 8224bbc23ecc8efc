#include "gui/workspace/AnaLyzerWidget.h"

#include "generation/TextAnalyzer.h"
#include "gui/common/ColorDiscWidget.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
// Setting the same text again would still lay the label out anew.
void set_text(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}
} // namespace

AnaLyzerWidget::AnaLyzerWidget(QWidget* parent, const QString& text, const QString& language)
    : AnaLyzerWidget(parent, new TextAnalyzer(text, language)) {}

AnaLyzerWidget::AnaLyzerWidget(QWidget* parent, TextAnalyzer* measured)
    : QWidget(parent), analyzer(measured) {
    analyzer->setParent(this);
    setObjectName(QStringLiteral("analyzer_widget"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    _sentences = add_label(row, QString(), QStringLiteral("sentences"));
    _letters = add_label(row, QString(), QStringLiteral("letters"));
    _chars = add_label(row, QString(), QStringLiteral("chars"));
    show_counts();

    // A score computed with English rules says nothing about other languages.
    if (!TextAnalyzer::is_supported_language(analyzer->language()))
        return;
    const Score score = analyzer->_evaluate();
    add_label(row, QStringLiteral("Score:"), QStringLiteral("score"));
    _score_label = add_label(row, score.label, QStringLiteral("score_label"));
    _disc = new ColorDiscWidget(score.color, this);
    row->addWidget(_disc);
}

void AnaLyzerWidget::show_measured(TextAnalyzer* measured) {
    delete analyzer;
    analyzer = measured;
    analyzer->setParent(this);
    show_counts();
    if (!_score_label)
        return;
    const Score score = analyzer->_evaluate();
    set_text(_score_label, score.label);
    _disc->set_color(score.color);
}

void AnaLyzerWidget::show_counts() {
    set_text(_sentences, QStringLiteral("Sentences: ") + QString::number(analyzer->_count_sentence()));
    set_text(_letters, QStringLiteral("Letters: ") + QString::number(analyzer->_count_letter()));
    set_text(_chars, QStringLiteral("Chars: ") + QString::number(analyzer->_count_char()));
}

QLabel* AnaLyzerWidget::add_label(QHBoxLayout* row, const QString& text, const QString& name) {
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    row->addWidget(label);
    return label;
}
