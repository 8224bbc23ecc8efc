#pragma once
#include "core/Json.h"
#include "gui/configuration/ConfDialog.h"

#include <QPointer>
#include <memory>

class ContentSession;
class ContentTypeConfig;
class QComboBox;
class QDialogButtonBox;
class QLabel;

// Chooses the template of a workspace. Every choice is applied at once and
// saved, so the user previews the prompts of each template; Cancel shows the
// template of the opening again, without saving.
class ListTemplateDialog : public ConfDialog {
    Q_OBJECT
  public:
    ListTemplateDialog(QWidget* parent, const QString& dialog_name, ContentSession* session);

    // Makes template the workspace's current template, shows its prompts and saves the content.
    void _change_template(const QString& template_name);
    void reject() override;

    QPointer<ContentSession> _current_content;
    QString preview_template;
    // The template at opening ("template" is a C++ keyword).
    QString template_;
    std::shared_ptr<ContentTypeConfig> content;
    QLabel* qlabel;
    QComboBox* targets_combo;
    QDialogButtonBox* buttonBox;

  private:
    void show_template(const Json& template_name);

    // The stored value at opening, restored as it was (it may be absent).
    Json _opening_value;
};
