#include "gui/workspace/AnaLyzerWidget.h"

#include "generation/TextAnalyzer.h"
#include "gui/common/ColorDiscWidget.h"

#include <QHBoxLayout>
#include <QLabel>

AnaLyzerWidget::AnaLyzerWidget(QWidget* parent, const QString& text, const QString& language)
    : AnaLyzerWidget(parent, new TextAnalyzer(text, language)) {}

AnaLyzerWidget::AnaLyzerWidget(QWidget* parent, TextAnalyzer* measured)
    : QWidget(parent), analyzer(measured) {
    analyzer->setParent(this);
    setObjectName(QStringLiteral("analyzer_widget"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    add_label(row, QStringLiteral("Sentences: ") + QString::number(analyzer->_count_sentence()),
              QStringLiteral("sentences"));
    add_label(row, QStringLiteral("Letters: ") + QString::number(analyzer->_count_letter()),
              QStringLiteral("letters"));
    add_label(row, QStringLiteral("Chars: ") + QString::number(analyzer->_count_char()),
              QStringLiteral("chars"));

    // A score computed with English rules says nothing about other languages.
    if (!TextAnalyzer::is_supported_language(analyzer->language()))
        return;
    const Score score = analyzer->_evaluate();
    add_label(row, QStringLiteral("Score:"), QStringLiteral("score"));
    add_label(row, score.label, QStringLiteral("score_label"));
    row->addWidget(new ColorDiscWidget(score.color, this));
}

void AnaLyzerWidget::add_label(QHBoxLayout* row, const QString& text, const QString& name) {
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    row->addWidget(label);
}
