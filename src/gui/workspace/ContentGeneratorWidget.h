#pragma once
#include "core/Json.h"
#include "publishing/PublishingSource.h"
#include "storage/GeneratedImage.h"

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

class Content;
class ContentManager;
class ContentTypeConfig;
class ContentWidget;
class ContentWorker;
class ProgressDialog;
class PromptConfiguratorWidget;
class PromptWidget;
class PromptsStackedWidget;
class PublishingRun;
class QErrorMessage;
class QThreadPool;

// The workspace of one content document: the prompts of its current template
// on the left, the content's elements on the right. It runs generation (all
// elements one background step after the other, or one element on demand),
// saving the document after every element, and saves, exports and clears the
// content on request.
//
// A run's steps never overlap: each starts from the result of the one before.
// While a run is in progress its progress dialog is modal to the window.
class ContentGeneratorWidget : public QWidget, public PublishingSource {
    Q_OBJECT
  public:
    // content_type: the document's type when the caller already has it; looked
    // up by the document's content_type otherwise.
    ContentGeneratorWidget(QWidget* parent, std::shared_ptr<ContentManager> content,
                           std::shared_ptr<ContentTypeConfig> content_type = nullptr);
    ~ContentGeneratorWidget() override;

    // Tool bar and list actions.
    void _generate_content();
    bool _save_content();
    // True when an element text or the topic differs from the stored document.
    bool has_unsaved_changes() const;
    void _export_content();
    void _clear_content();
    void _publish_content();

    // Generates one element alone (the prompt editors' "##" marker). The
    // element generator handed over is not used: each step builds its own from
    // the placeholders of the moment.
    void _generate_by_prompt(const QString& element, const std::shared_ptr<Content>& content = nullptr);
    // (placeholders, params): element values, the current topic, style and
    // language; the SEO and HTML flags.
    std::pair<Json, Json> _hydrate_placeholders() const;

    void worker_error(const QString& error);
    // Stops a worker of the run that the pool has not started yet.
    void cancel_worker(const std::shared_ptr<ContentWorker>& worker);

    // Publishing runs as one PublishingRun: its post_stored stores the post id
    // as remote_id and saves, its finished runs close_dialog.
    void remote_id_update(const QVariant& remote_id);
    void store_remote_id(long long post_id);
    void close_dialog();
    // What the publishing and term workers take of this workspace.
    Publication publication() const override;

    // Pictures of the image element.
    void create_image(const QVariant& description);
    void _save_img_to_content(const std::vector<GeneratedImage>& images);
    void update_selected_image(const QVariant& path);

    // The prompt editor of the current template.
    PromptWidget* current_prompt_widget() const;
    bool is_running() const { return _running; }

    std::shared_ptr<ContentManager> content;
    // The document as read when the workspace was built; later changed only
    // by the template and target choices and by publishing.
    Json data;
    QThreadPool* threadpool;
    PromptsStackedWidget* prompt_stacked_widgets = nullptr;
    ContentWidget* content_widget = nullptr;
    // Options of the workspace's own, used when it is not inside a main window.
    PromptConfiguratorWidget* prompt_configurator_widget;
    QErrorMessage* error_message;
    // The generation options of the last full run; empty until the first.
    Json _params = Json::object();
    // The options of the latest run: a full run's _params, or the switches of
    // the moment for a single element.
    Json _run_params = Json::object();
    QStringList elements;
    int step = 0;
    int total_step = 0;
    QPointer<ProgressDialog> completion_progress_dialog;
    QPointer<ProgressDialog> publish_progress_dialog;

  Q_SIGNALS:
    // A run ended: after its last step, a confirmed cancel or an error.
    void run_finished();

  private:
    void build(const std::shared_ptr<ContentTypeConfig>& content_type);
    void show_stored_images();
    PromptConfiguratorWidget* options_widget() const;
    bool generate_image() const;

    void _run_all_elements();
    void start_run(const QStringList& run_elements);
    void _start_step(const QString& element);
    void _step_finished(int run, const QString& element, const QString& text);
    void on_cancel_clicked();
    bool cancel_question_open() const;
    void end_run();

    void start_publishing(const std::shared_ptr<PublishingRun>& run);
    // Shows a publication's failure over the publishing dialog while it is open.
    void publishing_failed(const QString& text);

    bool _running = false;
    int _run_serial = 0;
    // A step whose start waits for the user's answer to the cancel question.
    QString _pending_element;
    std::vector<std::shared_ptr<ContentWorker>> _run_workers;
    std::shared_ptr<PublishingRun> _publishing_run;
};
