#include "core/segmentation/session_analysis.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/log.h"
#include "core/segmentation/pending_action_filter.h"

#include <QJsonArray>

#include <cmath>
#include <mutex>

namespace vesk {

namespace strict = json::strict;

namespace {

// The fields that need no frame, task or storyline: what the summary of an analysis is made of.
void decodeHistory(SessionAnalysis& a, const jsontree::Value& object, DateEncoding dateEncoding)
{
    using namespace jsontree;
    a.sessionId = requiredString(object, "sessionId");
    requiredObject(object, "appUsage").forEachMember([&](const QString& app, const Value& frames) {
        if (frames.isNull())
            throw DecodeError("missing key \"" + app.toStdString() + "\"");
        const auto count = frames.isNumber() ? frames.integer() : std::nullopt;
        if (!count)
            throw DecodeError("wrong type for key \"" + app.toStdString() + "\"");
        a.appUsage.insert(app, *count);
    });
    a.analyzedAt = requiredDate(object, "analyzedAt", dateEncoding);
    if (const auto cards = optionalArray(object, "pendingActions"))
        a.pendingActions = PendingAction::listFromJson(*cards, dateEncoding);
    if (const auto decisions = optionalArray(object, "decisions"))
        a.decisions = SuggestionDecision::listFromJson(*decisions, dateEncoding);
    a.sessionNarrative = optionalString(object, "sessionNarrative");
    a.sessionCoreGoal = optionalString(object, "sessionCoreGoal");
    a.projectID = optionalString(object, "projectID");
}

} // namespace

SessionAnalysis SessionAnalysis::historyFromJson(const jsontree::Value& object, DateEncoding dateEncoding)
{
    SessionAnalysis a;
    decodeHistory(a, object, dateEncoding);
    return a;
}

SessionAnalysis SessionAnalysis::fromJson(const QJsonObject& object, DateEncoding dateEncoding)
{
    return jsontree::decodeQtObject(object, [dateEncoding](const jsontree::Value& tree) { return fromJson(tree, dateEncoding); });
}

SessionAnalysis SessionAnalysis::decode(const QByteArray& bytes, DateEncoding dateEncoding)
{
    const jsontree::Tree tree(bytes);
    if (!tree.root().isObject())
        throw DecodeError("not a JSON object");
    return fromJson(tree.root(), dateEncoding);
}

SessionAnalysis SessionAnalysis::fromJson(const jsontree::Value& object, DateEncoding dateEncoding)
{
    return decodeAll(object, dateEncoding, nullptr, false);
}

SessionAnalysis SessionAnalysis::fromJsonDeferringFrames(const jsontree::Value& object, DateEncoding dateEncoding,
                                                         DeferredFrameAnalyses* frames, bool outlineNow)
{
    return decodeAll(object, dateEncoding, frames, outlineNow);
}

SessionAnalysis SessionAnalysis::fromJsonWithoutFrames(const jsontree::Value& object, DateEncoding dateEncoding)
{
    return decodeAll(object, dateEncoding, nullptr, false, true);
}

SessionAnalysis SessionAnalysis::decodeAll(const jsontree::Value& object, DateEncoding dateEncoding, DeferredFrameAnalyses* deferred,
                                           bool outlineNow, bool framesAside)
{
    using namespace jsontree;
    SessionAnalysis a;
    decodeHistory(a, object, dateEncoding);
    a.tasks = listOf<TaskSegment>(requiredArray(object, "tasks"), "tasks", [](const Value& v) { return TaskSegment::fromJson(v); });
    const Value frames = requiredArray(object, "frameAnalyses");
    if (framesAside) {
        // Held by the caller.
    } else if (deferred) {
        const QByteArrayView text = frames.text();
        std::optional<QList<FrameAnalysis>> outline;
        if (outlineNow) {
            outline.emplace();
            outline->reserve(frames.size());
            try {
                frames.forEachElement([&](const Value& v) { outline->append(FrameAnalysis::outlineFromJson(v, dateEncoding)); });
            } catch (const DecodeError&) {
                // As the frames themselves will be when read (with the reason logged then): a
                // damaged frame costs the frames alone, never the rest of the analysis.
                outline->clear();
            }
        }
        *deferred = DeferredFrameAnalyses::fromText(QByteArray(text.data(), text.size()), frames.size(), dateEncoding,
                                                    std::move(outline));
    } else {
        a.frameAnalyses = listOf<FrameAnalysis>(frames, "frameAnalyses",
                                                [dateEncoding](const Value& v) { return FrameAnalysis::fromJson(v, dateEncoding); });
    }
    a.totalFrames = requiredInt(object, "totalFrames");
    a.idleFrameCount = optionalInt(object, "idleFrameCount");
    if (const auto diagnostics = optionalObject(object, "segmentationDiagnostics"))
        a.segmentationDiagnostics = TaskSegmentationDiagnostics::fromJson(*diagnostics);
    if (const auto storylines = optionalArray(object, "storylines"))
        a.storylines = listOf<Storyline>(*storylines, "storylines",
                                         [dateEncoding](const Value& v) { return Storyline::fromJson(v, dateEncoding); });
    a.aiCompleted = optionalBool(object, "aiCompleted");
    a.aiFailureMessage = optionalString(object, "aiFailureMessage");
    if (const auto unanswered = optionalArray(object, "unansweredFrames")) {
        QList<qint64> frames;
        frames.reserve(unanswered->size());
        unanswered->forEachElement([&](const Value& v) {
            const std::optional<qint64> n = v.isNumber() ? v.integer() : std::nullopt;
            if (!n || *n < 0 || *n > 9007199254740992LL)
                throw DecodeError("not a frame index in \"unansweredFrames\"");
            frames.append(*n);
        });
        a.unansweredFrames = std::move(frames);
    }
    return a;
}

QJsonObject SessionAnalysis::toJson(DateEncoding dateEncoding) const
{
    QJsonObject usage;
    for (auto it = appUsage.constBegin(); it != appUsage.constEnd(); ++it)
        usage.insert(it.key(), *it);
    QJsonObject object{
        {QStringLiteral("sessionId"), sessionId},
        {QStringLiteral("tasks"), strict::arrayOf(tasks, [](const TaskSegment& t) { return t.toJson(); })},
        {QStringLiteral("frameAnalyses"),
         strict::arrayOf(frameAnalyses, [dateEncoding](const FrameAnalysis& f) { return f.toJson(dateEncoding); })},
        {QStringLiteral("appUsage"), usage},
        {QStringLiteral("analyzedAt"), dates::toJson(analyzedAt, dateEncoding)},
        {QStringLiteral("totalFrames"), totalFrames}};
    if (idleFrameCount)
        object.insert(QStringLiteral("idleFrameCount"), *idleFrameCount);
    if (segmentationDiagnostics)
        object.insert(QStringLiteral("segmentationDiagnostics"), segmentationDiagnostics->toJson());
    if (pendingActions)
        object.insert(QStringLiteral("pendingActions"), PendingAction::listToJson(*pendingActions, dateEncoding));
    if (decisions)
        object.insert(QStringLiteral("decisions"), strict::arrayOf(*decisions, [dateEncoding](const SuggestionDecision& d) {
            return d.toJson(dateEncoding);
        }));
    json::insertIfPresent(object, QStringLiteral("sessionNarrative"), sessionNarrative);
    json::insertIfPresent(object, QStringLiteral("sessionCoreGoal"), sessionCoreGoal);
    if (storylines)
        object.insert(QStringLiteral("storylines"),
                      strict::arrayOf(*storylines, [dateEncoding](const Storyline& l) { return l.toJson(dateEncoding); }));
    json::insertIfPresent(object, QStringLiteral("projectID"), projectID);
    json::insertIfPresent(object, QStringLiteral("aiCompleted"), aiCompleted);
    json::insertIfPresent(object, QStringLiteral("aiFailureMessage"), aiFailureMessage);
    if (unansweredFrames)
        object.insert(QStringLiteral("unansweredFrames"),
                      strict::arrayOf(*unansweredFrames, [](qint64 index) { return QJsonValue(index); }));
    return object;
}

namespace {

// A decoded frame reduced to what FrameAnalysis::outlineFromJson reads.
FrameAnalysis outlineOf(const FrameAnalysis& whole)
{
    FrameAnalysis frame;
    frame.frameIndex = whole.frameIndex;
    frame.appName = whole.appName;
    frame.timestamp = whole.timestamp;
    frame.frameState = whole.frameState;
    frame.analysis.stateType = whole.analysis.stateType;
    return frame;
}

} // namespace

// The frames and their outline are decoded each under its own once-guard, on whichever thread asks
// first, both from the one text. The frames' decode lets the text go when it succeeds; the outline
// asked for after that is made from the decoded frames. `textLock` orders the two: whichever reads
// the text takes a copy of it (sharing its bytes) under the lock, so letting it go never pulls it
// from under the other decode.
struct DeferredFrameAnalyses::State {
    std::mutex textLock;
    QByteArray text;           // under textLock; let go once the frames are decoded
    bool textReleased = false; // under textLock; the frames are decoded then
    qsizetype count = 0;
    DateEncoding dateEncoding = DateEncoding::iso8601;
    std::once_flag decoded;
    QList<FrameAnalysis> frames;
    std::optional<QString> error;
    bool fromText = false; // set before the state is shared, never changed
    std::once_flag outlined;
    QList<FrameAnalysis> outline; // with fromText
    std::function<QList<FrameAnalysis>()> outlineSource; // set before the state is shared

    QByteArray textCopy()
    {
        const std::lock_guard lock(textLock);
        return text;
    }
};

DeferredFrameAnalyses::DeferredFrameAnalyses(QList<FrameAnalysis> frames)
    : state_(std::make_shared<State>())
{
    state_->count = frames.size();
    state_->frames = std::move(frames);
    std::call_once(state_->decoded, [] {});
}

DeferredFrameAnalyses DeferredFrameAnalyses::fromText(QByteArray arrayText, qsizetype count, DateEncoding dateEncoding,
                                                      std::optional<QList<FrameAnalysis>> outline,
                                                      std::function<QList<FrameAnalysis>()> outlineSource)
{
    DeferredFrameAnalyses frames;
    frames.state_ = std::make_shared<State>();
    frames.state_->fromText = true;
    frames.state_->outlineSource = std::move(outlineSource);
    if (outline) {
        frames.state_->outline = std::move(*outline);
        std::call_once(frames.state_->outlined, [] {});
    }
    frames.state_->text = std::move(arrayText);
    frames.state_->count = count;
    frames.state_->dateEncoding = dateEncoding;
    return frames;
}

bool DeferredFrameAnalyses::isDecoded() const
{
    if (!state_ || !state_->fromText)
        return true;
    const std::lock_guard lock(state_->textLock);
    return state_->textReleased;
}

qsizetype DeferredFrameAnalyses::size() const
{
    return state_ ? state_->count : 0;
}

const QList<FrameAnalysis>& DeferredFrameAnalyses::list() const
{
    static const QList<FrameAnalysis> none;
    if (!state_)
        return none;
    State& state = *state_;
    std::call_once(state.decoded, [&state] {
        const QByteArray text = state.textCopy(); // the tree reads it in place
        try {
            const jsontree::Tree tree(text);
            if (!tree.root().isArray())
                throw DecodeError("wrong type for key \"frameAnalyses\"");
            state.frames = jsontree::listOf<FrameAnalysis>(tree.root(), "frameAnalyses", [&state](const jsontree::Value& v) {
                return FrameAnalysis::fromJson(v, state.dateEncoding);
            });
        } catch (const DecodeError& error) {
            state.frames.clear();
            state.error = QString::fromUtf8(error.what());
            logLine(QStringLiteral("SessionAnalysis][WARN"), QStringLiteral("the frames of an analysis cannot be decoded: ") + *state.error);
            // The text stays for the outline, which a damage outside its fields leaves readable.
            return;
        }
        const std::lock_guard lock(state.textLock);
        state.text = QByteArray();
        state.textReleased = true;
    });
    return state.frames;
}

const QList<FrameAnalysis>& DeferredFrameAnalyses::outline() const
{
    if (!state_ || !state_->fromText)
        return list();
    State& state = *state_;
    std::call_once(state.outlined, [&state] {
        if (state.outlineSource) {
            try {
                state.outline = state.outlineSource();
                if (state.outline.size() == state.count)
                    return;
            } catch (const DecodeError&) {
                // Read from the frames below.
            }
            state.outline.clear();
        }
        QByteArray text;
        {
            const std::lock_guard lock(state.textLock);
            if (state.textReleased) {
                // Decoded already (the release came after the frames were kept, under the lock).
                state.outline.reserve(state.frames.size());
                for (const FrameAnalysis& frame : std::as_const(state.frames))
                    state.outline.append(outlineOf(frame));
                return;
            }
            text = state.text;
        }
        try {
            const jsontree::Tree tree(text);
            if (!tree.root().isArray())
                throw DecodeError("wrong type for key \"frameAnalyses\"");
            state.outline.reserve(tree.root().size());
            tree.root().forEachElement([&state](const jsontree::Value& v) {
                state.outline.append(FrameAnalysis::outlineFromJson(v, state.dateEncoding));
            });
        } catch (const DecodeError&) {
            // As the frames themselves are when read (with the reason logged then): a damaged frame
            // costs the frames alone, never the rest of the analysis.
            state.outline.clear();
        }
    });
    return state.outline;
}

std::optional<QString> DeferredFrameAnalyses::decodeError() const
{
    list();
    return state_ ? state_->error : std::nullopt;
}

bool DeferredFrameAnalyses::operator==(const DeferredFrameAnalyses& other) const
{
    return state_ == other.state_ || list() == other.list();
}

SessionAnalysisSnapshot SessionAnalysisSnapshot::from(const SessionAnalysis& analysis, const SuggestionTextRules& rules)
{
    return from(analysis, analysis.frameAnalyses, rules);
}

SessionAnalysisSnapshot SessionAnalysisSnapshot::from(const SessionAnalysis& analysis, DeferredFrameAnalyses frames,
                                                      const SuggestionTextRules& rules)
{
    SessionAnalysisSnapshot snapshot;
    snapshot.sessionId = analysis.sessionId;
    snapshot.tasks = analysis.tasks;
    snapshot.pendingActions =
        PendingActionFilter::applyLogging(analysis.pendingActions.value_or(QList<PendingAction>{}), QStringLiteral("load"), rules);
    snapshot.frameAnalyses = std::move(frames);
    snapshot.appUsage = analysis.appUsage;
    snapshot.narrative = analysis.sessionNarrative;
    snapshot.coreGoal = analysis.sessionCoreGoal;
    snapshot.aiCompleted = analysis.aiCompleted;
    snapshot.aiFailureMessage = analysis.aiFailureMessage;
    snapshot.storylines = analysis.storylines.value_or(QList<Storyline>{});
    return snapshot;
}

} // namespace vesk
