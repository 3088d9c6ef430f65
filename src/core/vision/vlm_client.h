#pragma once

#include "core/capture/capture_frame.h"
#include "core/vision/task_group_summary.h"
#include "core/vision/task_identity_judge.h"
#include "core/vision/vision_prompts.h"
#include "core/vision/vlm_analysis.h"
#include "core/vision/vlm_records.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vesk {

// A stored screenshot could not be read; what() says which file and why.
class ScreenshotReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The chat-completions client of the analysis side. It keeps a key slot (a user's provider key or
// ModelTransport::gatewayMarker) and a model identifier, and sends through ModelTransport under the
// operation label "vision" with the dispatch revision it was built in, so that its calls are
// refused once the signed-in gateway account changes. Only the usage counters change after
// construction (behind their own lock). Coroutines run on the main thread (the network session's
// thread); the caller keeps the client alive until they finish. Errors: what ModelTransport throws
// (APIFailure, CancellationError, URLError) passes through unchanged; the client's own are VLMError.
class VLMClient {
public:
    // The records of its exchanges (see vlm_records.h).
    using GoalProgressUpdate = vesk::GoalProgressUpdate;
    using ActionSuggestion = vesk::ActionSuggestion;
    using SessionSynthesis = vesk::SessionSynthesis;
    using StorylineTaskInput = vesk::StorylineTaskInput;
    using StorylineDraft = vesk::StorylineDraft;
    using ParsedGoal = vesk::ParsedGoal;
    using TaskGroupSemanticDecisionWrapper = vesk::TaskGroupSemanticDecisionWrapper;

    static constexpr std::chrono::seconds wholeRequestTimeout{30};
    static constexpr std::chrono::seconds streamedRequestTimeout{90};
    static constexpr qsizetype taskGroupBatchSize = 24;

    // The provider's chat-completions endpoint of this build (BuildInfo::providerChatCompletionsURL).
    static QUrl defaultBaseURL();

    // Never fails. Streams only when asked to and the key slot is not the gateway marker (the
    // gateway is always sent whole requests). Takes the gateway session's current request scope.
    VLMClient(QString apiKey, QString model, bool useStreaming);
    // The same with another provider endpoint.
    VLMClient(QString apiKey, QString model, bool useStreaming, QUrl baseURL);
    VLMClient(const VLMClient&) = delete;
    VLMClient& operator=(const VLMClient&) = delete;

    const QString& apiKey() const { return apiKey_; }
    const QString& modelIdentifier() const { return model_; }
    bool useStreaming() const { return useStreaming_; }
    // The dispatch revision at construction; the scope of every request of this client.
    qint64 gatewayScope() const { return gatewayScope_; }
    const QUrl& baseURL() const { return baseURL_; }

    // A copy of the counters.
    APIUsage usage() const;
    void resetUsage();

    // --- Exchanges (each one or more requests; see the member's own comment) ---

    // Names and merge hints for rule-based groups, 24 groups per request, batches one after the
    // other; the first failure ends the call and drops earlier batches. No request for no groups.
    QCoro::Task<QList<TaskGroupSemanticDecision>> refineTaskGroups(QList<TaskGroupSummary> groups,
                                                                   std::optional<QString> knowledgeContext);
    // One request for one slice of groups.
    QCoro::Task<QList<TaskGroupSemanticDecision>> refineTaskGroupBatch(QList<TaskGroupSummary> groups,
                                                                       std::optional<QString> knowledgeContext);
    // Storylines over time-ordered task segments; no request for no tasks.
    QCoro::Task<QList<StorylineDraft>> summarizeStorylines(QList<StorylineTaskInput> tasks);
    // Narrative, core goal, suggestions and sub-goal progress of a stretch of work; always whole.
    QCoro::Task<SessionSynthesis> synthesizeSession(QString taskSummariesText, std::optional<QString> userIdentityHint,
                                                    std::optional<QString> focusGoal, QStringList rejectedExamples,
                                                    QStringList acceptedExamples,
                                                    std::optional<QString> knowledgeContext);
    // Goals split from typed text; `referenceDate` is what the prompt calls today.
    QCoro::Task<QList<ParsedGoal>> parseGoals(QString text, QString referenceDate);
    // One verdict per pair, in order; one request even for no pairs.
    QCoro::Task<QList<TaskIdentityVerdict>> judgeTaskIdentity(QList<TaskIdentityJudge::JudgePair> pairs);

    // --- Frame analysis ---

    // One frame's analysis. Streams when the client does, falling back to a whole request when the
    // stream fails for any reason; a whole request refused as too large is repeated once with the
    // OS-context block cut to 8000 bytes. Fails with the error of the last attempt. The previous
    // names and intents do not enter the request. An empty screenshot sends no image: the model
    // reads the frame's text alone (so does a stored frame without a screenshot file name).
    QCoro::Task<VLMAnalysis> analyzeFrame(QString screenshotBase64, AccessibilitySnapshot accessibility,
                                          QList<InputEvent> recentEvents, QList<FrameHistoryEntry> recentHistory,
                                          QStringList previousTaskNames, QStringList previousIntents,
                                          std::optional<QString> sceneHint, std::optional<QString> userIdentityHint);
    // The whole request with its single payload retry.
    QCoro::Task<VLMAnalysis> analyzeFrameSyncWithPayloadRetry(QString screenshotBase64, AccessibilitySnapshot accessibility,
                                                              QList<InputEvent> recentEvents,
                                                              QList<FrameHistoryEntry> recentHistory,
                                                              QStringList previousTaskNames, QStringList previousIntents,
                                                              std::optional<QString> sceneHint,
                                                              std::optional<QString> userIdentityHint);
    // Streams the analysis of a stored frame whatever the client's streaming choice. Never fails:
    // `onComplete` is called exactly once, with nothing when no analysis was obtained; `onChunk`
    // gets each piece of answer text while the stream runs.
    QCoro::Task<void> analyzeFrameStreaming(CaptureFrame frame, std::optional<QString> previousTaskName,
                                            QStringList previousTaskNames, QStringList previousIntents,
                                            std::optional<QString> userIdentityHint,
                                            std::function<void(const QString&)> onChunk,
                                            std::function<void(std::optional<VLMAnalysis>)> onComplete);

    // The OS-context block with the full 30000-byte budget.
    static QString knownContextText(const AccessibilitySnapshot& accessibility, const QList<InputEvent>& recentEvents);
    static QString buildKnownContextText(const AccessibilitySnapshot& accessibility,
                                         const QList<InputEvent>& recentEvents, qsizetype byteBudget);
    // The last `limit` clicks, scrolls and key presses in one line; "无近期操作" when none.
    static QString describeRecentInputEvents(const QList<InputEvent>& events, qsizetype limit);
    static QString buildHistoryContextText(const QList<FrameHistoryEntry>& recentHistory);
    // The file's bytes as base64, read off the caller's thread; ScreenshotReadError when it cannot
    // be read.
    static QCoro::Task<QString> loadScreenshotBase64(QString path);

    // True for an APIFailure of kind payloadTooLarge and a VLMError apiError with status 413.
    static bool isPayloadTooLarge(std::exception_ptr error);
    static QList<QList<TaskGroupSummary>> taskGroupBatches(const QList<TaskGroupSummary>& groups, qsizetype batchSize);

    // --- Sending ---

    // Sends the body whole and returns the reply body; VLMError apiError unless the status is 200.
    QCoro::Task<QByteArray> sendRequest(QJsonObject body);
    // Sends with the reply streamed as server-sent events and returns the whole answer text.
    // `onChunk` gets each non-empty piece as it arrives; VLMError parseError "流式响应为空" when
    // the answer has no text.
    QCoro::Task<QString> sendStreamingRequest(QJsonObject body, std::function<void(const QString&)> onChunk);

private:
    struct FrameRequest {
        QString screenshotBase64;
        AccessibilitySnapshot accessibility;
        QList<InputEvent> recentEvents;
        QList<FrameHistoryEntry> recentHistory;
        std::optional<QString> sceneHint;
        std::optional<QString> userIdentityHint;
    };

    QJsonObject frameRequestBody(const FrameRequest& request, bool streaming, qsizetype contextByteBudget) const;
    QCoro::Task<VLMAnalysis> analyzeFrameWhole(FrameRequest request);
    // The history of a streamed stored frame: the last three names paired with the last three
    // intents, then the previous task name, at most three entries.
    static QList<FrameHistoryEntry> streamingHistory(const QString& appName, const std::optional<QString>& previousTaskName,
                                                     const QStringList& previousTaskNames,
                                                     const QStringList& previousIntents);

    void countUsage(qint64 prompt, qint64 completion, qint64 image);
    QJsonObject textBody(const QString& systemText, const QString& userText, int maxTokens, QJsonValue temperature) const;

    const QString apiKey_;
    const QString model_;
    const qint64 gatewayScope_;
    const bool useStreaming_;
    const QUrl baseURL_;

    mutable std::mutex usageMutex_;
    APIUsage usage_;
};

} // namespace vesk
