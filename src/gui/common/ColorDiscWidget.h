#pragma once
#include <QLabel>
#include <QString>

// A small round dot of one colour, drawn by a style sheet on a fixed-size
// label. An empty colour leaves the dot without a colour of its own.
class ColorDiscWidget : public QLabel {
    Q_OBJECT
  public:
    explicit ColorDiscWidget(const QString& color, QWidget* parent = nullptr);

    // Repaints the dot in another colour; the style sheet is set only on a change.
    void set_color(const QString& disc_color);

    QString color;
};
