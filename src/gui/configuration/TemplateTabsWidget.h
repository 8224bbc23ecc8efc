#pragma once
#include "gui/common/ContentBlueprintWidget.h"

#include <QDate>
#include <QHash>
#include <QMap>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The prompt fields of one content type in the template editor: one tab per
// component, one plain text field per element (all but "name"), each with the
// element's label as objectName. Every change of a field runs the placeholder
// check, which reports wrong names through placeholder_error and removes them.
// Beside each field, a model choice: "Settings' model" (the default), a model
// of the kept list, or any typed name; a model due to shut down is warned of
// under the field.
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

    // The first entry of every model choice: the element uses the settings' model.
    static const QString SETTINGS_MODEL;
    QComboBox* model_choice(const QString& label) const;
    // The warning under an element's prompt about its model's shutdown (hidden when none).
    QLabel* model_warning(const QString& label) const;
    // Offers these models in every model choice, and warns by these dates
    // (with the shipped table) as of today; each choice keeps its model.
    void offer_models(const QStringList& models, const QHash<QString, QDate>& shutdowns,
                      const QDate& today = QDate::currentDate());
    // The model chosen per element; elements on the settings' model are left out.
    QMap<QString, QString> element_models() const;
    // Sets every element's choice: its model in models, else the settings' model.
    void show_element_models(const QMap<QString, QString>& models);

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
    QComboBox* add_model_choice(QWidget* tab, const QString& label);
    void choose_model(QComboBox* choice, const QString& model);
    void update_model_warning(const QString& label);

    QHash<QString, QPlainTextEdit*> prompt_fields;
    QHash<QString, QWidget*> component_tabs;
    QStringList _element_labels;
    QHash<QString, QComboBox*> model_choices;
    QHash<QString, QLabel*> model_warnings;
    QHash<QString, QDate> _shutdowns;
    QDate _today = QDate::currentDate();
};
