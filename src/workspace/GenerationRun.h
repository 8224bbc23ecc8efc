#pragma once
#include "core/Json.h"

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
    // placeholder values of the moment, the element's editor kind and its prompt.
    struct StepInput {
        Json placeholders = Json::object();
        QString kind;
        QString prompt;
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
    void start(const QStringList& elements, const Json& options, bool full_run);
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
    void step_started(int step, int total, const QString& element);
    // A step ended (its text, possibly empty, is already in the session).
    void step_done(int done, int total);
    // The step's request waits this many seconds before trying again; 0 when it goes on.
    void waiting(int seconds);
    // The user's words for something to know that did not stop the step.
    void warning(const QString& text);
    // A step failed: the run ends; text says why, in the user's words.
    void failed(const QString& text);
    void finished(GenerationRun::Outcome outcome);
    // The pictures made from the image element's text are stored, or not (why).
    void pictures_stored();
    void pictures_failed(const QString& text);

  private:
    void start_step();
    void follow_stream(ContentWorker& worker, int serial, const QString& element);
    void show_streamed(const QString& text);
    void restore_value_before_stream();
    void step_finished(int serial, const QString& element, const QString& text);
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
    // The next step waits for release().
    bool _next_waiting = false;
    std::vector<std::shared_ptr<ContentWorker>> _workers;
    std::vector<std::shared_ptr<ImageWorker>> _picture_workers;
    StreamPacer* _pacer;
    QString _streamed_element;
    bool _streamed_any = false;
    Json _value_before_stream;
};
