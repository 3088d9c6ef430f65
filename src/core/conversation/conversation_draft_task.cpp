#include "core/conversation/conversation_draft_task.h"

#include "core/base/json_strict.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/conversation/record_hashing.h"

namespace vesk {

using namespace json::strict;

namespace {

bool sameOptionalText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || text::canonicallyEqual(*a, *b);
}

bool sameOptionalList(const std::optional<QStringList>& a, const std::optional<QStringList>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    if (a->size() != b->size())
        return false;
    for (qsizetype i = 0; i < a->size(); ++i) {
        if (!text::canonicallyEqual(a->at(i), b->at(i)))
            return false;
    }
    return true;
}

} // namespace

QString ConversationDraftTask::toRaw(Executor executor)
{
    return executor == Executor::me ? QStringLiteral("me") : QStringLiteral("agent");
}

std::optional<ConversationDraftTask::Executor> ConversationDraftTask::executorFromRaw(const QString& raw)
{
    if (raw == QLatin1String("me"))
        return Executor::me;
    if (raw == QLatin1String("agent"))
        return Executor::agent;
    return std::nullopt;
}

QString ConversationDraftTask::executorLabel() const
{
    if (executor == Executor::me)
        return QStringLiteral("我");
    return agentName.value_or(QStringLiteral("Agent"));
}

QString ConversationDraftTask::taskIdentifier() const
{
    return sourceReference ? sourceReference->id : uuidString(id);
}

bool ConversationDraftTask::operator==(const ConversationDraftTask& other) const
{
    return id == other.id && text::canonicallyEqual(title, other.title)
        && text::canonicallyEqual(detail, other.detail) && executor == other.executor
        && sameOptionalText(agentName, other.agentName) && scheduledAt == other.scheduledAt
        && estimatedMinutes == other.estimatedMinutes && durationIsUserSpecified == other.durationIsUserSpecified
        && sourceReference == other.sourceReference && sameOptionalText(deliverable, other.deliverable)
        && sameOptionalList(acceptanceCriteria, other.acceptanceCriteria)
        && sameOptionalList(confirmationNotes, other.confirmationNotes);
}

QJsonObject ConversationDraftTask::toJson(DateEncoding encoding) const
{
    QJsonObject object{{QStringLiteral("id"), uuidString(id)},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("detail"), detail},
                       {QStringLiteral("executor"), toRaw(executor)}};
    insertIfPresent(object, "agentName", agentName);
    insertIfPresent(object, "scheduledAt", scheduledAt, encoding);
    insertIfPresent(object, "estimatedMinutes", estimatedMinutes);
    insertIfPresent(object, "durationIsUserSpecified", durationIsUserSpecified);
    if (sourceReference)
        object.insert(QStringLiteral("sourceReference"), sourceReference->toJson());
    insertIfPresent(object, "deliverable", deliverable);
    insertIfPresent(object, "acceptanceCriteria", acceptanceCriteria);
    insertIfPresent(object, "confirmationNotes", confirmationNotes);
    return object;
}

ConversationDraftTask ConversationDraftTask::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    ConversationDraftTask draft;
    draft.id = requiredUUID(object, "id");
    draft.title = requiredString(object, "title");
    draft.detail = requiredString(object, "detail");
    const std::optional<Executor> executor = executorFromRaw(requiredString(object, "executor"));
    if (!executor)
        throw DecodeError("unknown draft executor");
    draft.executor = *executor;
    draft.agentName = optionalString(object, "agentName");
    draft.scheduledAt = optionalDate(object, "scheduledAt", encoding);
    draft.estimatedMinutes = optionalInt(object, "estimatedMinutes");
    draft.durationIsUserSpecified = optionalBool(object, "durationIsUserSpecified");
    if (const auto source = optionalObject(object, "sourceReference"))
        draft.sourceReference = WorkItemReference::fromJson(*source);
    draft.deliverable = optionalString(object, "deliverable");
    draft.acceptanceCriteria = optionalStringList(object, "acceptanceCriteria");
    draft.confirmationNotes = optionalStringList(object, "confirmationNotes");
    return draft;
}

size_t qHash(const ConversationDraftTask& draft, size_t seed)
{
    using namespace hashing;
    return qHashMulti(seed, draft.id, textHash(draft.title), textHash(draft.detail), static_cast<int>(draft.executor),
                      optionalTextHash(draft.agentName), optionalHash(draft.scheduledAt),
                      optionalHash(draft.estimatedMinutes), optionalHash(draft.durationIsUserSpecified),
                      optionalHash(draft.sourceReference), optionalTextHash(draft.deliverable),
                      optionalTextListHash(draft.acceptanceCriteria), optionalTextListHash(draft.confirmationNotes));
}

QJsonObject ConversationDispatchConfirmation::toJson() const
{
    QStringList acknowledged(acknowledgements.cbegin(), acknowledgements.cend());
    acknowledged.sort();
    QJsonObject runs;
    for (auto it = previewRunIDs.constBegin(); it != previewRunIDs.constEnd(); ++it)
        runs.insert(uuidString(it.key()), it.value());
    return QJsonObject{{QStringLiteral("acknowledgements"), stringArray(acknowledged)},
                       {QStringLiteral("previewRunIDs"), runs}};
}

ConversationDispatchConfirmation ConversationDispatchConfirmation::fromJson(const QJsonObject& object)
{
    ConversationDispatchConfirmation confirmation;
    for (const QString& text : requiredStringList(object, "acknowledgements"))
        confirmation.acknowledgements.insert(text);
    const QJsonObject runs = requiredObject(object, "previewRunIDs");
    for (auto it = runs.constBegin(); it != runs.constEnd(); ++it) {
        const std::optional<QUuid> draft = uuidFromString(it.key());
        if (!draft)
            throw DecodeError("not an identifier in \"previewRunIDs\"");
        confirmation.previewRunIDs.insert(*draft, asString(it.value(), "previewRunIDs"));
    }
    return confirmation;
}

} // namespace vesk
