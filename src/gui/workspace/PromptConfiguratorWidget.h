#pragma once
#include "core/Json.h"

#include <QWidget>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;

// The options that generation appends to every prompt: writing style and
// language (drop-downs), SEO and HTML (check boxes). Each control is
// registered under its name, so hydrate_widget fills it from a template.
class PromptConfiguratorWidget : public QWidget {
    Q_OBJECT
  public:
    // vertical: the controls in a column; false lays them out in a row.
    explicit PromptConfiguratorWidget(bool vertical = true, QWidget* parent = nullptr);

    // The options that apply to widget: those of its main window's tool bar,
    // or fallback outside a main window.
    static const PromptConfiguratorWidget* options_for(const QWidget* widget,
                                                       const PromptConfiguratorWidget* fallback);

    // The controls in their order: style, language, seo, html.
    std::vector<std::pair<QString, QWidget*>> data;
    // "style" and "language": the current texts of the two drop-downs.
    Json _placeholders = Json::object();
    // "seo" and "html": true when the box is checked or partly checked.
    Json _params = Json::object();

    QComboBox* style;
    QComboBox* language;
    QCheckBox* seo;
    QCheckBox* html;

  private:
    QComboBox* add_combo_box(const QString& name, const QStringList& items, const QString& selected);
    QCheckBox* add_check_box(const QString& name, const QString& text);
};
