#include "gui/contents/ContentTypeStackedWidget.h"

#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/PublishingProgress.h"
#include "storage/ContentManager.h"
#include "workspace/ContentSession.h"

#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>

namespace {
// The choices a session keeps with its next save, unlike the texts that
// has_unsaved_changes() compares.
bool choices_unsaved(const ContentSession& session) {
    const Json stored = session.stored_document();
    for (const char* key : {"current_template", "target_name", "target_conf"}) {
        const Json chosen = session.document().value(key, Json());
        if (chosen != stored.value(key, Json()))
            return true;
    }
    return false;
}
} // namespace

ContentTypeStackedWidget::ContentTypeStackedWidget(QWidget* parent)
    : QWidget(parent), stacked_content_generator(new QStackedWidget(this)), _pages(new QStackedLayout(this)),
      _empty_page(new QWidget(this)) {
    setObjectName(QStringLiteral("content_type_stacked"));
    stacked_content_generator->setObjectName(QStringLiteral("stacked_content_generator"));
    _empty_page->setObjectName(QStringLiteral("no_content"));
    _pages->setContentsMargins(0, 0, 0, 0);
    _pages->addWidget(stacked_content_generator);
    _pages->addWidget(_empty_page);
    _pages->setCurrentWidget(_empty_page);
}

ContentGeneratorWidget*
ContentTypeStackedWidget::show_content(const std::shared_ptr<ContentManager>& content) {
    if (!content) {
        show_empty();
        return nullptr;
    }
    ContentGeneratorWidget* workspace = workspace_of(content.get());
    if (!workspace)
        workspace = build(content);
    touch(workspace);
    stacked_content_generator->setCurrentWidget(workspace);
    _pages->setCurrentWidget(stacked_content_generator);
    release_beyond_capacity();
    return workspace;
}

void ContentTypeStackedWidget::show_empty() {
    _pages->setCurrentWidget(_empty_page);
}

void ContentTypeStackedWidget::remove_content(const ContentManager* content) {
    if (ContentGeneratorWidget* workspace = workspace_of(content))
        release(workspace);
}

ContentGeneratorWidget* ContentTypeStackedWidget::current_workspace() const {
    if (_pages->currentWidget() != stacked_content_generator)
        return nullptr;
    return qobject_cast<ContentGeneratorWidget*>(stacked_content_generator->currentWidget());
}

ContentGeneratorWidget* ContentTypeStackedWidget::workspace_of(const ContentManager* content) const {
    const auto found =
        std::find_if(_recent.begin(), _recent.end(), [content](ContentGeneratorWidget* workspace) {
            return workspace->content.get() == content;
        });
    return found == _recent.end() ? nullptr : *found;
}

std::vector<ContentGeneratorWidget*> ContentTypeStackedWidget::built_workspaces() const {
    return _recent;
}

int ContentTypeStackedWidget::built_count() const {
    return static_cast<int>(_recent.size());
}

void ContentTypeStackedWidget::set_capacity(int workspaces) {
    _capacity = std::max(1, workspaces);
    release_beyond_capacity();
}

ContentGeneratorWidget* ContentTypeStackedWidget::build(const std::shared_ptr<ContentManager>& content) {
    auto* built = new ContentGeneratorWidget(stacked_content_generator, content);
    connect(built->session(), &ContentSession::remote_id_stored, this,
            [this, document = content.get()] { Q_EMIT published(document); });
    // A workspace kept only for its run can go once the run is over.
    connect(built, &ContentGeneratorWidget::run_finished, this,
            [this] { QTimer::singleShot(0, this, &ContentTypeStackedWidget::release_beyond_capacity); });
    stacked_content_generator->addWidget(built);
    _recent.insert(_recent.begin(), built);
    return built;
}

void ContentTypeStackedWidget::touch(ContentGeneratorWidget* workspace) {
    const auto found = std::find(_recent.begin(), _recent.end(), workspace);
    if (found != _recent.end())
        std::rotate(_recent.begin(), found, found + 1);
}

void ContentTypeStackedWidget::release_beyond_capacity() {
    // From the least recently shown; the shown one always stays.
    const ContentGeneratorWidget* shown = current_workspace();
    for (size_t index = _recent.size(); index-- > 0 && built_count() > _capacity;) {
        ContentGeneratorWidget* workspace = _recent[index];
        if (workspace != shown && can_release(workspace))
            release(workspace);
    }
}

bool ContentTypeStackedWidget::can_release(ContentGeneratorWidget* workspace) {
    const PublishingProgress* publishing = workspace->publishing();
    if (workspace->is_running() || (publishing && publishing->step > 0))
        return false;
    if (!workspace->has_unsaved_changes() && !choices_unsaved(*workspace->session()))
        return true;
    return workspace->_save_content();
}

void ContentTypeStackedWidget::release(ContentGeneratorWidget* workspace) {
    _recent.erase(std::remove(_recent.begin(), _recent.end(), workspace), _recent.end());
    stacked_content_generator->removeWidget(workspace);
    // The workspace may be inside one of its own signal handlers.
    workspace->deleteLater();
}
