#include "core/episodes/agent_tool_memory.h"

#include "core/base/date_coding.h"
#include "core/base/enum_names.h"
#include "core/execution/execution_json.h"

namespace vesk {

namespace {
constexpr const char* memoryAuthorityRawNames[] = {"userConfirmed", "automaticallyVerified", "toolReported", "modelInferred"};
} // namespace

QString toRaw(AgentMemoryAuthority authority)
{
    return enums::rawName(memoryAuthorityRawNames, authority);
}

std::optional<AgentMemoryAuthority> agentMemoryAuthorityFromRaw(const QString& raw)
{
    return enums::fromRawName<AgentMemoryAuthority>(memoryAuthorityRawNames, raw);
}

QJsonObject AgentToolMemory::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("runID"), runID},
                       {QStringLiteral("taskID"), taskID},
                       {QStringLiteral("target"), toRaw(target)},
                       {QStringLiteral("summary"), summary},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("outcome"), toRaw(outcome)},
                       {QStringLiteral("authority"), toRaw(authority)},
                       {QStringLiteral("evidence"), recordjson::toArray(evidence)},
                       {QStringLiteral("createdAt"), dates::toIso8601(createdAt)}};
    json::insertIfPresent(object, QStringLiteral("projectKey"), projectKey);
    if (expiresAt)
        object.insert(QStringLiteral("expiresAt"), dates::toIso8601(*expiresAt));
    return object;
}

AgentToolMemory AgentToolMemory::fromJson(const QJsonObject& object)
{
    using namespace recordjson;
    using executionjson::requiredRaw;
    AgentToolMemory memory;
    memory.id = requiredString(object, QStringLiteral("id"));
    memory.runID = requiredString(object, QStringLiteral("runID"));
    memory.taskID = requiredString(object, QStringLiteral("taskID"));
    memory.target = requiredRaw(object, QStringLiteral("target"), agentTargetFromRaw);
    memory.projectKey = optionalString(object, QStringLiteral("projectKey"));
    memory.summary = requiredString(object, QStringLiteral("summary"));
    memory.path = requiredString(object, QStringLiteral("path"));
    memory.outcome = requiredRaw(object, QStringLiteral("outcome"), agentExecutionReviewOutcomeFromRaw);
    memory.authority = requiredRaw(object, QStringLiteral("authority"), agentMemoryAuthorityFromRaw);
    memory.evidence = requiredStringList(object, QStringLiteral("evidence"));
    memory.createdAt = executionjson::requiredDate(object, QStringLiteral("createdAt"));
    memory.expiresAt = executionjson::optionalDate(object, QStringLiteral("expiresAt"));
    return memory;
}

} // namespace vesk
