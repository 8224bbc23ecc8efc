#include "gui/common/ContentBlueprintWidget.h"

#include "config/ContentTypeConfig.h"

#include <QTabWidget>
#include <QVBoxLayout>

ContentBlueprintWidget::ContentBlueprintWidget(QWidget* parent, const QString& name,
                                               std::shared_ptr<ContentTypeConfig> content_type)
    : QWidget(parent), _parent(parent), content(std::move(content_type)), main_layout(new QVBoxLayout(this)),
      tab_widget(new QTabWidget(this)) {
    setObjectName(name);
    if (content && content->widgets)
        components = content->widgets->_components;
    tab_widget->setTabPosition(QTabWidget::North);
    tab_widget->setTabShape(QTabWidget::Rounded);
    // A type with a single component needs no tab bar.
    tab_widget->setTabBarAutoHide(true);
}

QString ContentBlueprintWidget::element_caption(const QString& element) {
    if (element.isEmpty())
        return element;
    return element.left(1).toUpper() + element.mid(1).toLower();
}

QStringList ContentBlueprintWidget::editable_elements(const ContentTypeWidgetComponentConfig& component) {
    QStringList elements = component._labels;
    elements.removeAll(QStringLiteral("name"));
    return elements;
}
