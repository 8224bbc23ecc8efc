#pragma once
#include "core/Json.h"

#include <QWidget>

class ImageWidget;
class QGridLayout;
class QTextEdit;

// The editor of an image element: the picture's description (the element's
// text, later the picture prompt) and, once the content has pictures, their grid.
class ContentImage : public QWidget {
    Q_OBJECT
  public:
    explicit ContentImage(QWidget* parent = nullptr);

    // Shows a new grid of these picture entries in place of any former one.
    // The caller connects the new grid's signals.selected.
    void add_image_widget(const Json& images);

    QGridLayout* main_layout;
    QTextEdit* image_text;
    ImageWidget* image_widget = nullptr;
};
