// The plan home's correction of a suggestion's relationship facts: the sheet's reasons, and the
// correction stored before the suggestion is skipped.
#include "ui/plan/plan_home_model.h"

#include "core/relationships/relationship_memory_store.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "ui/relationships/relationship_correction_sheet.h"

#include <QUuid>

namespace vesk {

QStringList PlanHomeModel::correctionReasons() const
{
    return RelationshipCorrectionSheet::reasonLabels();
}

void PlanHomeModel::ignoreCandidate(const QString& id)
{
    const std::optional<PendingAction> action = pendingAction(id);
    if (!action)
        return;
    if (!deps_.relationships) {
        skip(*action);
        return;
    }
    correctionAction_ = action;
    emit correctionChanged();
}

void PlanHomeModel::cancelCorrection()
{
    if (!correctionAction_)
        return;
    correctionAction_.reset();
    emit correctionChanged();
}

void PlanHomeModel::submitCorrection(int reasonIndex, const QString& note)
{
    if (!correctionAction_)
        return;
    const PendingAction action = *correctionAction_;
    correctionAction_.reset();
    emit correctionChanged();
    applyCorrection(action, RelationshipCorrectionSheet::reasonAt(reasonIndex),
                    RelationshipCorrectionSheet::submittedNote(note));
}

void PlanHomeModel::applyCorrection(const PendingAction& action, RelationshipCorrectionReason reason,
                                    const std::optional<QString>& note)
{
    if (!deps_.relationships) {
        skip(action);
        return;
    }
    RelationshipMemoryStore& memory = *deps_.relationships;
    // Not trimmed: a suggestion without detail searches its title and one space.
    const QString searchText = action.title + QLatin1Char(' ') + action.detail.value_or(QString());
    std::optional<PersonRecord> person;
    if (action.recipientName)
        person = memory.person(*action.recipientName);
    if (!person)
        person = memory.personMentionedIn(searchText);
    std::optional<QString> projectID = action.projectID;
    if (!projectID) {
        if (const std::optional<ProjectRecord> project = memory.projectMatching(searchText))
            projectID = project->id;
    }

    RelationshipCorrection correction;
    correction.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    correction.actionID = action.id;
    correction.originalTitle = action.title;
    correction.reason = reason;
    if (person)
        correction.personID = person->id;
    correction.projectID = projectID;
    correction.note = note;
    correction.createdAt = now();
    // Stored before the suggestion is skipped, and the plan is checked last, against the facts
    // as corrected. A verdict that was not stored leaves the suggestion for the user to try again.
    const RelationshipMemoryStore::CorrectionOutcome outcome = memory.recordCorrection(correction);
    if (!outcome.write.ok()) {
        showAcceptNotice({L10n::format(QStringLiteral("没有记录这次纠正，建议仍在待确认中：%@"), *outcome.write.error), true});
        return;
    }
    skip(action);
    deps_.timeline->invalidateUnsafeRelationshipSuggestions(memory);
}

void PlanHomeModel::mergeRelation(const QString& suggestionId)
{
    if (const std::optional<SuspectedRelation> relation = deps_.sessions->suspectedRelation(suggestionId))
        deps_.sessions->mergeSuspectedRelation(relation->id, now());
}

void PlanHomeModel::keepRelation(const QString& suggestionId)
{
    if (const std::optional<SuspectedRelation> relation = deps_.sessions->suspectedRelation(suggestionId))
        deps_.sessions->keepSuspectedRelation(relation->id, now());
}

} // namespace vesk
