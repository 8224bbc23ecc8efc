#pragma once
#include <QDialog>

class QPixmap;

// Shows one picture of a content enlarged, titled with its file name.
class ImageViewerDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int MAX_SIDE = 800;

    ImageViewerDialog(const QString& name, const QPixmap& pixmap, QWidget* parent = nullptr);
};
