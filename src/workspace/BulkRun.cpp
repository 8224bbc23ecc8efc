#include "workspace/BulkRun.h"

#include "config/ContentConfig.h"
#include "config/ContentTypeConfig.h"
#include "workspace/BulkQuote.h"
#include "workspace/BulkRowPublisher.h"
#include "workspace/BulkRowRun.h"
#include "workspace/TemplatePrompts.h"

#include <QHash>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

namespace {
bool has_ended(const BulkRow& row) {
    return row.state != BulkRow::State::Waiting && row.state != BulkRow::State::Writing &&
           row.state != BulkRow::State::Publishing;
}
} // namespace

BulkRun::BulkRun(std::vector<BulkRow> rows, Options options, QObject* parent)
    : BulkQueueRunner(parent), _rows(std::move(rows)), _options(std::move(options)),
      _pool(new QThreadPool(this)) {
    _options.concurrency = std::max(1, _options.concurrency);
    // One reading of the configuration for the whole queue.
    const ContentConfig config;
    QHash<QString, int> counts;
    for (BulkRow& row : _rows) {
        if (!counts.contains(row.content_type)) {
            const auto type = config._get_type(row.content_type);
            counts.insert(row.content_type,
                          type ? static_cast<int>(TemplatePrompts::elements_of(*type).size()) : 0);
        }
        row.element_count = counts.value(row.content_type);
        // A row stored while it was being written or published goes on where
        // it stopped: a post already made is updated, not made twice.
        if (row.state == BulkRow::State::Writing || row.state == BulkRow::State::Publishing)
            row.state = BulkRow::State::Waiting;
    }
    _slots = BulkRowPublisher::slots_for(_options.plan, _rows, _options.planned_at);
}

BulkRun::~BulkRun() {
    // The row runs abandon their requests; nothing is told any more.
    for (auto& [index, run] : _active) {
        run->disconnect(this);
        delete run;
    }
    _active.clear();
    _pool->waitForDone();
}

void BulkRun::start() {
    if (_running)
        return;
    _running = true;
    _paused = false;
    _budget_paused = false;
    _clock.start();
    _elements_done = 0;
    report_progress();
    fill();
    finish_if_idle();
}

void BulkRun::fill() {
    if (!_running || _paused)
        return;
    for (std::size_t index = 0; index < _rows.size(); ++index) {
        if (static_cast<int>(_active.size()) >= _options.concurrency)
            return;
        if (_rows[index].state == BulkRow::State::Waiting && !_active.count(index))
            launch(index);
    }
}

void BulkRun::launch(std::size_t index) {
    auto* run = new BulkRowRun(_rows[index], _options.naming, this);
    run->publish_as(_slots.at(index), _pool);
    _active[index] = run;
    connect(run, &BulkRowRun::changed, this, [this, index](const BulkRow& row) {
        _rows[index] = row;
        Q_EMIT row_changed(row);
    });
    connect(run, &BulkRowRun::element_paid, this, [this](double) {
        ++_elements_done;
        Q_EMIT cost(cost_so_far());
        report_progress();
    });
    connect(run, &BulkRowRun::refused, this, &BulkRun::refused);
    connect(run, &BulkRowRun::ended, this, [this, index, run](const BulkRow&) {
        _active.erase(index);
        run->disconnect(this);
        // The run may be in its own signal: it goes once the loop is back.
        run->deleteLater();
        report_progress();
        fill();
        finish_if_idle();
    });
    run->start();
}

// Every row holds: the other rows' steps in flight finish, nothing more is sent.
void BulkRun::refused(const QString& text) {
    if (!_running || std::exchange(_budget_paused, true))
        return;
    hold_all();
    Q_EMIT paused(text);
}

void BulkRun::pause() {
    if (!_running || _paused)
        return;
    hold_all();
    Q_EMIT paused(QString());
}

void BulkRun::hold_all() {
    _paused = true;
    for (auto& [index, run] : _active)
        run->hold();
}

void BulkRun::resume() {
    if (!_running || !_paused)
        return;
    _paused = false;
    _budget_paused = false;
    Q_EMIT resumed();
    // Copied: a row that ends at once leaves the map meanwhile.
    const std::map<std::size_t, BulkRowRun*> active = _active;
    for (auto& [index, run] : active) {
        if (run->is_refused())
            run->try_again();
        else
            run->release();
    }
    fill();
}

void BulkRun::cancel() {
    if (!_running)
        return;
    // Nothing new starts, and nothing finishes twice, while the rows in flight end.
    _running = false;
    const std::map<std::size_t, BulkRowRun*> active = _active;
    for (auto& [index, run] : active)
        run->cancel();
    _paused = false;
    _budget_paused = false;
    report_progress();
    Q_EMIT finished();
}

void BulkRun::retry(const QList<qint64>& ids) {
    bool any = false;
    for (qint64 id : ids) {
        BulkRow* row = find(id);
        if (!row || row->state != BulkRow::State::Failed)
            continue;
        row->state = BulkRow::State::Waiting;
        row->error.clear();
        Q_EMIT row_changed(*row);
        any = true;
    }
    if (!any)
        return;
    if (_running) {
        report_progress();
        fill();
    } else {
        start();
    }
}

BulkRow* BulkRun::find(qint64 key) {
    for (BulkRow& row : _rows) {
        if (row.id == key)
            return &row;
    }
    return nullptr;
}

double BulkRun::cost_so_far() const {
    double total = 0.0;
    for (const BulkRow& row : _rows)
        total += row.cost;
    return total;
}

int BulkRun::elements_left() const {
    int left = 0;
    for (const BulkRow& row : _rows) {
        if (!has_ended(row))
            left += std::max(0, row.element_count - static_cast<int>(row.done_elements.size()));
    }
    return left;
}

void BulkRun::report_progress() {
    const int total = static_cast<int>(_rows.size());
    const int done = static_cast<int>(std::count_if(_rows.begin(), _rows.end(), has_ended));
    int seconds_left = -1;
    // The pace of this session's elements, all rows at once, times what is left.
    if (_elements_done > 0 && _clock.isValid()) {
        const double per_element = static_cast<double>(_clock.elapsed()) / 1000.0 / _elements_done;
        seconds_left = static_cast<int>(std::ceil(per_element * elements_left()));
    }
    Q_EMIT progress(done, total, seconds_left);
}

void BulkRun::finish_if_idle() {
    if (!_running || !_active.empty())
        return;
    const bool waiting = std::any_of(_rows.begin(), _rows.end(),
                                     [](const BulkRow& row) { return row.state == BulkRow::State::Waiting; });
    if (waiting)
        return;
    _running = false;
    Q_EMIT finished();
}

void BulkRun::quote() {
    // The ledger, the settings and the templates are read on the pool: nothing
    // waits here. The pool is drained before this object goes.
    _pool->start([this, rows = _rows] {
        const CostQuote quote = BulkQuote::make(rows);
        const QString problem = BulkQuote::budget_problem(quote.worst());
        QMetaObject::invokeMethod(
            this, [this, quote, problem] { Q_EMIT quote_ready(quote, problem); }, Qt::QueuedConnection);
    });
}
