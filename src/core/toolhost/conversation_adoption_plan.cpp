#include "core/toolhost/conversation_adoption_plan.h"

namespace vesk {

ConversationAdoptionPlan ConversationAdoptionPlan::plan(const ConversationAdoptTasksArguments& arguments, const QDateTime& now)
{
    ConversationAdoptionPlan plan;
    plan.kind = Case::schedule;
    plan.request.refs = arguments.refs.value_or(QList<WorkItemReference>());
    plan.request.targetDate = arguments.targetDate.value_or(arguments.explicitTime.value_or(now));
    plan.request.explicitTime = arguments.explicitTime;
    plan.request.hasExplicitDate = arguments.hasExplicitDate.value_or(false);
    return plan;
}

} // namespace vesk
