#include "gui/workspace/ImageWidget.h"

#include "gui/workspace/ImageViewerDialog.h"
#include "storage/ImageEntry.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>

ImageWidget::ImageWidget(const Json& images, QWidget* parent)
    : QWidget(parent), selected(nullptr), button_group(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("image_widget"));
    button_group->setExclusive(true);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // Cells pack to the left instead of spreading over the width.
    grid->setColumnStretch(COLUMNS, 1);
    grid->setHorizontalSpacing(12);
    if (!images.is_array())
        return;
    int row = 0;
    int column = 0;
    for (const Json& entry : images) {
        grid->addWidget(build_cell(entry), row, column, Qt::AlignLeft | Qt::AlignTop);
        if (++column == COLUMNS) {
            column = 0;
            ++row;
        }
    }
}

QWidget* ImageWidget::build_cell(const Json& entry) {
    const ImageEntry image = ImageEntry::from_json(entry);
    auto* cell = new QWidget(this);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* radio_button = new QRadioButton(cell);
    radio_button->setObjectName(image.name);
    radio_button->setFixedSize(RADIO_SIDE, RADIO_SIDE);
    radio_button->setChecked(image.activate);
    radio_button->setAccessibleName(QStringLiteral("Choose picture %1").arg(image.name));
    button_group->addButton(radio_button);
    // One connection per entry: every click runs them all, and only the handler
    // whose button is now checked acts.
    connect(button_group, &QButtonGroup::buttonClicked, this,
            [this, path = image.path, radio_button](QAbstractButton* clicked) {
                on_radiobutton_changed(path, radio_button, clicked);
            });

    const QPixmap pixmap(image.path);
    auto* thumbnail = new QLabel(cell);
    thumbnail->setObjectName(QStringLiteral("thumbnail"));
    thumbnail->setFixedSize(THUMBNAIL_SIDE, THUMBNAIL_SIDE);
    thumbnail->setAlignment(Qt::AlignCenter);
    thumbnail->setCursor(Qt::PointingHandCursor);
    thumbnail->setAccessibleName(QStringLiteral("Show %1").arg(image.name));
    thumbnail->setToolTip(image.name);
    if (!pixmap.isNull())
        thumbnail->setPixmap(
            pixmap.scaled(THUMBNAIL_SIDE, THUMBNAIL_SIDE, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    click_handlers.insert(thumbnail, image_click_handler(image.name, pixmap));
    thumbnail->installEventFilter(this);

    layout->addWidget(radio_button);
    layout->addWidget(thumbnail);
    return cell;
}

void ImageWidget::on_radiobutton_changed(const QString& path, QRadioButton* radio_button, QAbstractButton*) {
    if (!radio_button->isChecked())
        return;
    selected = to_std(path);
    Q_EMIT signals.selected(path);
}

ImageWidget::ClickHandler ImageWidget::image_click_handler(const QString& name, const QPixmap& pixmap) {
    return [this, name, pixmap](QMouseEvent*) { show_image(name, pixmap); };
}

void ImageWidget::show_image(const QString& name, const QPixmap& pixmap) {
    ImageViewerDialog viewer(name, pixmap, this);
    viewer.exec();
}

bool ImageWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const auto handler = click_handlers.constFind(watched);
        if (handler != click_handlers.constEnd()) {
            // A copy: the handler runs a modal viewer, during which the grid may be replaced.
            const ClickHandler run = handler.value();
            run(static_cast<QMouseEvent*>(event));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
