#include "core/analysis/frame_analysis_buffer.h"

#include "core/analysis/frame_analyses_sidecar.h"
#include "core/base/background.h"
#include "core/base/log.h"

#include <QSet>

namespace vesk {

void FrameAnalysisBuffer::reset(const std::optional<QString>& sessionID)
{
    frames_.clear();
    trimmedCount_ = 0;
    if (sessionID)
        FrameAnalysesSidecar::remove(*sessionID);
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
    const QList<FrameAnalysis> slice = frames_.first(run);
    const int expected = trimmedCount_;
    // The future is a named local: a temporary lambda inside the co_await operand is destroyed twice
    // by g++ 12.
    auto work = [slice, sessionID, expected] { return FrameAnalysesSidecar::append(slice, sessionID, expected); };
    QFuture<bool> appending = runInPool(pool_, std::move(work));
    const std::weak_ptr<int> alive = alive_;
    const bool appended = co_await appending;
    if (alive.expired())
        co_return;
    if (!appended || trimmedCount_ != expected || frames_.size() < slice.size())
        co_return;
    for (qsizetype i = 0; i < slice.size(); ++i)
        if (frames_[i].frameIndex != slice[i].frameIndex)
            co_return;
    frames_.remove(0, slice.size());
    trimmedCount_ += static_cast<int>(slice.size());
}

FrameAnalysisBuffer::Joined FrameAnalysisBuffer::joined(const std::optional<QString>& sessionID) const
{
    Joined result;
    if (sessionID && trimmedCount_ >= 1) {
        if (const std::optional<QList<FrameAnalysis>> prefix = FrameAnalysesSidecar::load(*sessionID)) {
            result.frames = *prefix;
            result.fromFile = static_cast<int>(prefix->size());
        } else {
            logLine(FrameAnalysesSidecar::logTag, QStringLiteral("逐帧 sidecar 收尾读回失败（已裁 %1），用内存尾继续").arg(trimmedCount_));
            result.prefixLost = true;
        }
    }
    // A move whose read-back check failed may have left analyses in the file that memory still
    // holds; each frame is kept once.
    QSet<qint64> seen;
    for (const FrameAnalysis& frame : std::as_const(result.frames))
        seen.insert(frame.frameIndex);
    for (const FrameAnalysis& frame : frames_)
        if (!seen.contains(frame.frameIndex))
            result.frames.append(frame);
    return result;
}

} // namespace vesk
