#pragma once

#include "core/base/date_coding.h"
#include "core/tools/work_item_reference.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vesk {

// A task drafted in a conversation before it becomes a plan item or is handed to an external
// agent tool.
struct ConversationDraftTask {
    enum class Executor { me, agent };

    QUuid id;
    QString title;
    QString detail; // may be empty
    Executor executor = Executor::me;
    std::optional<QString> agentName;
    std::optional<QDateTime> scheduledAt;
    std::optional<qint64> estimatedMinutes;
    std::optional<bool> durationIsUserSpecified;
    std::optional<WorkItemReference> sourceReference;
    std::optional<QString> deliverable;
    std::optional<QStringList> acceptanceCriteria;
    std::optional<QStringList> confirmationNotes;

    static QString toRaw(Executor executor); // "me", "agent"
    static std::optional<Executor> executorFromRaw(const QString& raw);

    // "我" for me; the agent name as stored (even empty) or "Agent" for an agent.
    QString executorLabel() const;

    // All twelve fields; texts under canonical equivalence; an absent list differs from an empty one.
    bool operator==(const ConversationDraftTask& other) const;

    // The package builder's input for a run of this draft: the execution model's
    // AgentExecutionPackageInput, which lives above this layer, so its type comes in as `Input`
    // (its fields taskID, runID, title, detail, deliverable, sourceContext, knowledgeContext,
    // priorContext, pendingSteps, estimatedMinutes, acceptanceCriteria, confirmationNotes). The
    // execution model's `executionPackage(runID:)` hands it to its builder with the current time.
    // The task is the referenced work item when there is one (its id used as it stands), else this
    // draft; the estimate travels only when the user stated it; the executor, agent name, schedule
    // and the reference's kind play no part.
    template <class Input>
    Input executionPackageInput(const QString& runID) const
    {
        Input input{};
        input.taskID = taskIdentifier();
        input.runID = runID;
        input.title = title;
        input.detail = detail;
        input.deliverable = deliverable;
        input.sourceContext = std::nullopt;
        input.knowledgeContext = std::nullopt;
        input.priorContext = std::nullopt;
        input.pendingSteps = {};
        if (durationIsUserSpecified.value_or(false))
            input.estimatedMinutes = estimatedMinutes;
        else
            input.estimatedMinutes = std::nullopt;
        input.acceptanceCriteria = acceptanceCriteria.value_or(QStringList());
        input.confirmationNotes = confirmationNotes.value_or(QStringList());
        return input;
    }
    // The referenced work item's id, or this draft's id in canonical upper-case form.
    QString taskIdentifier() const;

    // "id", "title", "detail" and "executor" required. The program writes dates as seconds since
    // 2001 (the agent database and tool arguments).
    QJsonObject toJson(DateEncoding encoding = DateEncoding::referenceSeconds) const;
    static ConversationDraftTask fromJson(const QJsonObject& object,
                                          DateEncoding encoding = DateEncoding::referenceSeconds);
};

// Agrees with the draft's equality (texts after canonical normalisation).
size_t qHash(const ConversationDraftTask& draft, size_t seed = 0);

// What the user confirmed on the dispatch review: the high-risk actions ticked and the run
// identifier of each draft's preview.
struct ConversationDispatchConfirmation {
    QSet<QString> acknowledgements;
    QMap<QUuid, QString> previewRunIDs; // draft id -> run id

    bool operator==(const ConversationDispatchConfirmation&) const = default;

    // {"acknowledgements": [text], "previewRunIDs": {draft id text: run id}}; both required.
    QJsonObject toJson() const;
    static ConversationDispatchConfirmation fromJson(const QJsonObject& object);
};

} // namespace vesk
