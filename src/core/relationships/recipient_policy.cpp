#include "core/relationships/recipient_policy.h"

namespace vesk {

namespace RecipientPolicy {

RecipientPolicyDecision evaluate(const QString& personName, const std::optional<QString>& projectID,
                                 RelationshipAction action, const RelationshipMemoryStore& store)
{
    using Kind = RecipientPolicyDecision::Kind;
    const std::optional<ProjectRecord> project = store.project(projectID);
    if (!project)
        return {Kind::needsConfirmation, QStringLiteral("当前任务尚未确认项目")};
    if (project->visibility == InformationVisibility::privateOnly)
        return {Kind::reject, QStringLiteral("项目“") + project->name + QStringLiteral("”为私有，未授权向第三方披露")};
    const std::optional<PersonRecord> person = store.person(personName);
    if (!person)
        return {Kind::needsConfirmation, QStringLiteral("人物未进入已确认关系图谱")};
    const std::optional<PersonProjectRelationship> relation =
        store.relationship(person->id, project->id, action, store.clock().now());
    if (!relation)
        return {Kind::removeRecipient, person->name + QStringLiteral("与项目“") + project->name
                                           + QStringLiteral("”没有允许该动作的已确认关系")};
    const bool directSource = relation->source == RelationshipFactSource::userConfirmed
        || relation->source == RelationshipFactSource::authoritativeDirectory
        || relation->source == RelationshipFactSource::repeatedDirectEvidence;
    if (directSource && relation->confidence >= 0.7)
        return {Kind::allowed, relation->relation + QStringLiteral(" · ") + toRaw(relation->source)};
    return {Kind::needsConfirmation, QStringLiteral("人物关系证据不足")};
}

} // namespace RecipientPolicy

namespace ProjectScopePolicy {

bool canMerge(const std::optional<QString>& currentProjectID, const std::optional<QString>& priorProjectID)
{
    return currentProjectID == priorProjectID;
}

} // namespace ProjectScopePolicy

} // namespace vesk
