#pragma once
#include <QString>
#include <QWidget>

class QHBoxLayout;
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

    TextAnalyzer* analyzer;

  private:
    void add_label(QHBoxLayout* row, const QString& text, const QString& name);
};
