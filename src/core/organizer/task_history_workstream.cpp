#include "core/organizer/task_history_workstream.h"

#include "core/base/enum_names.h"
#include "core/base/json.h"
#include "core/identity/record_json.h"

#include <QSet>

namespace vesk {

namespace {

const char* const workstreamRelationNames[] = {"same", "related", "independent"};

QList<TaskHistoryWorkstreamMember> workstreamMembersFromJson(const QJsonObject& object)
{
    return recordjson::decodeAll<TaskHistoryWorkstreamMember>(recordjson::requiredArray(object, QStringLiteral("members")),
                                                              QStringLiteral("members"), &TaskHistoryWorkstreamMember::fromJson);
}

QJsonArray workstreamMembersToJson(const QList<TaskHistoryWorkstreamMember>& members)
{
    return recordjson::encodeAll(members, [](const TaskHistoryWorkstreamMember& m) { return m.toJson(); });
}

} // namespace

QString toRaw(TaskHistoryRelation relation)
{
    return enums::rawName(workstreamRelationNames, relation);
}

std::optional<TaskHistoryRelation> taskHistoryRelationFromRaw(const QString& raw)
{
    return enums::fromRawName<TaskHistoryRelation>(workstreamRelationNames, raw);
}

TaskHistoryWorkstreamMember TaskHistoryWorkstreamMember::fromJson(const QJsonObject& object)
{
    TaskHistoryWorkstreamMember member;
    member.id = recordjson::requiredString(object, QStringLiteral("id"));
    const QString raw = recordjson::requiredString(object, QStringLiteral("relation"));
    const auto relation = taskHistoryRelationFromRaw(raw);
    if (!relation)
        throw DecodeError("unknown relation \"" + raw.toStdString() + "\"");
    member.relation = *relation;
    return member;
}

QJsonObject TaskHistoryWorkstreamMember::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("relation"), toRaw(relation)}};
}

QStringList ConfirmedHistoryWorkstream::memberIDs() const
{
    QStringList ids;
    ids.reserve(members.size());
    for (const auto& member : members)
        ids.append(member.id);
    return ids;
}

std::optional<TaskHistoryRelation> ConfirmedHistoryWorkstream::relation(const QString& id) const
{
    for (const auto& member : members) {
        if (member.id == id)
            return member.relation;
    }
    return std::nullopt;
}

ConfirmedHistoryWorkstream::Partition ConfirmedHistoryWorkstream::partitioned() const
{
    Partition partition;
    QSet<QString> seen;
    for (const auto& member : members) {
        if (seen.contains(member.id))
            continue;
        seen.insert(member.id);
        switch (member.relation) {
        case TaskHistoryRelation::same:
            partition.same.append(member.id);
            break;
        case TaskHistoryRelation::related:
            partition.related.append(member.id);
            break;
        case TaskHistoryRelation::independent:
            partition.independent.append(member.id);
            break;
        }
    }
    return partition;
}

ConfirmedHistoryWorkstream ConfirmedHistoryWorkstream::fromJson(const QJsonObject& object)
{
    return {recordjson::requiredString(object, QStringLiteral("id")), recordjson::requiredString(object, QStringLiteral("title")),
            workstreamMembersFromJson(object)};
}

QJsonObject ConfirmedHistoryWorkstream::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("members"), workstreamMembersToJson(members)}};
}

QStringList TaskHistoryWorkstreamCandidate::memberIDs() const
{
    QStringList ids;
    ids.reserve(members.size());
    for (const auto& member : members)
        ids.append(member.id);
    return ids;
}

QStringList TaskHistoryWorkstreamCandidate::idsOf(TaskHistoryRelation relation) const
{
    QStringList ids;
    for (const auto& member : members) {
        if (member.relation == relation)
            ids.append(member.id);
    }
    return ids;
}

bool TaskHistoryWorkstreamCandidate::isAllSame() const
{
    for (const auto& member : members) {
        if (member.relation != TaskHistoryRelation::same)
            return false;
    }
    return true;
}

TaskHistoryWorkstreamCandidate TaskHistoryWorkstreamCandidate::fromJson(const QJsonObject& object)
{
    TaskHistoryWorkstreamCandidate candidate;
    candidate.id = recordjson::requiredString(object, QStringLiteral("id"));
    candidate.title = recordjson::requiredString(object, QStringLiteral("title"));
    candidate.token = recordjson::requiredString(object, QStringLiteral("token"));
    candidate.members = workstreamMembersFromJson(object);
    candidate.score = recordjson::requiredNumber(object, QStringLiteral("score"));
    candidate.reason = recordjson::requiredString(object, QStringLiteral("reason"));
    return candidate;
}

QJsonObject TaskHistoryWorkstreamCandidate::toJson() const
{
    return {{QStringLiteral("id"), id},       {QStringLiteral("title"), title},
            {QStringLiteral("token"), token}, {QStringLiteral("members"), workstreamMembersToJson(members)},
            {QStringLiteral("score"), score}, {QStringLiteral("reason"), reason}};
}

} // namespace vesk
