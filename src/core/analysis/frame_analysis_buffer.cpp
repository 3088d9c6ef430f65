#include "core/analysis/frame_analysis_buffer.h"

#include "core/analysis/frame_analyses_sidecar.h"
#include "core/base/background.h"
#include "core/base/log.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QSet>

namespace vesk {

FrameAnalysisBuffer::FrameAnalysisBuffer(QThreadPool& pool, Clock& clock)
    : pool_(pool)
    , clock_(clock)
{
}

FrameAnalysisBuffer::~FrameAnalysisBuffer()
{
    if (keeping_)
        keeping_->request_stop();
    // Those waiting for a write find the buffer gone, once its owner has gone too: woken from the
    // event loop, not from inside the owner's destruction.
    alive_.reset();
    wakeWaiting();
}

void FrameAnalysisBuffer::wakeWaiting()
{
    for (const std::shared_ptr<Waker>& waker : std::exchange(waiting_, {}))
        waker->wakeQueued();
}

void FrameAnalysisBuffer::reset(const std::optional<QString>& sessionID)
{
    frames_.clear();
    trimmedCount_ = 0;
    persistedCount_ = 0;
    persistedBytes_ = 0;
    if (keeping_) {
        keeping_->request_stop();
        keeping_.reset();
    }
    // A write still on the pool belongs to the run that ends here: its result is not counted, and
    // those waiting for it find the run gone.
    writing_ = false;
    alive_ = std::make_shared<int>(0);
    wakeWaiting();
    if (!sessionID)
        return;
    if (lastWrite_.isFinished()) {
        FrameAnalysesSidecar::remove(*sessionID);
        return;
    }
    // The ended run's write still runs: the file goes after it, or that write would bring back the
    // ended run's analyses, and the new run's writes would then find a file they did not write.
    lastWrite_ = runInPool(pool_, [before = lastWrite_, session = *sessionID]() mutable {
        before.waitForFinished();
        FrameAnalysesSidecar::remove(session);
        return true;
    });
}

void FrameAnalysisBuffer::keepSoon(const QString& sessionID)
{
    if (keeping_ || persistedCount_ - trimmedCount_ >= frames_.size())
        return;
    keeping_.emplace();
    auto keep = [](FrameAnalysisBuffer* self, std::weak_ptr<int> alive, Clock& clock, std::stop_token token,
                   QString sessionID) -> QCoro::Task<void> {
        co_await clock.sleep(keepInterval, token);
        if (alive.expired() || token.stop_requested())
            co_return;
        QCoro::Task<void> writing = self->persistUnsaved(sessionID);
        co_await std::move(writing);
        if (alive.expired() || token.stop_requested())
            co_return;
        self->keeping_.reset();
        // Analyses that came while it wrote wait for the next round.
        self->keepSoon(sessionID);
    };
    startDetached(keep(this, alive_, clock_, keeping_->get_token(), sessionID), FrameAnalysesSidecar::logTag);
}

QCoro::Task<void> FrameAnalysisBuffer::settle()
{
    const std::weak_ptr<int> alive = alive_;
    while (!alive.expired() && writing_) {
        // Woken once a write's result was counted, or when the buffer is reset or goes.
        const std::shared_ptr<Waker> landed = std::make_shared<Waker>();
        waiting_.push_back(landed);
        co_await qCoro(landed.get(), &Waker::woken);
    }
}

QCoro::Task<void> FrameAnalysisBuffer::persistUnsaved(QString sessionID)
{
    const std::weak_ptr<int> alive = alive_;
    QCoro::Task<void> waiting = settle();
    co_await std::move(waiting);
    if (alive.expired())
        co_return;
    const qsizetype saved = persistedCount_ - trimmedCount_;
    if (saved < 0 || saved >= frames_.size())
        co_return;
    const QList<FrameAnalysis> slice = frames_.mid(saved);
    const int expected = persistedCount_;
    const qint64 expectedBytes = persistedBytes_;
    // The future is a named local: a temporary lambda inside the co_await operand is destroyed twice
    // by g++ 12.
    auto work = [slice, sessionID, expected, expectedBytes, before = lastWrite_]() mutable {
        before.waitForFinished();
        return FrameAnalysesSidecar::append(slice, sessionID, expected, expectedBytes);
    };
    const QFuture<FrameAnalysesSidecar::Appended> appending = runInPool(pool_, std::move(work));
    lastWrite_ = QFuture<void>(appending);
    writing_ = true;
    const FrameAnalysesSidecar::Appended appended = co_await appending;
    if (alive.expired())
        co_return;
    writing_ = false;
    if (appended.ok && persistedCount_ == expected) {
        persistedCount_ += static_cast<int>(slice.size());
        persistedBytes_ = appended.bytes;
    }
    wakeWaiting();
}

QCoro::Task<void> FrameAnalysisBuffer::persistAndTrim(QDateTime cutoff, QString sessionID)
{
    if (frames_.isEmpty())
        co_return;
    qsizetype run = 0;
    while (run < frames_.size() && frames_[run].timestamp < cutoff)
        ++run;
    if (run == 0)
        co_return;
    const qsizetype older =
        std::count_if(frames_.cbegin(), frames_.cend(), [&](const FrameAnalysis& f) { return f.timestamp < cutoff; });
    if (older != run) {
        logLine(FrameAnalysesSidecar::logTag, QStringLiteral("逐帧分析乱序：cutoff 前 %1 帧非前缀，本轮跳过裁剪").arg(older));
        co_return;
    }
    QList<qint64> leading;
    for (qsizetype i = 0; i < run; ++i)
        leading << frames_[i].frameIndex;
    const std::weak_ptr<int> alive = alive_;
    const int trimmed = trimmedCount_;
    if (persistedCount_ - trimmedCount_ < run) {
        QCoro::Task<void> writing = persistUnsaved(sessionID);
        co_await std::move(writing);
        if (alive.expired())
            co_return;
    }
    if (trimmedCount_ != trimmed || persistedCount_ - trimmedCount_ < run || frames_.size() < run)
        co_return;
    for (qsizetype i = 0; i < run; ++i)
        if (frames_[i].frameIndex != leading[i])
            co_return;
    frames_.remove(0, run);
    trimmedCount_ += static_cast<int>(run);
}

FrameAnalysisBuffer::Joined FrameAnalysisBuffer::joined(const std::optional<QString>& sessionID) const
{
    Joined result;
    // Memory's copy of a frame wins: the file's dates are whole seconds.
    QSet<qint64> inMemory;
    for (const FrameAnalysis& frame : frames_)
        inMemory.insert(frame.frameIndex);
    if (sessionID && persistedCount_ + trimmedCount_ >= 1) {
        if (const std::optional<QList<FrameAnalysis>> persisted = FrameAnalysesSidecar::load(*sessionID)) {
            QSet<qint64> seen;
            for (const FrameAnalysis& frame : *persisted) {
                if (inMemory.contains(frame.frameIndex) || seen.contains(frame.frameIndex))
                    continue;
                seen.insert(frame.frameIndex);
                result.frames.append(frame);
            }
            result.fromFile = static_cast<int>(result.frames.size());
        } else if (trimmedCount_ >= 1) {
            logLine(FrameAnalysesSidecar::logTag, QStringLiteral("逐帧 sidecar 收尾读回失败（已裁 %1），用内存尾继续").arg(trimmedCount_));
            result.prefixLost = true;
        }
    }
    result.frames.append(frames_);
    return result;
}

} // namespace vesk
