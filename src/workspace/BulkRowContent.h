#pragma once
#include "workspace/BulkRow.h"

#include <QString>
#include <functional>
#include <memory>

class ContentManager;
class ContentSession;
class TemplatePrompts;

// The content a bulk row writes into: the one a former run of the row left,
// or a new one named after the topic (or by the queue's naming hook), with
// the row's template, target and topic. Its session holds the elements
// written so far, as the placeholders of the next ones.
class BulkRowContent {
  public:
    using Naming = std::function<QString(const QString& topic)>;

    // Null when it cannot be opened or created: row.error then says why and
    // what to do. A created content's name goes into row.content_name.
    static std::unique_ptr<BulkRowContent> open(BulkRow& row, const TemplatePrompts& prompts,
                                                const Naming& naming);
    ~BulkRowContent();
    BulkRowContent(const BulkRowContent&) = delete;
    BulkRowContent& operator=(const BulkRowContent&) = delete;

    ContentSession& session() const { return *_session; }
    // Writes one element as a single run does and saves the content; the
    // problem, as a sentence, when the file could not be written.
    QString write(const QString& element, const QString& text);

  private:
    explicit BulkRowContent(std::unique_ptr<ContentSession> session);
    static std::shared_ptr<ContentManager> create(BulkRow& row, const TemplatePrompts& prompts,
                                                  const Naming& naming);
    static bool find_target(BulkRow& row, const TemplatePrompts& prompts, QString& kind);
    void load_written_values();

    std::unique_ptr<ContentSession> _session;
};
