#include "core/base/ordered_writer.h"

#include <algorithm>
#include <utility>

namespace vesk {

OrderedWriter::OrderedWriter(QObject* parent)
    : QObject(parent)
{
    pool_.setMaxThreadCount(1);
}

OrderedWriter::~OrderedWriter()
{
    release();
    pool_.waitForDone();
}

void OrderedWriter::post(const QString& key, std::function<void()> work, std::function<void()> done)
{
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        const auto waiting = std::find_if(queue_.begin(), queue_.end(), [&](const Job& job) { return job.key == key; });
        if (waiting != queue_.end() && replacement_ == Replacement::inPlace) {
            *waiting = Job{key, std::move(work), std::move(done)};
        } else {
            if (waiting != queue_.end()) {
                queue_.erase(waiting);
                --unreported_;
            }
            queue_.push_back(Job{key, std::move(work), std::move(done)});
            ++unreported_;
        }
        start = !std::exchange(running_, true);
    }
    if (start)
        pool_.start([this] { drain(); });
}

void OrderedWriter::drain()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return !held_ || queue_.empty(); });
            if (queue_.empty()) {
                running_ = false;
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job.work();
        {
            std::lock_guard lock(mutex_);
            finished_.push_back(std::move(job.done));
        }
        QMetaObject::invokeMethod(this, &OrderedWriter::report, Qt::QueuedConnection);
    }
}

void OrderedWriter::report()
{
    for (;;) {
        std::function<void()> done;
        {
            std::lock_guard lock(mutex_);
            if (finished_.empty())
                return;
            done = std::move(finished_.front());
            finished_.pop_front();
        }
        --unreported_;
        if (done)
            done();
    }
}

void OrderedWriter::flush()
{
    release();
    while (!idle()) {
        pool_.waitForDone();
        report();
    }
}

QStringList OrderedWriter::waitingKeys()
{
    std::lock_guard lock(mutex_);
    QStringList keys;
    for (const Job& job : queue_)
        keys.append(job.key);
    return keys;
}

void OrderedWriter::hold()
{
    std::lock_guard lock(mutex_);
    held_ = true;
}

void OrderedWriter::release()
{
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_all();
}

} // namespace vesk
