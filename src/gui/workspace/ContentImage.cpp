#include "gui/workspace/ContentImage.h"

#include "gui/workspace/ImageWidget.h"

#include <QGridLayout>
#include <QTextEdit>

ContentImage::ContentImage(QWidget* parent)
    : QWidget(parent), main_layout(new QGridLayout(this)), image_text(new QTextEdit(this)) {
    main_layout->setContentsMargins(0, 0, 0, 0);
    image_text->setObjectName(QStringLiteral("image_text"));
    image_text->setAcceptRichText(false);
    image_text->setTabChangesFocus(true);
    // The content editor names it after the element's caption.
    image_text->setAccessibleName(QStringLiteral("Image description"));
    main_layout->addWidget(image_text, 0, 0);
}

void ContentImage::add_image_widget(const Json& images) {
    if (image_widget) {
        // Only the new grid's choices may reach the workspace.
        QObject::disconnect(&image_widget->signals, nullptr, nullptr, nullptr);
        main_layout->removeWidget(image_widget);
        image_widget->hide();
        // Later, not now: the former grid may be showing a picture right now.
        image_widget->deleteLater();
    }
    image_widget = new ImageWidget(images, this);
    main_layout->addWidget(image_widget, 1, 0);
}
