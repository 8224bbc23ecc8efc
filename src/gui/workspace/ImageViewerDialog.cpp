#include "gui/workspace/ImageViewerDialog.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

ImageViewerDialog::ImageViewerDialog(const QString& name, const QPixmap& pixmap, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("image_viewer"));
    setWindowTitle(name);
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("image_viewer_picture"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setAccessibleName(name);
    if (!pixmap.isNull())
        picture->setPixmap(pixmap.scaled(MAX_SIDE, MAX_SIDE, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    layout->addWidget(picture);
}
