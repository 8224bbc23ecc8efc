#include "gui/configuration/ListTargetDialog.h"

#include "config/ContentTypeConfig.h"
#include "gui/common/WindowServices.h"
#include "storage/TargetManager.h"
#include "workspace/ContentSession.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

ListTargetDialog::ListTargetDialog(QWidget* parent, const QString& dialog_name, ContentSession* session)
    : ConfDialog(parent), _current_content(session),
      qlabel(new QLabel(QStringLiteral("Select target"), this)),
      conf_label(new QLabel(QStringLiteral("Select target conf"), this)), targets_combo(new QComboBox(this)),
      target_files(new QComboBox(this)),
      buttonBox(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setObjectName(QStringLiteral("list_target_dialog"));
    setWindowTitle(dialog_name);
    setMinimumWidth(320);
    targets_combo->setObjectName(QStringLiteral("targets_combo"));
    targets_combo->setAccessibleName(QStringLiteral("Select target"));
    target_files->setObjectName(QStringLiteral("target_files"));
    target_files->setAccessibleName(QStringLiteral("Select target conf"));
    qlabel->setBuddy(targets_combo);
    conf_label->setBuddy(target_files);
    for (QAbstractButton* button : buttonBox->buttons())
        button->setAccessibleName(button->text().remove(QLatin1Char('&')));

    if (_current_content) {
        const Json& opened = _current_content->document();
        _opening_value = opened.contains("target_name") ? opened["target_name"] : Json();
        _opening_conf = opened.contains("target_conf") ? opened["target_conf"] : Json();
        current_target = json_qstring(_opening_value);
        content = _current_content->content_type();
    }
    preview_target = current_target;

    if (content) {
        for (const auto& target : content->_get_targets())
            targets_combo->addItem(target->_name);
    }
    if (targets_combo->count() > 0) {
        targets_combo->setCurrentIndex(0);
        preview_target = targets_combo->currentText();
        if (_current_content)
            _current_content->choose_target(to_std(preview_target));
        rebuild_status_bar();
        fill_target_files(preview_target);
    } else {
        targets_combo->setPlaceholderText(QStringLiteral("No target"));
        targets_combo->setEnabled(false);
    }
    connect(targets_combo, &QComboBox::currentTextChanged, this, &ListTargetDialog::_change_target);
    connect(target_files, &QComboBox::currentTextChanged, this, &ListTargetDialog::_select_target_file);

    connect(buttonBox, &QDialogButtonBox::accepted, this, &ListTargetDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &ListTargetDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(qlabel);
    layout->addWidget(targets_combo);
    layout->addWidget(conf_label);
    layout->addWidget(target_files);
    layout->addWidget(buttonBox);
}

void ListTargetDialog::rebuild_status_bar() {
    if (WindowServices* services = WindowServices::of(parentWidget()))
        services->_add_status_bar_widget();
}

void ListTargetDialog::fill_target_files(const QString& target) {
    const QSignalBlocker quiet(target_files);
    target_files->clear();
    if (!content)
        return;
    if (const auto config = content->_get_target(target)) {
        for (const auto& document : config->_targets())
            target_files->addItem(document->filename);
    }
    if (target_files->count() == 0 || !_current_content)
        return;
    target_files->setCurrentIndex(0);
    _current_content->choose_target_conf(target_files->currentText());
    rebuild_status_bar();
}

void ListTargetDialog::_change_target(const QString& target) {
    if (!_current_content || target.isEmpty())
        return;
    preview_target = target;
    // A configuration belongs to one target: list the new target's own, so
    // that the stored pair never names another target's configuration.
    _current_content->choose_target(to_std(target));
    fill_target_files(target);
    rebuild_status_bar();
    _current_content->save();
}

void ListTargetDialog::_select_target_file(const QString& target_file) {
    if (!_current_content || target_file.isEmpty())
        return;
    _current_content->choose_target_conf(target_file);
    rebuild_status_bar();
    _current_content->save();
}

void ListTargetDialog::reject() {
    if (_current_content) {
        _current_content->restore_target(_opening_value, _opening_conf);
        // The bar was rebuilt for the first target at opening; show the name restored.
        rebuild_status_bar();
    }
    ConfDialog::reject();
}
