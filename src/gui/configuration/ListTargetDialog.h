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

// Chooses the publishing target of a workspace and one of that target's saved
// configurations. Opening it sets the workspace on the first target and its
// first configuration; each later choice is applied and saved at once. Cancel
// gives the target name of the opening back, without saving.
class ListTargetDialog : public ConfDialog {
    Q_OBJECT
  public:
    ListTargetDialog(QWidget* parent, const QString& dialog_name, ContentSession* session);

    void _change_target(const QString& target);
    void _select_target_file(const QString& target_file);
    void reject() override;

    QPointer<ContentSession> _current_content;
    QString preview_target;
    QString current_target;
    std::shared_ptr<ContentTypeConfig> content;
    QLabel* qlabel;
    QLabel* conf_label;
    QComboBox* targets_combo;
    QComboBox* target_files;
    QDialogButtonBox* buttonBox;

  private:
    // Lists the saved configurations of target and makes the first one current.
    void fill_target_files(const QString& target);
    void rebuild_status_bar();

    // The stored value at opening, restored as it was (it may be absent).
    Json _opening_value;
    Json _opening_conf;
};
