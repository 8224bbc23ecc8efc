#pragma once
#include "core/Json.h"
#include "workers/ImageSignals.h"

#include <QHash>
#include <QPixmap>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QAbstractButton;
class QMouseEvent;
class QRadioButton;

// The pictures of a content as a grid of thumbnails, three to a row, each with
// a radio button that chooses the picture published with the content. A click
// on a thumbnail shows the picture enlarged. The grid never stores the choice:
// it reports it through signals.selected and the workspace stores it.
class ImageWidget : public QWidget {
    Q_OBJECT
  public:
    static constexpr int COLUMNS = 3;
    static constexpr int THUMBNAIL_SIDE = 100;
    static constexpr int RADIO_SIDE = 30;

    // images: picture entries (name, path, activate) as stored in the content document.
    explicit ImageWidget(const Json& images, QWidget* parent = nullptr);

    using ClickHandler = std::function<void(QMouseEvent*)>;

    void on_radiobutton_changed(const QString& path, QRadioButton* radio_button, QAbstractButton* state);
    ClickHandler image_click_handler(const QString& name, const QPixmap& pixmap);
    // Opens the picture viewer and returns when it is closed.
    void show_image(const QString& name, const QPixmap& pixmap);

    // Path of the picture chosen last in this grid; null until the first click.
    Json selected;
    ImageSignals signals;
    QButtonGroup* button_group;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* build_cell(const Json& entry);

    QHash<QObject*, ClickHandler> click_handlers;
};
