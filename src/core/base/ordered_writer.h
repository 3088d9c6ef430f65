#pragma once

#include "core/base/worker_pool.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace vesk {

// Runs a store's file writes off its thread, one at a time and in the order they were asked for,
// and hands each outcome back on the store's thread. A store that writes a large file on every
// change keeps its thread free this way while no later state of a file is ever overtaken by an
// earlier one.
//
// A write is a pair: `work` runs on the writer's own thread (it must not throw: it keeps its
// outcome in what it captured), then `done` runs on the thread that owns this object, from its
// event loop or from flush(). A write asked for with the `key` of one still waiting to start
// replaces it: the file gets the newer content anyway, and the older `done` is never called. Work
// on different keys runs in the order asked for; where the replacing write goes is the owner's
// choice (Replacement), since it moves one file's write past or before the writes of other files
// asked in between.
//
// The owner calls flush() before it goes (its destructor) so that nothing asked for is lost at quit
// and every outcome is still reported. The destructor waits for the writes still queued and drops
// their outcomes.
//
// The owner's thread only, but `work` runs elsewhere: it may touch only what it captured and what
// no one else touches while writes can run.
class OrderedWriter final : public QObject {
    Q_OBJECT
public:
    // Where a write that replaces a waiting one of its key goes.
    enum class Replacement {
        // After everything asked so far: the writes asked between the two go first. For a store
        // whose earlier write must not pass a later one of another file (the plan after the
        // archive that took its items).
        last,
        // In the waiting write's place: nothing asked after that one is written before it. For a
        // store whose later files follow the earlier ones (the day's decisions after the analysis
        // they were asked after).
        inPlace,
    };

    explicit OrderedWriter(QObject* parent = nullptr);
    ~OrderedWriter() override;

    // Set before the first write.
    void setReplacement(Replacement replacement) { replacement_ = replacement; }
    void post(const QString& key, std::function<void()> work, std::function<void()> done);
    // Waits for every write asked for (a hold ends), then calls each `done` not yet called, in
    // order; what a `done` asks for in turn is written and reported as well.
    void flush();
    // Nothing waiting, running or still to report.
    bool idle() const { return unreported_ == 0; }

    // Writes asked for wait until release() (a write already running completes); for tests that
    // need a write to be still outstanding.
    void hold();
    void release();
    // The keys of the writes not yet started, in the order they will run; for tests.
    QStringList waitingKeys();

private:
    struct Job {
        QString key;
        std::function<void()> work;
        std::function<void()> done;
    };

    void drain();
    void report();

    std::mutex mutex_;
    std::condition_variable released_;
    std::deque<Job> queue_;                      // not started
    std::deque<std::function<void()>> finished_; // outcomes to report, in order
    bool running_ = false;
    bool held_ = false;
    Replacement replacement_ = Replacement::last;
    qsizetype unreported_ = 0; // owner's thread: asked for, `done` not yet called (nor replaced)
    WorkerPool pool_;
};

} // namespace vesk
