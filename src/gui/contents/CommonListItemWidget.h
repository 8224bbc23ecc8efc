#pragma once
#include <QListWidgetItem>
#include <QMetaType>
#include <memory>

class ContentManager;

// One entry of the content list: its text is the content's document name. It
// shares the document object with the content's workspace, so a rename made
// here is seen by the workspace's later saves.
class CommonListItemWidget : public QListWidgetItem {
  public:
    struct AdditionalData {
        std::shared_ptr<ContentManager> content;
        QString content_type;
    };

    CommonListItemWidget(const QString& text, std::shared_ptr<ContentManager> content,
                         const QString& content_type);

    // Whether the document has a remote_id, i.e. was published.
    static bool is_published(const ContentManager& content);
    // Shows the entry as published from now on.
    void mark_published();

    AdditionalData additional_data;
};

Q_DECLARE_METATYPE(CommonListItemWidget*)
