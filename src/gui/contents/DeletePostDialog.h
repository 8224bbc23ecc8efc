#pragma once
#include "gui/configuration/ConfDialog.h"

#include <memory>

class PostDeletionWorker;
class QDialogButtonBox;
class QLabel;
class WordpressApi;

// Asks whether a post should also be deleted on the site. Ok moves it to the
// site's trash through the given client, on a worker: the window keeps
// responding, Ok waits disabled, and the dialog closes as accepted once the
// site has deleted the post. A deletion that fails is shown to the user with
// its reason, and the dialog then closes as rejected, so that a caller acting
// on acceptance never takes a failed deletion for a done one. Cancel while the
// deletion runs abandons it within a second.
class DeletePostDialog : public ConfDialog {
    Q_OBJECT
  public:
    DeletePostDialog(QWidget* parent, const QString& dialog_name, long long post_id,
                     std::shared_ptr<WordpressApi> content_api_class);

    ~DeletePostDialog() override;

    void accept() override;
    void reject() override;
    bool is_deleting() const { return _deletion != nullptr; }

    long long post_id;
    std::shared_ptr<WordpressApi> content_api_class;
    QLabel* label;
    QDialogButtonBox* buttonBox;

  private:
    void deletion_failed(const QString& reason);
    // Forgets the deletion in flight; it ends within a second and says nothing more.
    void stop_deletion();

    std::shared_ptr<PostDeletionWorker> _deletion;
};
