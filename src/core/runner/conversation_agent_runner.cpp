#include "core/runner/conversation_agent_runner.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/conversation/conversation_agent_protocol.h"
#include "core/runner/abandonable.h"
#include "core/tools/conversation_edit_request.h"
#include "core/tools/conversation_result_code.h"
#include "core/tools/conversation_tool_name.h"
#include "core/toolhost/conversation_tool_host.h"

#include <QCryptographicHash>
#include <QJsonArray>

#include <cmath>

namespace vesk {

ConversationAgentRunner::ConversationAgentRunner(Config config, Clock& clock)
    : config_(std::move(config))
    , clock_(clock)
{
    nowProvider_ = [&clock] { return clock.now(); };
    pollSleep_ = [&clock](double seconds, std::stop_token token) -> QCoro::Task<void> {
        // A negative or non-finite interval waits not at all.
        const double nanoseconds = std::isfinite(seconds) && seconds > 0 ? seconds * 1e9 : 0;
        co_await clock.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::nanoseconds(static_cast<qint64>(nanoseconds))),
                             token);
    };
}

ConversationAgentRunner::~ConversationAgentRunner() = default;

// --- registrations ---------------------------------------------------------------------------------

void ConversationAgentRunner::registerRecommendations(const QUuid& messageID, const QList<WorkItemReference>& refs,
                                                      const QUuid& sessionID)
{
    messageRecommendations_[sessionID].insert(messageID, refs);
}

void ConversationAgentRunner::registerResultSet(const QString& id, const QList<WorkItemReference>& refs,
                                                const QUuid& sessionID, const QList<WorkItemReference>& shown)
{
    resultSets_[sessionID].insert(id, refs);
    if (shown.isEmpty())
        return;
    QList<WorkItemReference> list = shownRefs_.value(sessionID).value(id);
    for (const WorkItemReference& ref : shown) {
        if (!list.contains(ref))
            list.append(ref);
    }
    shownRefs_[sessionID].insert(id, list);
}

void ConversationAgentRunner::registerSelection(const QList<WorkItemReference>& refs, const QUuid& sessionID)
{
    selections_.insert(sessionID, refs);
}

// --- turns -----------------------------------------------------------------------------------------

ConversationLoopBoundary ConversationAgentRunner::makeBoundary(ConversationToolHost& toolHost, ConversationTurnHooks hooks)
{
    ConversationLoopBoundary boundary;
    ConversationToolHost* host = &toolHost;
    boundary.listTools = [host] { return host->listTools(); };
    boundary.execute = [host](ConversationToolCall call, std::stop_token token) {
        return untilStopped(host->run(std::move(call)), std::move(token));
    };
    boundary.snapshot = hooks.snapshot ? hooks.snapshot : [host] { return host->workContextSnapshot(); };
    boundary.onToolResult = hooks.onToolResult ? hooks.onToolResult
                                               : [](const ConversationToolCall&, const ConversationToolResult&) {};
    boundary.onEvent = hooks.onEvent ? hooks.onEvent : [](const ConversationTurnEvent&) {};
    boundary.isCancelled = hooks.isCancelled ? hooks.isCancelled : [] { return false; };
    boundary.now = [this] { return nowProvider_(); };
    boundary.pollSleep = pollSleep_;
    return boundary;
}

QCoro::Task<ConversationAgentRunner::RunResult> ConversationAgentRunner::runTurn(
    QString userText, QUuid sessionID, QString turnID, QList<ConversationModelMessage> initialMessages,
    std::optional<WorkContextSnapshot> observedSnapshot, std::shared_ptr<const ConversationQueryVerifying> queryVerification,
    ConversationToolHost& toolHost, ConversationStructuredProvider structuredProvider, ConversationTurnHooks hooks)
{
    checkpoints_.remove(sessionID);
    if (checkpointStore_) {
        try {
            checkpointStore_->clearSession(sessionID);
        } catch (const std::exception&) {
            // A store that cannot clear keeps a stale row that the next save replaces; the turn runs.
        }
    }
    ConversationLoopBoundary boundary = makeBoundary(toolHost, std::move(hooks));
    RunResult result = co_await executeTurn(std::move(userText), sessionID, std::move(turnID), std::move(initialMessages),
                                            std::move(observedSnapshot), std::move(queryVerification), std::nullopt,
                                            std::move(structuredProvider), std::move(boundary));
    co_return result;
}

std::optional<ConversationTurnCheckpoint> ConversationAgentRunner::pendingCheckpoint(const QUuid& sessionID) const
{
    const auto it = checkpoints_.constFind(sessionID);
    if (it != checkpoints_.constEnd())
        return it->info;
    if (checkpointStore_) {
        if (const std::optional<TurnCheckpointRecord> record = checkpointStore_->record(sessionID))
            return record->info;
    }
    return std::nullopt;
}

void ConversationAgentRunner::discardCheckpoint(const QUuid& sessionID)
{
    checkpoints_.remove(sessionID);
    if (checkpointStore_) {
        try {
            checkpointStore_->clearSession(sessionID);
        } catch (const std::exception&) {
            // The in-memory checkpoint is gone; a stale row is replaced or cleared by the next turn.
        }
    }
}

QCoro::Task<std::optional<ConversationAgentRunner::RunResult>> ConversationAgentRunner::resumeTurn(
    QUuid sessionID, std::optional<WorkContextSnapshot> observedSnapshot,
    std::shared_ptr<const ConversationQueryVerifying> queryVerification, ConversationToolHost& toolHost,
    ConversationStructuredProvider structuredProvider, ConversationTurnHooks hooks)
{
    std::optional<TurnRunState> state;
    if (const auto it = checkpoints_.find(sessionID); it != checkpoints_.end()) {
        state = it->state;
        checkpoints_.erase(it);
    } else if (checkpointStore_) {
        if (std::optional<TurnCheckpointRecord> record = checkpointStore_->record(sessionID)) {
            state = std::move(record->state);
            state->completedWriteSteps = checkpointStore_->writeSteps(record->info.turnID);
        }
    }
    if (!state)
        co_return std::nullopt;
    if (checkpointStore_) {
        try {
            checkpointStore_->deleteCheckpoint(sessionID);
        } catch (const std::exception&) {
            // The resumed run replaces or clears the row when it ends.
        }
    }
    state->normalizeToolPairing();
    if (!state->messages.isEmpty() && state->messages.last().role == QLatin1String("user")
        && state->messages.last().content == wrapUpInstruction())
        state->messages.removeLast();
    ConversationModelMessage resume;
    resume.role = QStringLiteral("user");
    resume.content = resumeInstruction();
    state->messages.append(resume);
    state->budget.consecutiveFormatIssues = 0;
    state->budget.toolQuotaBase = state->budget.toolCallsCount;
    state->pendingCalls.clear();
    ConversationLoopBoundary boundary = makeBoundary(toolHost, std::move(hooks));
    const QString userText = state->userText;
    const QString turnID = state->turnID;
    QList<ConversationModelMessage> messages = state->messages;
    const QUuid session = state->sessionID;
    RunResult result = co_await executeTurn(userText, session, turnID, std::move(messages), std::move(observedSnapshot),
                                            std::move(queryVerification), std::move(state), std::move(structuredProvider),
                                            std::move(boundary));
    co_return result;
}

// --- texts and pure helpers ------------------------------------------------------------------------

QString ConversationAgentRunner::awaitingReviewReply()
{
    return L10n::string(QStringLiteral("已为您准备好核对内容，请在核对卡片中确认。"));
}

QString ConversationAgentRunner::wrapUpInstruction()
{
    return QStringLiteral("本轮工具调用额度已用完，现在不能再调用任何工具（也不要把工具调用写在正文里）。请只用文字回复用户：说明目前已经完成了什么、哪些还没有完成。不要声称任务已经全部完成；数量和日期以上面工具结果里的为准，不要自己计算或改写。");
}

QString ConversationAgentRunner::resumeInstruction()
{
    return QStringLiteral("用户点了继续。上一轮因为工具调用额度用完或暂停而停下；现在重新给你工具，请接着完成还没有做完的部分：已经完成的操作不会重复执行，不要重做；需要最新状态时重新查询一次。");
}

QString ConversationAgentRunner::noChangeFootnote()
{
    return QStringLiteral("（本轮没有改动任何任务或日程。）");
}

const QStringList& ConversationAgentRunner::allKnownToolNames()
{
    static const QStringList names{
        QStringLiteral("schedule_tasks"),       QStringLiteral("adopt_tasks"),        QStringLiteral("edit_tasks"),
        QStringLiteral("unschedule_tasks"),     QStringLiteral("create_task_instance"), QStringLiteral("cancel_review"),
        QStringLiteral("undo_operation"),       QStringLiteral("ignore_suggestions"), QStringLiteral("delete_tasks"),
        QStringLiteral("complete_tasks"),       QStringLiteral("memory"),             QStringLiteral("update_relationships"),
        QStringLiteral("patch_skill"),          QStringLiteral("query_tasks"),        QStringLiteral("query_dispatch_status"),
        QStringLiteral("search_history"),       QStringLiteral("read_skill"),         QStringLiteral("prepare_dispatch"),
        QStringLiteral("dispatch_confirmed_drafts"), QStringLiteral("query_relationships"),
        QStringLiteral("read_execution_result")};
    return names;
}

namespace {

QSet<QString> runnerToolsOfCategory(ConversationToolCategory category)
{
    QSet<QString> names;
    for (const QString& name : ConversationAgentRunner::allKnownToolNames()) {
        if (conversation_tool_category::of(name) == category)
            names.insert(name);
    }
    return names;
}

} // namespace

const QSet<QString>& ConversationAgentRunner::writeTools()
{
    static const QSet<QString> names = runnerToolsOfCategory(ConversationToolCategory::write);
    return names;
}

const QSet<QString>& ConversationAgentRunner::loggedSideEffectTools()
{
    static const QSet<QString> names = runnerToolsOfCategory(ConversationToolCategory::loggedSideEffect);
    return names;
}

QString ConversationAgentRunner::writeStepID(const QString& turnID, const QString& name, const QString& digest)
{
    const QByteArray hash = QCryptographicHash::hash((turnID + u'\n' + name + u'\n' + digest).toUtf8(),
                                                     QCryptographicHash::Sha256);
    return QStringLiteral("ws_") + QString::fromLatin1(hash.left(16).toHex());
}

bool ConversationAgentRunner::asksWhetherChanged(const QString& text)
{
    static const QStringList changes{QStringLiteral("改了"), QStringLiteral("改动"), QStringLiteral("动了"),
                                     QStringLiteral("改过"), QStringLiteral("变了")};
    static const QStringList questions{QStringLiteral("吗"), QStringLiteral("嘛"), QStringLiteral("什么"),
                                       QStringLiteral("哪些"), QStringLiteral("没"), QStringLiteral("？"),
                                       QStringLiteral("?")};
    const auto has = [&text](const QStringList& words) {
        return std::any_of(words.cbegin(), words.cend(), [&text](const QString& word) { return text.contains(word); });
    };
    return has(changes) && has(questions);
}

std::optional<QString> ConversationAgentRunner::operationSummary(const QList<ConversationToolItemResult>& items)
{
    if (items.isEmpty())
        return std::nullopt;
    static const QSet<QString> failureCodes{
        QStringLiteral("source_gone"),  QStringLiteral("conflict"),        QStringLiteral("failed"),
        QStringLiteral("not_pending"),  QStringLiteral("not_suggestion"),  QStringLiteral("ignore_conflict"),
        QStringLiteral("undo_conflict"), QStringLiteral("undo_failed"),    QStringLiteral("not_found")};
    static const QSet<QString> ignoredCodes{QStringLiteral("already_done"), QStringLiteral("nothing_to_undo"),
                                            QStringLiteral("review_cancelled"), QStringLiteral("no_review"),
                                            QStringLiteral("found")};
    QHash<QString, qint64> counts;
    qint64 failures = 0;
    QStringList failureLines;
    for (const ConversationToolItemResult& item : items) {
        if (failureCodes.contains(item.code)) {
            if (item.status != ConversationToolItemResult::Status::failed)
                continue;
            failures += 1;
            const QString target = item.ref ? WorkItemReference::toRaw(item.ref->source) + u':' + item.ref->id
                                            : item.entityID.value_or(QStringLiteral("该操作"));
            failureLines.append(target + u'（' + item.reason.value_or(item.code) + u'）');
        } else if (!ignoredCodes.contains(item.code)) {
            counts[item.code] += 1;
        }
    }
    static const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("added"), QStringLiteral("新增")},          {QStringLiteral("updated"), QStringLiteral("更新")},
        {QStringLiteral("created"), QStringLiteral("新建")},        {QStringLiteral("undone"), QStringLiteral("撤销")},
        {QStringLiteral("unscheduled"), QStringLiteral("转入待排期")}, {QStringLiteral("already_unscheduled"), QStringLiteral("已在待排期")},
        {QStringLiteral("deleted"), QStringLiteral("删除")},        {QStringLiteral("completed"), QStringLiteral("标为完成")},
        {QStringLiteral("already_scheduled"), QStringLiteral("已有安排")}, {QStringLiteral("ignored"), QStringLiteral("忽略")}};
    QStringList parts;
    for (const auto& [code, label] : labels) {
        if (const qint64 count = counts.value(code); count > 0)
            parts.append(label + u' ' + QString::number(count) + QStringLiteral(" 项"));
    }
    if (failures > 0)
        parts.append(QStringLiteral("失败 ") + QString::number(failures) + QStringLiteral(" 项"));
    if (parts.isEmpty())
        return std::nullopt;
    QString summary = QStringLiteral("本轮真实操作：") + parts.join(u'，') + u'。';
    if (!failureLines.isEmpty())
        summary += QStringLiteral("\n失败明细：") + failureLines.mid(0, 10).join(u'；');
    return summary;
}

namespace {

QString runnerStrippingQuotePairs(const QString& text)
{
    if (text.size() < 2)
        return text;
    static const QList<std::pair<QChar, QChar>> pairs{{u'`', u'`'},         {u'"', u'"'},          {u'\'', u'\''},
                                                      {u'\u201C', u'\u201D'}, {u'\u2018', u'\u2019'}, {u'\u300C', u'\u300D'}};
    for (const auto& [first, last] : pairs) {
        if (text.front() == first && text.back() == last)
            return text::trimmed(text.mid(1, text.size() - 2));
    }
    return text;
}

} // namespace

bool ConversationAgentRunner::looksLikeTextToolCall(const QString& text, const QStringList& offered)
{
    if (text.contains(QLatin1String("<tool_call>")) || text.contains(QLatin1String("<function=")))
        return true;
    const QString trimmed = text::trimmed(text);
    for (const QString& name : offered) {
        if (trimmed.startsWith(name + u'('))
            return true;
    }
    return offered.contains(runnerStrippingQuotePairs(trimmed));
}

std::optional<ConversationJSON> ConversationAgentRunner::parseArguments(const QString& text)
{
    const QString trimmed = text::trimmed(text);
    if (trimmed.isEmpty())
        return ConversationJSON(ConversationJSON::Object{});
    try {
        return ConversationJSON::fromJsonText(trimmed.toUtf8());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString ConversationAgentRunner::defaultCorrection(const QString& reason)
{
    return QStringLiteral("你上一条回复无法解析（") + reason
        + QStringLiteral("）。请直接调用工具，或直接用文字回复用户；工具参数必须是合法的 JSON 对象。");
}

QString ConversationAgentRunner::noWriteReply(const QString& modelReply, const std::optional<QString>& answer)
{
    QStringList parts;
    const QString model = ConversationAgentProtocol::removingNoChangeFact(modelReply);
    if (!model.isEmpty())
        parts.append(model);
    if (answer && !answer->isEmpty())
        parts.append(*answer);
    return parts.join(u'\n');
}

QString ConversationAgentRunner::withAvailableTools(const std::optional<QString>& reason, const QStringList& available)
{
    return reason.value_or(QStringLiteral("没有这个工具")) + u'。'
        + (available.isEmpty() ? QStringLiteral("当前没有可用的工具") : QStringLiteral("可用工具：") + available.join(u'、'))
        + QStringLiteral("。请改用其中之一，本次没有执行任何操作");
}

ConversationJSON ConversationAgentRunner::lifecycleExpectations(const std::optional<ConversationJSON>& refs,
                                                                const QHash<WorkItemReference, WorkContextItem>& baseline)
{
    QList<WorkItemReference> list;
    if (refs) {
        try {
            list = WorkItemReference::listFromJson(refs->toJsonValue());
        } catch (const std::exception&) {
            list.clear(); // unreadable references carry no expectations
        }
    }
    QJsonArray expectations;
    for (const WorkItemReference& ref : list) {
        const auto it = baseline.constFind(ref);
        if (it != baseline.constEnd())
            expectations.append(ConversationEditExpectation{ref, it->title, it->detail, it->date}.toJson());
    }
    return ConversationJSON::fromJsonValue(expectations);
}

ConversationTurnCheckpoint ConversationAgentRunner::checkpointInfo(const TurnRunState& state,
                                                                   ConversationAgentStopReason reason,
                                                                   const std::optional<QString>& explanation,
                                                                   const std::optional<QString>& readRevision,
                                                                   qint64 maxToolAttempts)
{
    ConversationTurnCheckpoint info;
    info.id = state.turnID;
    info.turnID = state.turnID;
    info.sessionID = state.sessionID;
    info.request = state.userText;
    info.createdAt = QDateTime::currentDateTimeUtc();
    info.stopReason = reason;
    info.stopExplanation = explanation;
    info.resultSetIDs = state.resultSetIDs;
    info.readRevision = readRevision;
    info.budget = {state.budget.steps, state.budget.toolCallsCount, state.budget.hostExecutions, maxToolAttempts};
    for (const TurnTraceRecord::ToolCall& call : state.traceCalls) {
        if (call.status == QLatin1String("replayed") || call.status == QLatin1String("refused"))
            continue;
        info.completed.append({call.name, call.callID, call.status, call.failureReason});
    }
    for (const ConversationModelToolCall& call : state.pendingCalls)
        info.pending.append({call.name, call.id, std::nullopt, std::nullopt});
    info.receipts = state.allReceipts;
    switch (reason) {
    case ConversationAgentStopReason::maxStepsReached:
        info.reason = QStringLiteral("已达到每轮工具调用的紧急熔断上限，未完成的部分保留在检查点里。");
        break;
    case ConversationAgentStopReason::budgetExceeded:
        info.reason = QStringLiteral("对话上下文已达预算上限，未完成的部分保留在检查点里。");
        break;
    case ConversationAgentStopReason::cancelled:
        info.reason = QStringLiteral("你暂停了这一轮，未完成的部分保留在检查点里。");
        break;
    default:
        break;
    }
    return info;
}

} // namespace vesk
