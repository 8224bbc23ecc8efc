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
#include "publishing/PictureFile.h"
#include "publishing/WordpressApi.h"
#include "storage/ContentManager.h"
#include "storage/ImageEntry.h"
#include "storage/TargetManager.h"
#include "workers/PublishingWorker.h"
#include "workers/TermsWorker.h"
#include "workspace/ContentSession.h"
#include "workspace/GenerationRun.h"

#include <QErrorMessage>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QThreadPool>

namespace {
bool has_any_value(const Json& values) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!json_text(it.value()).empty())
            return true;
    }
    return false;
}

// A post id carried by a worker's result; 0 for none.
long long post_id_of(const QVariant& value) {
    bool ok = false;
    const long long id = value.toLongLong(&ok);
    return ok && id > 0 ? id : 0;
}
} // namespace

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
    // The run abandons its request in flight within a second.
    delete _generation;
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
    if (!has_any_value(_session->values()) || _session->target_conf().isEmpty()) {
        ContentMessageBox::notice(
            this,
            QStringLiteral("To successfully publish content, please ensure that you have "
                           "created the content and selected a specific target or audience."),
            QMessageBox::Warning);
        return;
    }
    const QString target_name = _session->target_name();
    if (!_session->has_target(target_name)) {
        ContentMessageBox::ask(this,
                               QStringLiteral("You need to select a target before hit the publish button"),
                               QMessageBox::Warning);
        return;
    }
    PublishingRegistry::ClientFactory client_class;
    std::shared_ptr<PublishingWorker> worker;
    try {
        const PublishingRegistry& registry = PublishingRegistry::instance();
        client_class = registry.resolve_client(target_name);
        worker = PublishingWorker::adopt(registry.resolve_worker(target_name)(this, client_class));
    } catch (const std::exception& error) {
        publishing_failed(QStringLiteral("The target %1 cannot publish: %2")
                              .arg(target_name, QString::fromUtf8(error.what())));
        return;
    }
    if (target_name != QLatin1String("wordpress"))
        return;
    if (!worker) {
        publishing_failed(QStringLiteral("The target %1 has no publishing worker.").arg(target_name));
        return;
    }
    start_publishing(worker);
}

void ContentGeneratorWidget::start_publishing(const std::shared_ptr<PublishingWorker>& worker) {
    step = 0;
    total_step = 2;
    if (publish_progress_dialog)
        publish_progress_dialog->deleteLater();
    publish_progress_dialog =
        new ProgressDialog(this, QStringLiteral("processing publish..."), {0, total_step});
    connect(&worker->signals, &WorkerSignals::result, this, &ContentGeneratorWidget::remote_id_update);
    connect(&worker->signals, &WorkerSignals::result, this, &ContentGeneratorWidget::publish_content_image);
    connect(&worker->signals, &WorkerSignals::result, this, &ContentGeneratorWidget::publish_tags);
    // A refused publication must never look like a success.
    connect(&worker->signals, &WorkerSignals::error, this, &ContentGeneratorWidget::publishing_failed);
    connect(&worker->signals, &WorkerSignals::finished, this, &ContentGeneratorWidget::close_dialog);
    publish_progress_dialog->update_progress(1);
    PublishingWorker::start(*threadpool, worker);
    publish_progress_dialog->show();
}

void ContentGeneratorWidget::publishing_failed(const QString& text) {
    logger().error(QStringLiteral("publishing %1 failed: %2").arg(content->file, text));
    QWidget* over = publish_progress_dialog && publish_progress_dialog->isVisible()
                        ? static_cast<QWidget*>(publish_progress_dialog)
                        : this;
    ContentMessageBox::notice(over, text, QMessageBox::Critical);
}

void ContentGeneratorWidget::remote_id_update(const QVariant& remote_id) {
    _session->store_remote_id(post_id_of(remote_id));
}

void ContentGeneratorWidget::publish_content_image(const QVariant& post_id) {
    const Json document = content->_read();
    Publication target = _session->publication(Json::object());
    try {
        // Only pictures inside the content's own picture folder leave the machine.
        const std::vector<ImageEntry> chosen = PictureFile::chosen(document);
        if (chosen.empty())
            return;
        const auto client_class = PublishingRegistry::instance().resolve_client(target.target_name);
        const TargetManager target_document(target.target_path());
        const std::unique_ptr<QObject> client = client_class(target_document.data);
        auto* api = qobject_cast<WordpressApi*>(client.get());
        if (!api)
            throw std::invalid_argument("the target " + to_std(target.target_name) +
                                        " cannot upload pictures");
        const std::optional<Media> media = api->post_media(chosen);
        if (media && media->id)
            api->link_media_to_post(post_id_of(post_id), *media->id);
        else
            logger().error(
                QStringLiteral("the chosen picture of %1 could not be uploaded").arg(content->file));
    } catch (const std::exception& error) {
        logger().error(QStringLiteral("the chosen picture of %1 was not published: %2")
                           .arg(content->file, QString::fromUtf8(error.what())));
    }
}

void ContentGeneratorWidget::publish_tags(const QVariant& post_id) {
    try {
        const auto client_class = PublishingRegistry::instance().resolve_client(_session->target_name());
        auto worker = std::make_shared<TermsWorker>(this, post_id_of(post_id), client_class);
        PublishingWorker::start(*threadpool, worker);
    } catch (const std::exception& error) {
        logger().error(QStringLiteral("the tags of %1 were not published: %2")
                           .arg(content->file, QString::fromUtf8(error.what())));
    }
}

void ContentGeneratorWidget::close_dialog() {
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
