#pragma once
#include "publishing/PublishSlot.h"
#include "workspace/BulkRow.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class ContentSession;
class PublishingPlan;
class PublishingRun;
class QThreadPool;
class TemplatePrompts;

// The publication of a written bulk row: its content posted to its target as
// the slot of the queue's plan says (at once, as a draft, or scheduled; a
// slot gone by while the queue was stopped is posted at once), with the row's
// categories. The post's id is kept in the content as soon as the site has
// it, so a publication cut off and started again updates that post.
class BulkRowPublisher : public QObject {
    Q_OBJECT
  public:
    // session and prompts are the row's; both outlive the publisher.
    BulkRowPublisher(ContentSession& session, const TemplatePrompts& prompts, QObject* parent = nullptr);
    // Stops the request in flight within a second; nothing more is told.
    ~BulkRowPublisher() override;

    // One slot per row, in order, counted from planned_at (the queue's
    // creation; invalid: now), so that a resumed queue keeps its dates.
    static std::vector<PublishSlot> slots_for(const PublishingPlan& plan, const std::vector<BulkRow>& rows,
                                              const QDateTime& planned_at);
    // Whether the slot asks for a post and the content has a target to post it to.
    static bool is_wanted(const PublishSlot& slot, const ContentSession& session);
    // Posts the row on the pool; ended follows, once.
    void start(const BulkRow& row, const PublishSlot& slot, QThreadPool& pool);
    // The request in flight ends within a second; ended(Written) follows.
    void stop();

  Q_SIGNALS:
    // Published; Written when stopped (the text stays written); Failed with
    // what failed and what to do.
    void ended(BulkRow::State state, const QString& error);

  private:
    QString refusal(const BulkRow& row, const QString& target_name);
    void finished();

    ContentSession& _session;
    const TemplatePrompts& _prompts;
    std::shared_ptr<PublishingRun> _run;
    bool _published = false;
    QString _failure;
    QString _topic;
};
