#include "gui/contents/ContentTypeStackedWidget.h"

#include "gui/workspace/ContentGeneratorWidget.h"
#include "storage/ContentManager.h"
#include "workspace/ContentSession.h"

#include <QStackedLayout>
#include <QStackedWidget>

ContentTypeStackedWidget::ContentTypeStackedWidget(QWidget* parent)
    : QWidget(parent), stacked_content_generator(new QStackedWidget(this)), _pages(new QStackedLayout(this)),
      _empty_page(new QWidget(this)) {
    setObjectName(QStringLiteral("content_type_stacked"));
    stacked_content_generator->setObjectName(QStringLiteral("stacked_content_generator"));
    _empty_page->setObjectName(QStringLiteral("no_content"));
    _pages->setContentsMargins(0, 0, 0, 0);
    _pages->addWidget(stacked_content_generator);
    _pages->addWidget(_empty_page);
}

void ContentTypeStackedWidget::append_content(std::shared_ptr<ContentManager> content) {
    auto* stand_in = new QWidget;
    stand_in->setObjectName(QStringLiteral("unbuilt_workspace"));
    _contents.push_back(std::move(content));
    stacked_content_generator->addWidget(stand_in);
}

ContentGeneratorWidget* ContentTypeStackedWidget::add_content(std::shared_ptr<ContentManager> content) {
    append_content(std::move(content));
    const int index = count() - 1;
    set_current(index);
    return workspace(index);
}

void ContentTypeStackedWidget::delete_content(int id) {
    if (id < 0 || id >= count())
        return;
    QWidget* page = stacked_content_generator->widget(id);
    stacked_content_generator->removeWidget(page);
    _contents.erase(_contents.begin() + id);
    // The workspace may be inside one of its own signal handlers.
    page->deleteLater();
}

void ContentTypeStackedWidget::set_current(int index) {
    if (index < 0 || index >= count()) {
        show_empty();
        return;
    }
    build(index);
    stacked_content_generator->setCurrentIndex(index);
    _pages->setCurrentWidget(stacked_content_generator);
}

void ContentTypeStackedWidget::show_empty() {
    _pages->setCurrentWidget(_empty_page);
}

ContentGeneratorWidget* ContentTypeStackedWidget::current_workspace() {
    if (_pages->currentWidget() != stacked_content_generator)
        return nullptr;
    const int index = stacked_content_generator->currentIndex();
    // Removing the current page lets the stack show a neighbour of its own choice.
    return workspace(index);
}

ContentGeneratorWidget* ContentTypeStackedWidget::workspace(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    build(index);
    return qobject_cast<ContentGeneratorWidget*>(stacked_content_generator->widget(index));
}

bool ContentTypeStackedWidget::is_built(int index) const {
    return qobject_cast<ContentGeneratorWidget*>(stacked_content_generator->widget(index)) != nullptr;
}

int ContentTypeStackedWidget::index_of(const ContentManager* content) const {
    for (size_t i = 0; i < _contents.size(); ++i) {
        if (_contents[i].get() == content)
            return static_cast<int>(i);
    }
    return -1;
}

std::shared_ptr<ContentManager> ContentTypeStackedWidget::content(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return _contents[static_cast<size_t>(index)];
}

int ContentTypeStackedWidget::count() const {
    return stacked_content_generator->count();
}

void ContentTypeStackedWidget::build(int index) {
    if (is_built(index))
        return;
    QWidget* stand_in = stacked_content_generator->widget(index);
    const std::shared_ptr<ContentManager> content = _contents[static_cast<size_t>(index)];
    auto* built = new ContentGeneratorWidget(stacked_content_generator, content);
    connect(built->session(), &ContentSession::remote_id_stored, this,
            [this, document = content.get()] { Q_EMIT published(document); });
    // Inserting before the stand-in keeps the current page where it is. The
    // stand-in can be current only after the stack chose it on a removal.
    const bool was_current = stacked_content_generator->currentWidget() == stand_in;
    stacked_content_generator->insertWidget(index, built);
    if (was_current)
        stacked_content_generator->setCurrentWidget(built);
    stacked_content_generator->removeWidget(stand_in);
    delete stand_in;
}
