#pragma once
#include "core/Json.h"
#include "generation/CostQuote.h"
#include "generation/UsageLabels.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class ContentSession;
class ContentWorker;
class ImageWorker;
class QThreadPool;
class StreamPacer;

// Generates the elements of a content one background step after the other,
// each from the results before it, and writes every result into the session
// and saves it. When the image element is generated and the content asks for
// new pictures, its text is also the description the pictures are made from.
//
// Steps never overlap. While the user is being asked whether to cancel, the
// run is held: a step that finishes meanwhile is kept and the next one waits
// for the answer. Cancel abandons the request in flight within a second.
//
// The text of an element appears in the session while the service writes it
// (at most about 30 times a second); when the step ends its whole, cleaned
// text replaces it. A run that is cancelled or fails keeps what was written.
class GenerationRun : public QObject {
    Q_OBJECT
  public:
    // What one element is generated from, taken when its step starts: the
    // placeholder values of the moment, the element's editor kind and its prompt,
    // and the model its template names for it (empty: the settings' model).
    struct StepInput {
        Json placeholders = Json::object();
        QString kind;
        QString prompt;
        QString model = {};
    };
    using StepSource = std::function<StepInput(const QString& element)>;

    enum class Outcome { Completed, Cancelled, Failed };
    // A run asked for before the keyring has given the key.
    static const QString KEY_NOT_READ;
    Q_ENUM(Outcome)

    GenerationRun(ContentSession* session, StepSource source, QObject* parent = nullptr);
    // Abandons the request in flight, within a second, and emits nothing more.
    ~GenerationRun() override;

    // Starts a run of these elements with these options ("seo", "html"), kept
    // in the session as its run options (and, for a full run, as those of the
    // last full run). Nothing (logged) when a run is in progress or an element
    // is not the session's.
    //
    // A full run, or one of several elements, is quoted first (off this
    // thread): quote_ready, then nothing is sent until go_on() or cancel().
    // A quote whose worst case is below the settings' "quote below" is not
    // shown and the run goes on by itself.
    void start(const QStringList& elements, const Json& options, bool full_run);
    // After quote_ready: the steps start.
    void go_on();
    // After budget_exceeded: the step is sent again, this run no longer
    // checked against the caps.
    void go_on_once();
    // After budget_exceeded: the cap of that key becomes amount in the
    // settings and the step is checked and sent again. False (and failed)
    // when the settings could not be written.
    bool raise_cap(const QString& cap_key, double amount);
    // True: the run was quoted as part of a larger one (a bulk queue), so
    // start() never stops for a quote of its own.
    void set_quoted_elsewhere(bool quoted) { _quoted_elsewhere = quoted; }
    bool is_waiting_for_quote() const { return _waiting_for_quote; }
    bool is_waiting_for_budget() const { return _waiting_for_budget; }
    bool is_running() const { return _running; }
    void hold();
    void release();
    // Ends the run now: the request in flight is abandoned and its element keeps
    // the text written so far (its former value when none came); the elements
    // done so far stay saved.
    void cancel();

    QStringList elements() const { return _elements; }
    // Steps done in the current run; kept after a failure, 0 after any other end.
    int step() const { return _step; }
    int total_step() const { return _total; }

  Q_SIGNALS:
    // A run of total elements begins (its quote, when it has one, comes next).
    void started(int total);
    void step_started(int step, int total, const QString& element);
    // A step ended (its text, possibly empty, is already in the session).
    void step_done(int done, int total);
    // Just before step_done: what the step's call cost, in dollars.
    void step_paid(const QString& element, double cost);
    // The step's request waits this many seconds before trying again; 0 when it goes on.
    void waiting(int seconds);
    // The user's words for something to know that did not stop the step.
    void warning(const QString& text);
    // A step failed: the run ends; text says why, in the user's words.
    void failed(const QString& text);
    void finished(GenerationRun::Outcome outcome);
    // The likely cost of the run; it waits for go_on() or cancel().
    void quote_ready(const CostQuote& quote);
    // A step was not sent: it could pass the cap of that settings key (text
    // says the cap, the spend and the need). The run waits for go_on_once(),
    // raise_cap() or cancel().
    void budget_exceeded(const QString& text, const QString& cap_key, double cap);
    // The pictures made from the image element's text are stored, or not (why).
    void pictures_stored();
    void pictures_failed(const QString& text);

  private:
    void start_step();
    void start_quote();
    void quote_done(int serial, const CostQuote& quote, bool ask);
    // What each element of the run would be sent with, as it stands now.
    std::vector<CostQuote::Item> quote_items() const;
    // What the ledger records the element's calls for.
    UsageLabels labels_for(const QString& element) const;
    // The run's options with the model this step is sent to.
    Json step_options(const StepInput& input) const;
    void follow_stream(ContentWorker& worker, int serial, const QString& element);
    void show_streamed(const QString& text);
    void restore_value_before_stream();
    void step_finished(int serial, const QString& element, const QString& text, double cost);
    void end(Outcome outcome);
    void settle(Outcome outcome);
    void make_pictures(const QString& description);

    ContentSession* _session;
    StepSource _source;
    QThreadPool* _pool;
    QStringList _elements;
    int _step = 0;
    int _total = 0;
    int _serial = 0;
    bool _running = false;
    QString _stored_model; // the settings' model, read when the run starts
    bool _held = false;
    bool _waiting_for_quote = false;
    bool _waiting_for_budget = false;
    bool _quoted_elsewhere = false;
    // The user chose to go on past a spending cap for this run.
    bool _budget_waived = false;
    // The next step waits for release().
    bool _next_waiting = false;
    std::vector<std::shared_ptr<ContentWorker>> _workers;
    std::vector<std::shared_ptr<ImageWorker>> _picture_workers;
    StreamPacer* _pacer;
    QString _streamed_element;
    bool _streamed_any = false;
    Json _value_before_stream;
};
