#include "gui/contents/CommonListItemWidget.h"

#include "gui/common/Icons.h"
#include "storage/ContentManager.h"

CommonListItemWidget::CommonListItemWidget(const QString& text, std::shared_ptr<ContentManager> content,
                                           const QString& content_type)
    : QListWidgetItem(text), additional_data{std::move(content), content_type} {
    // Chosen once: the icon shows the document as it was when the entry was made.
    const bool published = additional_data.content && is_published(*additional_data.content);
    setIcon(published ? Icons::get().note_on : Icons::get().note);
}

void CommonListItemWidget::mark_published() {
    setIcon(Icons::get().note_on);
}

bool CommonListItemWidget::is_published(const ContentManager& content) {
    const Json& data = content.data;
    return data.is_object() && data.contains("remote_id") && !json_text(data["remote_id"]).empty();
}
