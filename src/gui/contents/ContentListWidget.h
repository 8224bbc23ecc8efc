#pragma once
#include <QWidget>
#include <memory>
#include <vector>

class CommonListWidget;
class ContentTypeConfig;
class ContentTypeStackedWidget;
class QComboBox;
class QPushButton;
class QStackedWidget;

// The list column of the main window: the content-type drop-down with the
// add button beside it, and below them one content list per type.
class ContentListWidget : public QWidget {
    Q_OBJECT
  public:
    // One list per type, in configuration order, each holding the type's
    // content documents in listing order with its first entry current. The
    // documents are listed, not read.
    ContentListWidget(const std::vector<std::shared_ptr<ContentTypeConfig>>& types,
                      ContentTypeStackedWidget* workspaces, QWidget* parent = nullptr);

    CommonListWidget* list(int index) const;
    // The list shown, that of the type chosen in contentsCombo.
    CommonListWidget* current_list() const;
    int list_count() const;

    QComboBox* contentsCombo;
    QPushButton* plus_push_button;
    QStackedWidget* stacked_list;
};
