#pragma once
#include "publishing/PublishSlot.h"
#include "workspace/BulkRow.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class BulkRowContent;
class ContentSession;
class GenerationRun;
class BulkRowPublisher;
class QThreadPool;
class TemplatePrompts;

// One row of a bulk queue being written: its content (created, or the one a
// former run of the row left) and a generation run of the elements the row
// has not written yet, then, when the row has a target and a slot of the
// queue's publishing plan, its publication. Every change of the row is told
// by changed(); ended() comes once, when the row is Written, Published,
// Failed or Cancelled.
class BulkRowRun : public QObject {
    Q_OBJECT
  public:
    using Naming = std::function<QString(const QString& topic)>;

    BulkRowRun(BulkRow row, Naming naming, QObject* parent = nullptr);
    // Abandons the request in flight within a second.
    ~BulkRowRun() override;

    const BulkRow& row() const { return _row; }
    // Once written, the row is posted as the slot says (an empty status: it is
    // not), on the pool; call before start().
    void publish_as(const PublishSlot& slot, QThreadPool* pool);
    // Opens or creates the content and starts the missing elements; ended()
    // follows at once when the row cannot be written or has nothing left.
    void start();
    // No new element starts until release(); a step in flight finishes.
    void hold();
    void release();
    // After a budget refusal: the refused element and the rest are tried again.
    void try_again();
    bool is_refused() const { return _refused; }
    // Ends the request in flight within a second; the row becomes Cancelled
    // (Written when only its publication was left).
    void cancel();

  Q_SIGNALS:
    void changed(const BulkRow& row);
    // An element was written and paid for (cost in dollars).
    void element_paid(double cost);
    // An element was not sent: it could pass a spending cap (text says which).
    void refused(const QString& text);
    void ended(const BulkRow& row);

  private:
    bool open();
    void start_missing();
    void element_done(const QString& element, double cost);
    void run_finished(int outcome);
    void fail(const QString& text);
    void end(BulkRow::State state);
    void end_when_pictures_are_done();
    void written();

    BulkRow _row;
    Naming _naming;
    std::unique_ptr<TemplatePrompts> _prompts;
    std::unique_ptr<BulkRowContent> _opened;
    ContentSession* _session = nullptr;
    GenerationRun* _run = nullptr;
    PublishSlot _slot;
    QThreadPool* _pool = nullptr;
    BulkRowPublisher* _publisher = nullptr;
    bool _refused = false;
    bool _ended = false;
    bool _pictures_pending = false;
    bool _run_over = false;
    bool _cancelled = false;
    QString _failure;
};
