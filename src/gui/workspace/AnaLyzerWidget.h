#pragma once
#include <QString>
#include <QWidget>

class ColorDiscWidget;
class QHBoxLayout;
class QLabel;
class TextAnalyzer;

// The readability of a text in one row: its sentence, letter and character
// counts and, for languages the analyser supports, the band of its score
// with the band's colour.
class AnaLyzerWidget : public QWidget {
    Q_OBJECT
  public:
    AnaLyzerWidget(QWidget* parent, const QString& text, const QString& language);
    // Shows an analyser that has already measured its text (elsewhere); takes it over.
    AnaLyzerWidget(QWidget* parent, TextAnalyzer* measured);

    // Shows the figures of another analyser in the same labels, replacing the
    // current one; takes it over. Its language must be supported exactly when
    // the current one's is: the row keeps its labels.
    void show_measured(TextAnalyzer* measured);

    TextAnalyzer* analyzer;

  private:
    QLabel* add_label(QHBoxLayout* row, const QString& text, const QString& name);
    void show_counts();

    QLabel* _sentences = nullptr;
    QLabel* _letters = nullptr;
    QLabel* _chars = nullptr;
    QLabel* _score_label = nullptr;
    ColorDiscWidget* _disc = nullptr;
};
