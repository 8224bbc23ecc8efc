#pragma once
#include "config/ContentTypeWidgetComponentConfig.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class ContentTypeConfig;
class QTabWidget;
class QVBoxLayout;

// The common base of the editors that show a content type one tab per
// component: the prompt editor, the content editor and the template tabs.
// It lays out nothing of its own; the subclass fills main_layout and adds one
// tab per component to tab_widget.
class ContentBlueprintWidget : public QWidget {
    Q_OBJECT
  public:
    ContentBlueprintWidget(QWidget* parent, const QString& name, std::shared_ptr<ContentTypeConfig> content);

    // "title" -> "Title", "CALL_to" -> "Call_to": how element names are captioned.
    static QString element_caption(const QString& element);
    // The elements of a component that get an editor (all but the reserved "name").
    static QStringList editable_elements(const ContentTypeWidgetComponentConfig& component);

    QWidget* _parent;
    std::shared_ptr<ContentTypeConfig> content;
    QVBoxLayout* main_layout;
    std::vector<ContentTypeWidgetComponentConfig> components;
    QTabWidget* tab_widget;
};
