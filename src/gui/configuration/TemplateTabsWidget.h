#pragma once
#include "gui/common/ContentBlueprintWidget.h"

#include <QHash>
#include <QStringList>

class QLineEdit;
class QPlainTextEdit;

// The prompt fields of one content type in the template editor: one tab per
// component, one plain text field per element (all but "name"), each with the
// element's label as objectName. Every change of a field runs the placeholder
// check, which reports wrong names through placeholder_error and removes them.
//
// Reading after Save: member(label) is an element's prompt field,
// member("name") the name field (owned by the editor's head, not a child of
// this widget); read them with drain_widget.
class TemplateTabsWidget : public ContentBlueprintWidget {
    Q_OBJECT
  public:
    TemplateTabsWidget(QWidget* parent, std::shared_ptr<ContentTypeConfig> content_type,
                       const QStringList& placeholders);

    QPlainTextEdit* prompt_field(const QString& label) const;
    // The prompt field of an element label, the name field for "name"; nullptr otherwise.
    QWidget* member(const QString& member_name) const;
    // The elements that have a prompt field, in element order.
    QStringList element_labels() const { return _element_labels; }

    // The type's placeholder list: the names a prompt may put between braces.
    QStringList placeholders;
    // This type's name field, shown in the editor's head.
    QLineEdit* name = nullptr;

  Q_SIGNALS:
    // The text of a wrong-placeholder message, emitted before the names are removed.
    void placeholder_error(const QString& message);

  private:
    QWidget* build_tab(const ContentTypeWidgetComponentConfig& component);
    void _check_placeholders(QPlainTextEdit* field);

    QHash<QString, QPlainTextEdit*> prompt_fields;
    QHash<QString, QWidget*> component_tabs;
    QStringList _element_labels;
};
