#pragma once
#include "core/Json.h"
#include "publishing/PublishingSource.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <utility>

class Content;
class ContentManager;
class ContentSession;
class ContentTypeConfig;
class ContentWidget;
class GenerationProgress;
class GenerationRun;
class PostOptionsWidget;
class ProgressDialog;
class PromptConfiguratorWidget;
class PromptWidget;
class PromptsStackedWidget;
class PublishingProgress;
class QErrorMessage;

// The view of one open content: the prompts of its current template on the
// left, the content's elements on the right, bound to the content's session.
// The session holds the content's state; a generation run writes into it, and
// this view follows. The tool bar's actions arrive here.
class ContentGeneratorWidget : public QWidget, public PublishingSource {
    Q_OBJECT
  public:
    // content_type: the document's type when the caller already has it; looked
    // up by the document's content_type otherwise.
    ContentGeneratorWidget(QWidget* parent, std::shared_ptr<ContentManager> content,
                           std::shared_ptr<ContentTypeConfig> content_type = nullptr);
    ~ContentGeneratorWidget() override;

    ContentSession* session() const { return _session; }
    GenerationRun* generation() const { return _generation; }
    // The dialog of the current or last run; null before the first.
    ProgressDialog* completion_progress_dialog() const;
    // Publishing: its dialog and position (1 of 2 while it works, 0 after).
    PublishingProgress* publishing() const { return _publishing; }

    // Tool bar and list actions.
    void _generate_content();
    bool _save_content();
    // True when an element text or the topic differs from the stored document.
    bool has_unsaved_changes() const;
    void _export_content();
    void _clear_content();
    void _publish_content();

    // Generates one element alone (the prompt editors' "##" marker). The
    // element generator handed over is not used: the step builds its own from
    // the placeholders of the moment.
    void _generate_by_prompt(const QString& element, const std::shared_ptr<Content>& content = nullptr);
    // (placeholders, params): element values, the current topic, style and
    // language; the SEO and HTML flags.
    std::pair<Json, Json> _hydrate_placeholders() const;

    // Stores a published post's id as the content's remote_id.
    void remote_id_update(const QVariant& remote_id);
    // What the publishing and term workers take of this workspace.
    Publication publication() const override;

    // The prompt editor of the current template.
    PromptWidget* current_prompt_widget() const;
    bool is_running() const;

    std::shared_ptr<ContentManager> content;
    PromptsStackedWidget* prompt_stacked_widgets = nullptr;
    ContentWidget* content_widget = nullptr;
    // The "Post" tab of the content editor; null for a type without a publishing target.
    PostOptionsWidget* post_options = nullptr;
    // Options of the workspace's own, used when it is not inside a main window.
    PromptConfiguratorWidget* prompt_configurator_widget;
    QErrorMessage* error_message;

  Q_SIGNALS:
    // A run ended: after its last step, a confirmed cancel or an error.
    void run_finished();

  private:
    void build();
    void add_post_options();
    void bind_session();
    void show_template();
    void start_full_run();

    ContentSession* _session;
    GenerationRun* _generation = nullptr;
    GenerationProgress* _progress = nullptr;
    PublishingProgress* _publishing = nullptr;
};
