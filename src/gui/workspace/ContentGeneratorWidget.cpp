#include "gui/workspace/ContentGeneratorWidget.h"

#include "config/ContentTypeConfig.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/workspace/ContentExporter.h"
#include "gui/workspace/ContentWidget.h"
#include "gui/workspace/GenerationProgress.h"
#include "gui/workspace/PostOptionsWidget.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "gui/workspace/PromptWidget.h"
#include "gui/workspace/PromptsStackedWidget.h"
#include "gui/workspace/PublishingProgress.h"
#include "storage/TemplateManager.h"
#include "workspace/ContentSession.h"
#include "workspace/GenerationRun.h"

#include <QErrorMessage>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QTabWidget>

ContentGeneratorWidget::ContentGeneratorWidget(QWidget* parent,
                                               std::shared_ptr<ContentManager> content_document,
                                               std::shared_ptr<ContentTypeConfig> content_type)
    : QWidget(parent), content(std::move(content_document)),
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
    delete _publishing;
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
    add_post_options();
    content_widget->show_document(_session->document());
    content_widget->show_images(_session->images());
}

// Beside the element tabs, for a content that can be published.
void ContentGeneratorWidget::add_post_options() {
    if (!_session->content_type() || _session->content_type()->targets.empty())
        return;
    post_options = new PostOptionsWidget(_session, content_widget);
    content_widget->tab_widget->addTab(post_options, QStringLiteral("Post"));
    connect(content_widget, &ContentWidget::value_changed, post_options,
            [this](const QString& element, const Json& value) {
                if (element == QLatin1String("title"))
                    post_options->show_title(json_qstring(value));
            });
}

void ContentGeneratorWidget::bind_session() {
    connect(_session, &ContentSession::element_written, content_widget, &ContentWidget::set_element_text);
    connect(_session, &ContentSession::element_extended, content_widget, &ContentWidget::extend_element_text);
    connect(_session, &ContentSession::images_changed, this,
            [this] { content_widget->show_images(_session->images()); });
    connect(content_widget, &ContentWidget::image_chosen, _session, &ContentSession::choose_image);
    connect(_session, &ContentSession::template_changed, this, &ContentGeneratorWidget::show_template);
    connect(_session, &ContentSession::save_failed, this, [this](const QString& text) {
        ContentMessageBox::show_notice(this, text, QMessageBox::Warning);
    });

    connect(prompt_stacked_widgets, &PromptsStackedWidget::prompt_warning, this,
            [this](const QString& text) { PromptWidget::show_warning(error_message, text); });
    connect(prompt_stacked_widgets, &PromptsStackedWidget::generate_requested, this,
            [this](const QString& element) { _generate_by_prompt(element); });

    _generation = new GenerationRun(
        _session,
        [this](const QString& element) {
            const PromptWidget* prompts = current_prompt_widget();
            return GenerationRun::StepInput{
                _hydrate_placeholders().first, content_widget->editor_kind(element),
                prompts ? prompts->prompt_text(element) : QString(),
                prompts ? TemplateManager::element_model(prompts->template_data, element) : QString()};
        },
        this);
    _progress = new GenerationProgress(this, _generation);
    _publishing = new PublishingProgress(this, _session);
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

std::pair<Json, Json> ContentGeneratorWidget::_hydrate_placeholders() const {
    Json placeholders = _session->values();
    placeholders["topic"] = to_std(_session->topic());
    const PromptConfiguratorWidget* options =
        PromptConfiguratorWidget::options_for(this, prompt_configurator_widget);
    for (auto it = options->_placeholders.begin(); it != options->_placeholders.end(); ++it)
        placeholders[it.key()] = it.value();
    return {placeholders, options->_params};
}

// ---- generation runs -------------------------------------------------------

void ContentGeneratorWidget::_generate_content() {
    if (is_running())
        return;
    if (_session->topic().isEmpty()) {
        ContentMessageBox::show_notice(
            this,
            QStringLiteral(
                "In order to generate content, please ensure that you provide a topic for the field."),
            QMessageBox::Warning);
        return;
    }
    if (!_session->has_images()) {
        start_full_run();
        return;
    }
    // The run starts once the user has answered, with the options of that moment.
    ContentMessageBox::ask(
        this,
        QStringLiteral("You already have image for this content. Do you want overide the current images?"),
        QMessageBox::Warning, [this](bool replace) {
            _session->set_generate_image(replace);
            start_full_run();
        });
}

void ContentGeneratorWidget::start_full_run() {
    _generation->start(_session->elements(), _hydrate_placeholders().second, true);
}

void ContentGeneratorWidget::_generate_by_prompt(const QString& element, const std::shared_ptr<Content>&) {
    // A single element uses the SEO and HTML switches of the moment, like a full
    // run; they do not replace those of the last full run.
    _generation->start({element}, _hydrate_placeholders().second, false);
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
    _publishing->publish(publication());
}

void ContentGeneratorWidget::remote_id_update(const QVariant& remote_id) {
    _session->store_remote_id(remote_id.toLongLong());
}

Publication ContentGeneratorWidget::publication() const {
    return _session->publication(_hydrate_placeholders().first);
}
