#pragma once
#include "gui/configuration/ConfDialog.h"

#include <memory>

class QDialogButtonBox;
class QLabel;
class WordpressApi;

// Asks whether a post should also be deleted on the site. Ok moves it to the
// site's trash through the given client. A deletion that fails is shown to
// the user with its reason, and the dialog then closes as rejected, so that a
// caller acting on acceptance never takes a failed deletion for a done one.
class DeletePostDialog : public ConfDialog {
    Q_OBJECT
  public:
    DeletePostDialog(QWidget* parent, const QString& dialog_name, long long post_id,
                     std::shared_ptr<WordpressApi> content_api_class);

    void accept() override;

    long long post_id;
    std::shared_ptr<WordpressApi> content_api_class;
    QLabel* label;
    QDialogButtonBox* buttonBox;

  private:
    // Empty when the post is gone, else why it is not.
    QString delete_remotely();
};
