#include "gui/workspace/ContentGeneratorWidget.h"

#include "config/PublishingRegistry.h"
#include "core/Logger.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/common/ProgressDialog.h"
#include "gui/common/WindowServices.h"
#include "gui/workspace/ContentExporter.h"
#include "gui/workspace/ContentWidget.h"
#include "gui/workspace/GenerationProgress.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "gui/workspace/PromptWidget.h"
#include "gui/workspace/PromptsStackedWidget.h"
#include "workspace/ContentSession.h"
#include "workspace/GenerationRun.h"
#include "workspace/PublishingRun.h"

#include <QErrorMessage>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QThreadPool>

ContentGeneratorWidget::ContentGeneratorWidget(QWidget* parent,
                                               std::shared_ptr<ContentManager> content_document,
                                               std::shared_ptr<ContentTypeConfig> content_type)
    : QWidget(parent), content(std::move(content_document)), threadpool(new QThreadPool(this)),
      prompt_configurator_widget(new PromptConfiguratorWidget(false, this)),
      error_message(new QErrorMessage()),
      _session(new ContentSession(content, std::move(content_type), {}, this)) {
    setObjectName(QStringLiteral("content_generator_widget"));
    // Kept out of the layout: it only supplies default options outside a main window.
    prompt_configurator_widget->hide();
    // Warnings shown while the user types must not take the keyboard away.
    error_message->setAttribute(Qt::WA_ShowWithoutActivating);
    // Room for a warning that lists every placeholder without scrolling.
    error_message->setMinimumSize(520, 220);
    build();
    bind_session();
}

ContentGeneratorWidget::~ContentGeneratorWidget() {
    // Both runs abandon their request in flight within a second.
    delete _generation;
    if (_publishing_run)
        _publishing_run->stop();
    threadpool->waitForDone();
    delete error_message;
}

void ContentGeneratorWidget::build() {
    prompt_stacked_widgets = new PromptsStackedWidget(this, _session->content_type(), _session,
                                                      [this] { return _hydrate_placeholders(); });
    content_widget = new ContentWidget(this, _session->content_type(), _session->current_template());
    _session->set_elements(content_widget->element_names());

    auto* grid = new QGridLayout(this);
    grid->addWidget(prompt_stacked_widgets, 0, 0);
    grid->addWidget(content_widget, 0, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    connect(content_widget, &ContentWidget::value_changed, _session, &ContentSession::set_value);
    connect(prompt_stacked_widgets, &PromptsStackedWidget::topic_edited, _session,
            &ContentSession::set_topic);
    if (PromptWidget* prompts = current_prompt_widget())
        prompts->topic->setPlainText(_session->topic());
    content_widget->show_document(_session->document());
    content_widget->show_images(_session->images());
}

void ContentGeneratorWidget::bind_session() {
    connect(_session, &ContentSession::element_written, content_widget, &ContentWidget::set_element_text);
    connect(_session, &ContentSession::images_changed, this,
            [this] { content_widget->show_images(_session->images()); });
    connect(content_widget, &ContentWidget::image_chosen, _session, &ContentSession::choose_image);
    connect(_session, &ContentSession::template_changed, this, &ContentGeneratorWidget::show_template);
    connect(_session, &ContentSession::save_failed, this,
            [this](const QString& text) { ContentMessageBox::notice(this, text, QMessageBox::Warning); });

    connect(prompt_stacked_widgets, &PromptsStackedWidget::prompt_warning, this,
            [this](const QString& text) { PromptWidget::show_warning(error_message, text); });
    connect(prompt_stacked_widgets, &PromptsStackedWidget::generate_requested, this,
            [this](const QString& element) { _generate_by_prompt(element); });

    _generation = new GenerationRun(
        _session,
        [this](const QString& element) {
            const PromptWidget* prompts = current_prompt_widget();
            return GenerationRun::StepInput{_hydrate_placeholders().first,
                                            content_widget->editor_kind(element),
                                            prompts ? prompts->prompt_text(element) : QString()};
        },
        this);
    _progress = new GenerationProgress(this, _generation);
    connect(_generation, &GenerationRun::finished, this, &ContentGeneratorWidget::run_finished);
}

// The topic belongs to the content, not to a template: the next template's
// editor takes it over.
void ContentGeneratorWidget::show_template() {
    const QString topic = _session->topic();
    prompt_stacked_widgets->_set_current_widget();
    PromptWidget* prompts = current_prompt_widget();
    if (prompts && prompts->topic->toPlainText() != topic)
        prompts->topic->setPlainText(topic);
}

PromptWidget* ContentGeneratorWidget::current_prompt_widget() const {
    return prompt_stacked_widgets ? prompt_stacked_widgets->current_prompt_widget() : nullptr;
}

ProgressDialog* ContentGeneratorWidget::completion_progress_dialog() const {
    return _progress ? _progress->dialog() : nullptr;
}

bool ContentGeneratorWidget::is_running() const {
    return _generation && _generation->is_running();
}

PromptConfiguratorWidget* ContentGeneratorWidget::options_widget() const {
    if (WindowServices* services = WindowServices::of(this)) {
        if (PromptConfiguratorWidget* window_options = services->window_prompt_configurator())
            return window_options;
    }
    return prompt_configurator_widget;
}

std::pair<Json, Json> ContentGeneratorWidget::_hydrate_placeholders() const {
    Json placeholders = _session->values();
    placeholders["topic"] = to_std(_session->topic());
    const PromptConfiguratorWidget* options = options_widget();
    for (auto it = options->_placeholders.begin(); it != options->_placeholders.end(); ++it)
        placeholders[it.key()] = it.value();
    return {placeholders, options->_params};
}

// ---- generation runs -------------------------------------------------------

void ContentGeneratorWidget::_generate_content() {
    if (is_running())
        return;
    if (_session->topic().isEmpty()) {
        ContentMessageBox::notice(
            this,
            QStringLiteral(
                "In order to generate content, please ensure that you provide a topic for the field."),
            QMessageBox::Warning);
        return;
    }
    if (_session->has_images()) {
        _session->set_generate_image(ContentMessageBox::ask(
            this,
            QStringLiteral(
                "You already have image for this content. Do you want overide the current images?"),
            QMessageBox::Warning));
    }
    _session->set_run_options(_hydrate_placeholders().second, true);
    _generation->start(_session->elements());
}

void ContentGeneratorWidget::_generate_by_prompt(const QString& element, const std::shared_ptr<Content>&) {
    if (is_running()) {
        logger().info(QStringLiteral("%1 is not generated alone: a run is in progress").arg(element));
        return;
    }
    if (!_session->elements().contains(element)) {
        logger().warning(
            QStringLiteral("%1 has no editor in the content, it cannot be generated").arg(element));
        return;
    }
    // A single element uses the SEO and HTML switches of the moment, like a full
    // run; they do not replace those of the last full run.
    _session->set_run_options(_hydrate_placeholders().second, false);
    _generation->start({element});
}

// ---- saving, export, clearing ------------------------------------------------

bool ContentGeneratorWidget::_save_content() {
    return _session->save();
}

bool ContentGeneratorWidget::has_unsaved_changes() const {
    return _session->has_unsaved_changes();
}

void ContentGeneratorWidget::_export_content() {
    ContentExporter::export_content(this, _session->elements(), _session->values());
}

void ContentGeneratorWidget::_clear_content() {
    for (const QString& element : _session->elements())
        content_widget->clear_element(element);
}

// ---- publishing ----------------------------------------------------------------

void ContentGeneratorWidget::_publish_content() {
    const Publication snapshot = publication();
    const PublishingRun::Check check = PublishingRun::check(snapshot);
    if (check == PublishingRun::Check::NothingToPublish) {
        ContentMessageBox::notice(
            this,
            QStringLiteral("To successfully publish content, please ensure that you have "
                           "created the content and selected a specific target or audience."),
            QMessageBox::Warning);
        return;
    }
    if (check == PublishingRun::Check::NoTarget) {
        ContentMessageBox::ask(this,
                               QStringLiteral("You need to select a target before hit the publish button"),
                               QMessageBox::Warning);
        return;
    }
    const QString target_name = snapshot.target_name;
    PublishingRegistry::ClientFactory client_class;
    PublishingRegistry::WorkerFactory worker_class;
    try {
        const PublishingRegistry& registry = PublishingRegistry::instance();
        client_class = registry.resolve_client(target_name);
        worker_class = registry.resolve_worker(target_name);
    } catch (const std::exception& error) {
        publishing_failed(QStringLiteral("The target %1 cannot publish: %2")
                              .arg(target_name, QString::fromUtf8(error.what())));
        return;
    }
    if (target_name != QLatin1String("wordpress"))
        return;
    if (!worker_class) {
        publishing_failed(QStringLiteral("The target %1 has no publishing worker.").arg(target_name));
        return;
    }
    start_publishing(std::make_shared<PublishingRun>(snapshot, _session->stored_document(), client_class));
}

void ContentGeneratorWidget::start_publishing(const std::shared_ptr<PublishingRun>& run) {
    step = 0;
    total_step = 2;
    if (publish_progress_dialog)
        publish_progress_dialog->deleteLater();
    publish_progress_dialog =
        new ProgressDialog(this, QStringLiteral("processing publish..."), {0, total_step});
    if (_publishing_run)
        _publishing_run->stop();
    // The post, its featured picture and its tags as one job off the interface thread.
    _publishing_run = run;
    connect(run.get(), &PublishingRun::post_stored, _session, &ContentSession::store_remote_id);
    // A refused publication must never look like a success.
    connect(run.get(), &PublishingRun::failed, this, &ContentGeneratorWidget::publishing_failed);
    connect(run.get(), &PublishingRun::finished, this, &ContentGeneratorWidget::close_dialog);
    publish_progress_dialog->update_progress(1);
    run->start(*threadpool);
    publish_progress_dialog->show();
}

void ContentGeneratorWidget::publishing_failed(const QString& text) {
    logger().error(QStringLiteral("publishing %1 failed: %2").arg(_session->file(), text));
    QWidget* over = publish_progress_dialog && publish_progress_dialog->isVisible()
                        ? static_cast<QWidget*>(publish_progress_dialog)
                        : this;
    ContentMessageBox::notice(over, text, QMessageBox::Critical);
}

void ContentGeneratorWidget::remote_id_update(const QVariant& remote_id) {
    _session->store_remote_id(remote_id.toLongLong());
}

void ContentGeneratorWidget::close_dialog() {
    _publishing_run.reset();
    if (publish_progress_dialog) {
        publish_progress_dialog->update_progress(step + 1);
        publish_progress_dialog->close();
    }
    step = 0;
    total_step = 0;
}

Publication ContentGeneratorWidget::publication() const {
    return _session->publication(_hydrate_placeholders().first);
}
