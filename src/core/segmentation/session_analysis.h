#pragma once

#include "core/base/date_coding.h"
#include "core/segmentation/frame_analysis.h"
#include "core/segmentation/pending_action.h"
#include "core/segmentation/storyline.h"
#include "core/segmentation/suggestion_decision.h"
#include "core/segmentation/suggestion_text_rules.h"
#include "core/segmentation/task_segment.h"
#include "core/segmentation/task_segmentation_diagnostics.h"

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class DeferredFrameAnalyses;

// Everything concluded about one recording session; stored as "session_<id>.json" in the analysis
// folder and rewritten whenever its cards or decisions change. An absent optional list stays
// distinct from an empty one.
struct SessionAnalysis {
    QString sessionId;
    QList<TaskSegment> tasks;
    QList<FrameAnalysis> frameAnalyses; // readers that need time order sort it themselves
    QMap<QString, qint64> appUsage;     // frames per application name
    QDateTime analyzedAt;
    qint64 totalFrames = 0;
    std::optional<qint64> idleFrameCount;
    std::optional<TaskSegmentationDiagnostics> segmentationDiagnostics;
    std::optional<QList<PendingAction>> pendingActions;
    std::optional<QList<SuggestionDecision>> decisions;
    std::optional<QString> sessionNarrative;
    std::optional<QString> sessionCoreGoal;
    std::optional<QList<Storyline>> storylines;
    std::optional<QString> projectID;
    std::optional<bool> aiCompleted;
    std::optional<QString> aiFailureMessage; // shown when the model analysis did not complete
    // Frames that needed the model and got no answer from it (a failed request, or sending halted),
    // in frame order; absent when the model answered every frame it was needed for. A later run of
    // the recording asks the model about these alone and keeps the answers of the others.
    std::optional<QList<qint64>> unansweredFrames;

    bool operator==(const SessionAnalysis&) const = default;

    // `sessionId`, `tasks`, `frameAnalyses`, `appUsage`, `analyzedAt` and `totalFrames` are
    // required; the rest may be missing or null. Tasks, frames, decisions and storylines are read
    // strictly (one bad element fails the record, DecodeError); cards are read one by one and an
    // unreadable card is skipped with a log line, so it never costs the rest of the analysis.
    static SessionAnalysis fromJson(const QJsonObject& object, DateEncoding dateEncoding = DateEncoding::iso8601);
    static SessionAnalysis fromJson(const jsontree::Value& object, DateEncoding dateEncoding);
    // A stored analysis file's bytes, read over a tree of them (a recording's frames make the file
    // large); DecodeError when they are no analysis.
    static SessionAnalysis decode(const QByteArray& bytes, DateEncoding dateEncoding = DateEncoding::iso8601);
    // Only what the task history reads (id, usage, analysis time, cards, decisions, narrative, goal,
    // project), with the same rules; tasks, frames and storylines are left empty and unread.
    static SessionAnalysis historyFromJson(const jsontree::Value& object, DateEncoding dateEncoding);
    // Everything with the same rules but the frames, which are left empty and come back undecoded
    // (their text is checked to be JSON, each frame is read when they are). Their outline is read
    // now, from the same tree, unless `outlineNow` is false: then it too is read from their text
    // when first asked (a reader that needs neither saves its cost).
    static SessionAnalysis fromJsonDeferringFrames(const jsontree::Value& object, DateEncoding dateEncoding,
                                                   DeferredFrameAnalyses* frames, bool outlineNow = true);
    // Everything with the same rules but the frames, of an analysis text whose frames' array was
    // cut out beforehand (an empty array stands in its place): the caller holds the frames.
    static SessionAnalysis fromJsonWithoutFrames(const jsontree::Value& object, DateEncoding dateEncoding);
    // Keys in field order; absent optionals are left out.
    QJsonObject toJson(DateEncoding dateEncoding = DateEncoding::iso8601) const;

private:
    static SessionAnalysis decodeAll(const jsontree::Value& object, DateEncoding dateEncoding, DeferredFrameAnalyses* deferred,
                                     bool outlineNow, bool framesAside = false);
};

// The frames of a stored analysis as the session screens read them: a list already built, or the
// stored "frameAnalyses" array's text, decoded the first time anything reads the frames (once, on
// whichever thread asks first; another thread asking meanwhile waits for that decode). A recording's
// 700 frames are most of its analysis, and opening one for its tasks and cards needs none of them.
// Copies share the one decoded list.
class DeferredFrameAnalyses {
public:
    DeferredFrameAnalyses() = default;
    DeferredFrameAnalyses(QList<FrameAnalysis> frames); // NOLINT: a built list stands for itself
    // `arrayText`: the JSON text of an array of `count` frames, as the analysis file holds it;
    // `outline`: those frames with only what `outline()` promises; without it the outline is read
    // when first asked, from `outlineSource` when given (one that throws DecodeError counts as
    // none), else from the text.
    static DeferredFrameAnalyses fromText(QByteArray arrayText, qsizetype count, DateEncoding dateEncoding,
                                          std::optional<QList<FrameAnalysis>> outline = std::nullopt,
                                          std::function<QList<FrameAnalysis>()> outlineSource = {});

    // The frames stored; known without decoding them.
    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    // The frames, decoded on the first call. A frame that does not decode (a damaged file) leaves
    // the list empty, with a log line; `decodeError` then says why.
    const QList<FrameAnalysis>& list() const;
    operator const QList<FrameAnalysis>&() const { return list(); } // NOLINT: read where a list is
    QList<FrameAnalysis>::const_iterator begin() const { return list().begin(); }
    QList<FrameAnalysis>::const_iterator end() const { return list().end(); }
    // Decodes now; the reason when the frames do not decode.
    std::optional<QString> decodeError() const;
    // Each frame's index, time, application and states (its own and the model's), and nothing else,
    // without decoding the frames (made from them when they are decoded already): what the timeline
    // and the work metrics read. Read once, on whichever thread asks first, like the frames. The
    // whole frames when they were built as a list.
    const QList<FrameAnalysis>& outline() const;
    // Whether the frames are decoded already (a list built as one always is), without decoding them.
    bool isDecoded() const;
    // Whether both are the one list (copies of each other), without decoding either.
    bool shares(const DeferredFrameAnalyses& other) const { return state_ == other.state_; }

    bool operator==(const DeferredFrameAnalyses& other) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The reduced view of a stored analysis that the session screens read; never stored.
struct SessionAnalysisSnapshot {
    QString sessionId;
    QList<TaskSegment> tasks;
    QList<PendingAction> pendingActions; // passed through the suggestion filter
    DeferredFrameAnalyses frameAnalyses;
    QMap<QString, qint64> appUsage;
    std::optional<QString> narrative;
    std::optional<QString> coreGoal;
    std::optional<bool> aiCompleted;
    std::optional<QString> aiFailureMessage;
    QList<Storyline> storylines;

    bool operator==(const SessionAnalysisSnapshot&) const = default;

    // Absent lists become empty; the cards go through the filter under the stage "load". The
    // analysis itself is left unchanged. `frames`, when given, are the analysis's frames (which it
    // was read without).
    static SessionAnalysisSnapshot from(const SessionAnalysis& analysis, const SuggestionTextRules& rules);
    static SessionAnalysisSnapshot from(const SessionAnalysis& analysis, DeferredFrameAnalyses frames,
                                        const SuggestionTextRules& rules);
};

// One application's share of a session's frames, with its chart colour. Built by the session
// store, never stored.
struct AppUsageItem {
    QString id; // fresh per build
    QString appName;
    qint64 frameCount = 0;
    double percentage = 0; // 0 to 100, full precision
    QColor color;

    bool operator==(const AppUsageItem&) const = default;
};

// One band of a session's charts: a stretch of task work with its application's colour. Built by
// the session store, never stored.
struct TimelineEntry {
    QString id;
    QString appName;
    QString taskName;
    qint64 startFrame = 0;
    qint64 endFrame = 0;
    QDateTime startTime;
    QDateTime endTime;
    QColor color;

    bool operator==(const TimelineEntry&) const = default;
};

} // namespace vesk
