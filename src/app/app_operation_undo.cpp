#include "app/app_operation_undo.h"

#include "core/base/json.h"
#include "core/config/l10n.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"

#include <QUuid>

#include <cerrno>
#include <cmath>

namespace vesk {

namespace {

OperationState restrictedTo(OperationState state, const QSet<QString>& fields)
{
    for (auto it = state.fields.begin(); it != state.fields.end();) {
        if (fields.contains(it.key()))
            ++it;
        else
            it = state.fields.erase(it);
    }
    return state;
}

ConversationJSON optionalText(const std::optional<QString>& text)
{
    return text ? ConversationJSON(*text) : ConversationJSON();
}

std::optional<PendingAction> visibleSuggestion(const SessionStore& sessions, const QString& id)
{
    for (const PendingAction& action : sessions.visiblePendingActions()) {
        if (action.id == id)
            return action;
    }
    return std::nullopt;
}

} // namespace

// --- Plan items ---

const QSet<QString>& TimelineItemUndoHandler::allFields()
{
    static const QSet<QString> fields{QStringLiteral("title"),
                                      QStringLiteral("detail"),
                                      QStringLiteral("scheduledDate"),
                                      QStringLiteral("status"),
                                      QStringLiteral("timeIsUserSpecified"),
                                      QStringLiteral("contentIsUserEdited"),
                                      QStringLiteral("unscheduled")};
    return fields;
}

TimelineItemUndoHandler::TimelineItemUndoHandler(QPointer<TimelineStore> timeline)
    : timeline_(std::move(timeline))
{
}

OperationState TimelineItemUndoHandler::state(const TimelineItem& item, bool unscheduled)
{
    OperationState state;
    state.fields.insert(QStringLiteral("title"), item.title);
    state.fields.insert(QStringLiteral("detail"), optionalText(item.detail));
    state.fields.insert(QStringLiteral("scheduledDate"), double(item.scheduledDate.toMSecsSinceEpoch()) / 1000.0);
    state.fields.insert(QStringLiteral("status"), toRaw(item.status));
    state.fields.insert(QStringLiteral("timeIsUserSpecified"), item.timeIsUserSpecified.value_or(false));
    state.fields.insert(QStringLiteral("contentIsUserEdited"), item.contentIsUserEdited.value_or(false));
    state.fields.insert(QStringLiteral("unscheduled"), unscheduled);
    return state;
}

OperationState TimelineItemUndoHandler::currentState(const OperationObjectRef& object, const QSet<QString>& fields)
{
    if (!timeline_)
        return OperationState::absent();
    const std::optional<TimelineItem> item = timeline_->workItem(object.id);
    if (!item)
        return OperationState::absent();
    return restrictedTo(state(*item, timeline_->isUnscheduled(item->id)), fields);
}

OperationRestoreOutcome TimelineItemUndoHandler::restore(const OperationObjectRef& object, const OperationState& recorded)
{
    if (!timeline_)
        return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("日程暂不可用")));
    TimelineStore& timeline = *timeline_;
    if (!recorded.exists) {
        // The operation created the item: it goes again.
        if (timeline.isUnscheduled(object.id))
            timeline.removeUnscheduledItem(object.id);
        else
            timeline.removeItem(object.id);
        if (timeline.workItem(object.id))
            return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("日程条目没能移除")));
        return OperationRestoreOutcome::restored();
    }

    if (!timeline.workItem(object.id) && !timeline.restoreDeletedItem(object.id))
        return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("这条任务已经不在日程里，也不在回收站里，无法恢复")));
    const std::optional<TimelineItem> found = timeline.workItem(object.id);
    if (!found)
        return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("这条任务已经不在日程里，无法恢复")));

    TimelineItem copy = *found;
    const auto& fields = recorded.fields;
    if (const auto title = fields.constFind(QStringLiteral("title")); title != fields.constEnd() && title->stringValue())
        copy.title = *title->stringValue();
    if (const auto detail = fields.constFind(QStringLiteral("detail")); detail != fields.constEnd())
        copy.detail = detail->stringValue();
    if (const auto date = fields.constFind(QStringLiteral("scheduledDate"));
        date != fields.constEnd() && date->kind() == ConversationJSON::Kind::number) {
        copy.scheduledDate = QDateTime::fromMSecsSinceEpoch(std::llround(date->numberValue() * 1000.0), Qt::UTC);
    }
    if (const auto status = fields.constFind(QStringLiteral("status")); status != fields.constEnd() && status->stringValue()) {
        if (const std::optional<TimelineItemStatus> known = timelineItemStatusFromRaw(*status->stringValue()))
            copy.status = *known;
    }
    // A recorded false clears the flag to unset, as an item that never had it.
    const auto applyFlag = [&fields](const char* name, std::optional<bool>& flag) {
        const auto value = fields.constFind(QString::fromLatin1(name));
        if (value != fields.constEnd() && value->kind() == ConversationJSON::Kind::boolean)
            flag = value->boolValue() ? std::optional<bool>(true) : std::nullopt;
    };
    applyFlag("timeIsUserSpecified", copy.timeIsUserSpecified);
    applyFlag("contentIsUserEdited", copy.contentIsUserEdited);

    bool unscheduled = timeline.isUnscheduled(copy.id);
    if (const auto placement = fields.constFind(QStringLiteral("unscheduled"));
        placement != fields.constEnd() && placement->kind() == ConversationJSON::Kind::boolean) {
        unscheduled = placement->boolValue();
    }
    if (!timeline.restoreItem(copy, unscheduled)) {
        return OperationRestoreOutcome::failed(unscheduled ? L10n::string(QStringLiteral("这条任务现在不在日程里，没法撤回到待排期"))
                                                           : L10n::string(QStringLiteral("目标日期已经不在可安排的范围内，没有恢复")));
    }
    if (!OperationUndoService::matches(currentState(object, recorded.fieldNames()), recorded))
        return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("这条任务现在不在可编辑的范围内，没有恢复")));
    return OperationRestoreOutcome::restored();
}

OperationRestoreOutcome TimelineItemUndoHandler::persistRestored()
{
    if (!timeline_)
        return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("日程暂不可用")));
    if (timeline_->persistAndWait())
        return OperationRestoreOutcome::restored();
    return OperationRestoreOutcome::failed(
        timeline_->saveError().value_or(L10n::format(QStringLiteral("日程保存失败：%@"), L10n::string(QStringLiteral("写入失败")))));
}

// --- Suggestions ---

const QSet<QString>& PendingSuggestionUndoHandler::allFields()
{
    static const QSet<QString> fields{QStringLiteral("status"), QStringLiteral("title"), QStringLiteral("detail")};
    return fields;
}

PendingSuggestionUndoHandler::PendingSuggestionUndoHandler(QPointer<SessionStore> sessions)
    : sessions_(std::move(sessions))
{
}

OperationState PendingSuggestionUndoHandler::state(const PendingAction& action)
{
    OperationState state;
    state.fields.insert(QStringLiteral("status"), toRaw(action.status));
    state.fields.insert(QStringLiteral("title"), action.title);
    state.fields.insert(QStringLiteral("detail"), optionalText(action.detail));
    return state;
}

OperationState PendingSuggestionUndoHandler::currentState(const OperationObjectRef& object, const QSet<QString>& fields)
{
    if (!sessions_)
        return OperationState::absent();
    const std::optional<PendingAction> action = visibleSuggestion(*sessions_, object.id);
    return action ? restrictedTo(state(*action), fields) : OperationState::absent();
}

OperationRestoreOutcome PendingSuggestionUndoHandler::restore(const OperationObjectRef& object, const OperationState& recorded)
{
    if (!sessions_)
        return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("建议暂不可用")));
    if (!recorded.exists)
        return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("建议不支持移除")));
    SessionStore& sessions = *sessions_;
    // What was asked before goes first, so that persistRestored() tells of this restore's writes
    // alone (an earlier failure was shown when it happened).
    (void)sessions.writeAndWait();
    const std::optional<PendingAction> action = visibleSuggestion(sessions, object.id);
    if (!action)
        return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("这条建议已经不在建议列表里，无法恢复")));

    const auto& fields = recorded.fields;
    const auto title = fields.constFind(QStringLiteral("title"));
    const auto detail = fields.constFind(QStringLiteral("detail"));
    if (title != fields.constEnd() || detail != fields.constEnd()) {
        if (action->status != ActionStatus::pending)
            return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("这条建议已经处理过，内容不能直接改回去")));
        auto content = action->mergeableContent<IncrementalSuggestionMerge::Content>();
        if (title != fields.constEnd() && title->stringValue())
            content.title = *title->stringValue();
        if (detail != fields.constEnd())
            content.detail = detail->stringValue();
        sessions.updatePendingActionContent(action->id, content, std::nullopt, true);
    }

    if (const auto status = fields.constFind(QStringLiteral("status")); status != fields.constEnd() && status->stringValue()) {
        if (const std::optional<ActionStatus> target = actionStatusFromRaw(*status->stringValue())) {
            if (*target == ActionStatus::pending) {
                // Back to pending: the decisions that answered it go too, or the inbox would still
                // count it as answered.
                if (action->status == ActionStatus::skipped) {
                    sessions.retractDecisions(action->id, DecisionType::skipped);
                } else if (action->status == ActionStatus::done) {
                    sessions.retractDecisions(action->id, DecisionType::accepted);
                    sessions.retractDecisions(action->id, DecisionType::completed);
                }
            }
            sessions.updatePendingActionStatus(action->id, *target, std::nullopt);
        }
    }
    if (!OperationUndoService::matches(currentState(object, recorded.fieldNames()), recorded))
        return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("建议没能恢复到操作前")));
    return OperationRestoreOutcome::restored();
}

OperationRestoreOutcome PendingSuggestionUndoHandler::persistRestored()
{
    if (!sessions_)
        return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("建议暂不可用")));
    const std::optional<QString> failure = sessions_->writeAndWait();
    if (!failure)
        return OperationRestoreOutcome::restored();
    // Which file and the system's text are in the log; the user reads what was not saved and, for
    // a full disk, why.
    const QString full = JsonFile::writeErrorText(ENOSPC);
    return OperationRestoreOutcome::failed(L10n::format(QStringLiteral("建议保存失败：%@"),
                                                        L10n::string(failure->endsWith(full) ? full : QStringLiteral("写入失败"))));
}

} // namespace vesk
