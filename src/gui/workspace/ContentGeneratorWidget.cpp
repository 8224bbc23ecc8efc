#include "gui/workspace/ContentGeneratorWidget.h"

#include "config/ContentConfig.h"
#include "config/ContentTypeConfig.h"
#include "config/PublishingRegistry.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "generation/Content.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/common/ProgressDialog.h"
#include "gui/common/WidgetBinding.h"
#include "gui/common/WindowServices.h"
#include "gui/workspace/ContentExporter.h"
#include "gui/workspace/ContentImage.h"
#include "gui/workspace/ContentWidget.h"
#include "gui/workspace/ImageWidget.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "gui/workspace/PromptWidget.h"
#include "gui/workspace/PromptsStackedWidget.h"
#include "publishing/PictureFile.h"
#include "publishing/WordpressApi.h"
#include "storage/ContentManager.h"
#include "storage/ImageEntry.h"
#include "storage/TargetManager.h"
#include "workers/ContentWorker.h"
#include "workers/ImageWorker.h"
#include "workers/PublishingWorker.h"
#include "workers/TermsWorker.h"

#include <QErrorMessage>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThreadPool>

namespace {
const QString IMAGE_ELEMENT = QStringLiteral("image");

Json value_of(const Json& document, const char* key) {
    return document.is_object() && document.contains(key) ? document[key] : Json();
}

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

bool has_images(const Json& document) {
    const Json images = value_of(document, "images");
    return images.is_array() && !images.empty();
}
} // namespace

ContentGeneratorWidget::ContentGeneratorWidget(QWidget* parent,
                                               std::shared_ptr<ContentManager> content_document,
                                               std::shared_ptr<ContentTypeConfig> content_type)
    : QWidget(parent), content(std::move(content_document)), threadpool(new QThreadPool(this)),
      prompt_configurator_widget(new PromptConfiguratorWidget(false, this)),
      error_message(new QErrorMessage()) {
    setObjectName(QStringLiteral("content_generator_widget"));
    // Kept out of the layout: it only supplies default options outside a main window.
    prompt_configurator_widget->hide();
    // Warnings shown while the user types must not take the keyboard away.
    error_message->setAttribute(Qt::WA_ShowWithoutActivating);
    // Room for a warning that lists every placeholder without scrolling.
    error_message->setMinimumSize(520, 220);
    data = content ? content->_read() : Json::object();
    build(content_type);
}

ContentGeneratorWidget::~ContentGeneratorWidget() {
    // Ends a request in flight within a second, so that the wait below stays short.
    for (const auto& worker : _run_workers)
        worker->abort();
    threadpool->waitForDone();
    delete error_message;
}

void ContentGeneratorWidget::build(const std::shared_ptr<ContentTypeConfig>& given_type) {
    std::shared_ptr<ContentTypeConfig> content_type = given_type;
    if (!content_type) {
        QString type_name = json_qstring(value_of(data, "content_type"));
        if (type_name.isEmpty() && content)
            type_name = content->content_type;
        content_type = ContentConfig()._get_type(type_name);
        if (!content_type)
            logger().error(QStringLiteral("content type %1 of %2 is not configured, its workspace is empty")
                               .arg(type_name, content ? content->file : QString()));
    }
    prompt_stacked_widgets = new PromptsStackedWidget(this, content_type);
    content_widget = new ContentWidget(this, content_type, json_qstring(value_of(data, "current_template")));

    auto* grid = new QGridLayout(this);
    grid->addWidget(prompt_stacked_widgets, 0, 0);
    grid->addWidget(content_widget, 0, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    if (PromptWidget* prompts = current_prompt_widget())
        prompts->topic->setPlainText(json_qstring(value_of(data, "topic")));
    content_widget->add_select_values(data);
    content_widget->set_status_bar_updates(false);
    hydrate_widget(data, content_widget);
    content_widget->set_status_bar_updates(true);
    if (has_images(data))
        show_stored_images();
}

PromptWidget* ContentGeneratorWidget::current_prompt_widget() const {
    return prompt_stacked_widgets ? prompt_stacked_widgets->current_prompt_widget() : nullptr;
}

PromptConfiguratorWidget* ContentGeneratorWidget::options_widget() const {
    if (WindowServices* services = WindowServices::of(this)) {
        if (PromptConfiguratorWidget* window_options = services->window_prompt_configurator())
            return window_options;
    }
    return prompt_configurator_widget;
}

std::pair<Json, Json> ContentGeneratorWidget::_hydrate_placeholders() const {
    Json placeholders = content_widget ? content_widget->_placeholders : Json::object();
    if (const PromptWidget* prompts = current_prompt_widget()) {
        for (auto it = prompts->_placeholders.begin(); it != prompts->_placeholders.end(); ++it)
            placeholders[it.key()] = it.value();
    }
    const PromptConfiguratorWidget* options = options_widget();
    for (auto it = options->_placeholders.begin(); it != options->_placeholders.end(); ++it)
        placeholders[it.key()] = it.value();
    return {placeholders, options->_params};
}

// ---- generation runs -------------------------------------------------------

void ContentGeneratorWidget::_generate_content() {
    if (_running)
        return;
    const PromptWidget* prompts = current_prompt_widget();
    if (!prompts || prompts->topic->toPlainText().isEmpty()) {
        ContentMessageBox::notice(
            this,
            QStringLiteral(
                "In order to generate content, please ensure that you provide a topic for the field."),
            QMessageBox::Warning);
        return;
    }
    if (has_images(content->_read())) {
        const bool replace = ContentMessageBox::ask(
            this,
            QStringLiteral(
                "You already have image for this content. Do you want overide the current images?"),
            QMessageBox::Warning);
        Json choice = Json::object();
        choice["generate_image"] = replace;
        content->_write(choice);
    }
    _run_all_elements();
}

void ContentGeneratorWidget::_run_all_elements() {
    _params = _hydrate_placeholders().second;
    _run_params = _params;
    start_run(content_widget->element_names());
}

void ContentGeneratorWidget::_generate_by_prompt(const QString& element, const std::shared_ptr<Content>&) {
    if (_running) {
        logger().info(QStringLiteral("%1 is not generated alone: a run is in progress").arg(element));
        return;
    }
    if (!content_widget->editor(element)) {
        logger().warning(
            QStringLiteral("%1 has no editor in the content, it cannot be generated").arg(element));
        return;
    }
    // A single element uses the SEO and HTML switches of the moment, like a full
    // run; they do not replace those of the last full run (_params).
    _run_params = _hydrate_placeholders().second;
    start_run({element});
}

void ContentGeneratorWidget::start_run(const QStringList& run_elements) {
    elements = run_elements;
    step = 0;
    total_step = static_cast<int>(elements.size());
    if (total_step == 0)
        return;
    ++_run_serial;
    _running = true;
    _pending_element.clear();
    _run_workers.clear();
    if (completion_progress_dialog)
        completion_progress_dialog->deleteLater();
    completion_progress_dialog = new ProgressDialog(this, QStringLiteral("completion..."), {0, total_step});
    // After the dialog's own cancel question, which is connected first.
    connect(completion_progress_dialog->cancel_button, &QPushButton::clicked, this,
            &ContentGeneratorWidget::on_cancel_clicked);
    _start_step(elements.first());
}

bool ContentGeneratorWidget::generate_image() const {
    const Json flag = value_of(content->_read(), "generate_image");
    return flag.is_boolean() && flag.get<bool>();
}

void ContentGeneratorWidget::_start_step(const QString& element) {
    // Fresh placeholders: the step sees every result written so far and the
    // style and language of the moment; the options stay those of the run.
    // The key the keyring gave at start-up (never waited for here).
    const Content generator(_hydrate_placeholders().first, _run_params,
                            QString::fromStdString(Settings::known_openai_key().value));
    const PromptWidget* prompts = current_prompt_widget();
    const std::pair<QString, QString> element_prompt{content_widget->editor_kind(element),
                                                     prompts ? prompts->prompt_text(element) : QString()};
    auto worker = std::make_shared<ContentWorker>(generator.task(element_prompt), step + 1, total_step);

    const int run = _run_serial;
    connect(&worker->signals, &WorkerSignals::result, this,
            [this, run, element](const QVariant& value) { _step_finished(run, element, value.toString()); });
    if (element == IMAGE_ELEMENT && generate_image())
        connect(&worker->signals, &WorkerSignals::result, this, &ContentGeneratorWidget::create_image);
    connect(&worker->signals, &WorkerSignals::error, this, [this, run](const QString& text) {
        if (run == _run_serial && _running)
            worker_error(text);
    });
    // The step's text is kept; the user learns that its cost waits to be recorded.
    connect(&worker->signals, &WorkerSignals::warning, this, [this](const QString& text) {
        auto* box = new ContentMessageBox(this, QString(), text, QMessageBox::Warning);
        box->setStandardButtons(QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    _run_workers.push_back(worker);
    ContentWorker::start(*threadpool, worker);
    if (completion_progress_dialog)
        completion_progress_dialog->show();
}

void ContentGeneratorWidget::_step_finished(int run, const QString& element, const QString& text) {
    if (run != _run_serial || !_running)
        return;
    if (!text.isEmpty()) {
        content_widget->set_element_text(element, text);
        _save_content();
    }
    if (completion_progress_dialog)
        completion_progress_dialog->update_progress(step + 1, elements);
    ++step;
    const bool cancelled = completion_progress_dialog && completion_progress_dialog->_is_canceled;
    if (step < total_step && !cancelled) {
        // The user is being asked whether to cancel: the answer decides.
        if (cancel_question_open())
            _pending_element = elements.at(step);
        else
            _start_step(elements.at(step));
        return;
    }
    end_run();
}

bool ContentGeneratorWidget::cancel_question_open() const {
    if (!completion_progress_dialog)
        return false;
    const auto boxes = completion_progress_dialog->findChildren<QMessageBox*>();
    return std::any_of(boxes.begin(), boxes.end(), [](const QMessageBox* box) { return box->isVisible(); });
}

// Runs after the progress dialog has asked its cancel question.
void ContentGeneratorWidget::on_cancel_clicked() {
    if (!_running || !completion_progress_dialog)
        return;
    if (completion_progress_dialog->_is_canceled) {
        for (const auto& worker : _run_workers)
            cancel_worker(worker);
        if (!_pending_element.isEmpty())
            end_run(); // the step in progress had already finished
        return;
    }
    if (!_pending_element.isEmpty()) {
        const QString next = std::exchange(_pending_element, QString());
        _start_step(next);
    }
}

void ContentGeneratorWidget::cancel_worker(const std::shared_ptr<ContentWorker>& worker) {
    if (worker)
        worker->stop();
}

void ContentGeneratorWidget::end_run() {
    _running = false;
    _pending_element.clear();
    if (completion_progress_dialog)
        completion_progress_dialog->close();
    step = 0;
    total_step = 0;
    Q_EMIT run_finished();
}

void ContentGeneratorWidget::worker_error(const QString& error) {
    QWidget* over = completion_progress_dialog && completion_progress_dialog->isVisible()
                        ? static_cast<QWidget*>(completion_progress_dialog)
                        : this;
    ContentMessageBox::notice(over, error, QMessageBox::Critical);
    if (completion_progress_dialog)
        completion_progress_dialog->close();
    // The counters keep their values until the next run.
    _running = false;
    _pending_element.clear();
    Q_EMIT run_finished();
}

// ---- saving, export, clearing, publishing -----------------------------------

bool ContentGeneratorWidget::_save_content() {
    Json saved = Json::object();
    for (const QString& element : content_widget->element_names()) {
        const std::string key = to_std(element);
        const Json& value = content_widget->_placeholders[key];
        // An editor that could not show the stored value leaves it as it was.
        saved[key] =
            value.is_null() && !content_widget->was_cleared(element) ? value_of(data, key.c_str()) : value;
    }
    const PromptWidget* prompts = current_prompt_widget();
    saved["topic"] = to_std(prompts ? prompts->topic->toPlainText() : QString());
    for (const char* key : {"current_template", "remote_id", "target_name", "target_conf"})
        saved[key] = value_of(data, key);
    // The target choice is text in stored documents, empty when there is none.
    for (const char* key : {"target_name", "target_conf"}) {
        if (saved[key].is_null())
            saved[key] = "";
    }
    saved["content_name"] = to_std(content->filename);
    saved["content_type"] = value_of(data, "content_type");
    saved["content_id"] = value_of(data, "content_id");
    if (content->_write(saved))
        return true;
    logger().error(QStringLiteral("content %1 was not saved: %2").arg(content->file, content->last_error()));
    ContentMessageBox::notice(this,
                              QStringLiteral("The content could not be saved: %1").arg(content->last_error()),
                              QMessageBox::Warning);
    return false;
}

bool ContentGeneratorWidget::has_unsaved_changes() const {
    const Json stored = content->_read();
    // An element with no text yet (null) and one never stored count as the same empty text.
    const auto text_of = [](const Json& map, const std::string& key) {
        return map.is_object() && map.contains(key) ? json_text(map[key]) : std::string();
    };
    for (const QString& element : content_widget->element_names()) {
        const std::string key = to_std(element);
        if (text_of(content_widget->_placeholders, key) != text_of(stored, key))
            return true;
    }
    const PromptWidget* prompts = current_prompt_widget();
    return to_std(prompts ? prompts->topic->toPlainText() : QString()) != text_of(stored, "topic");
}

void ContentGeneratorWidget::_export_content() {
    ContentExporter::export_content(this, content_widget->element_names(), content_widget->_placeholders);
}

void ContentGeneratorWidget::_clear_content() {
    for (const QString& element : content_widget->element_names())
        content_widget->clear_element(element);
}

void ContentGeneratorWidget::_publish_content() {
    if (!has_any_value(content_widget->_placeholders) || json_text(value_of(data, "target_conf")).empty()) {
        ContentMessageBox::notice(
            this,
            QStringLiteral("To successfully publish content, please ensure that you have "
                           "created the content and selected a specific target or audience."),
            QMessageBox::Warning);
        return;
    }
    const QString target_name = json_qstring(value_of(data, "target_name"));
    if (!target_configured(json_qstring(value_of(data, "content_type")), target_name)) {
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

bool ContentGeneratorWidget::target_configured(const QString& type_name, const QString& target_name) const {
    try {
        const auto content_type = ContentConfig()._get_type(type_name);
        return content_type && content_type->_get_target(target_name) != nullptr;
    } catch (const std::exception& error) {
        logger().error(QStringLiteral("the target %1 of %2 cannot be resolved: %3")
                           .arg(target_name, type_name, QString::fromUtf8(error.what())));
        return false;
    }
}

void ContentGeneratorWidget::publishing_failed(const QString& text) {
    logger().error(QStringLiteral("publishing %1 failed: %2").arg(content->file, text));
    QWidget* over = publish_progress_dialog && publish_progress_dialog->isVisible()
                        ? static_cast<QWidget*>(publish_progress_dialog)
                        : this;
    ContentMessageBox::notice(over, text, QMessageBox::Critical);
}

void ContentGeneratorWidget::remote_id_update(const QVariant& remote_id) {
    const long long id = post_id_of(remote_id);
    if (id == 0)
        return;
    data["remote_id"] = id;
    _save_content();
}

void ContentGeneratorWidget::publish_content_image(const QVariant& post_id) {
    const Json document = content->_read();
    Publication target;
    target.content_type = json_qstring(value_of(document, "content_type"));
    target.target_name = json_qstring(value_of(document, "target_name"));
    target.target_conf = json_qstring(value_of(document, "target_conf"));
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
    const QString target_name = json_qstring(value_of(data, "target_name"));
    try {
        const auto client_class = PublishingRegistry::instance().resolve_client(target_name);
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
    Publication snapshot;
    snapshot.content = content_widget ? content_widget->_placeholders : Json::object();
    snapshot.content_type = json_qstring(value_of(data, "content_type"));
    snapshot.target_name = json_qstring(value_of(data, "target_name"));
    snapshot.target_conf = json_qstring(value_of(data, "target_conf"));
    const Json remote_id = value_of(data, "remote_id");
    snapshot.remote_id = remote_id.is_null() ? Json("") : remote_id;
    // The tag descriptions follow the options of the last full run, not the
    // tool bar's switches of the moment.
    const Json placeholders = _hydrate_placeholders().first;
    snapshot.params = _params;
    for (const char* key : {"style", "language"}) {
        if (placeholders.contains(key))
            snapshot.params[key] = placeholders[key];
    }
    return snapshot;
}

// ---- pictures ----------------------------------------------------------------

void ContentGeneratorWidget::create_image(const QVariant& description) {
    auto worker = std::make_shared<ImageWorker>(this, description.toString());
    connect(&worker->signals, &ImageSignals::result, this,
            [this](const QVariant& images) { _save_img_to_content(ImageWorker::images_of(images)); });
    // A failed generation keeps the former pictures; the worker has logged why.
    ImageWorker::start(*threadpool, worker);
}

void ContentGeneratorWidget::_save_img_to_content(const std::vector<GeneratedImage>& images) {
    if (!content->_save_images(images)) {
        logger().error(QStringLiteral("the pictures of %1 could not be stored").arg(content->file));
        auto* box = new ContentMessageBox(
            this, QString(),
            QStringLiteral("The pictures could not be stored: %1").arg(content->last_error()),
            QMessageBox::Warning);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setStandardButtons(QMessageBox::Ok);
        box->open();
        return;
    }
    show_stored_images();
}

void ContentGeneratorWidget::show_stored_images() {
    auto* image = qobject_cast<ContentImage*>(content_widget->editor(IMAGE_ELEMENT));
    if (!image)
        return;
    image->add_image_widget(value_of(content->_read(), "images"));
    connect(&image->image_widget->signals, &ImageSignals::selected, this,
            &ContentGeneratorWidget::update_selected_image);
}

void ContentGeneratorWidget::update_selected_image(const QVariant& path) {
    content->_update_image(path.toString());
}
