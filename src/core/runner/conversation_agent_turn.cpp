#include "core/runner/conversation_agent_runner.h"

#include "core/base/secret_redaction.h"
#include "core/base/text_units.h"
#include "core/config/api_failure.h"
#include "core/config/l10n.h"
#include "core/conversation/conversation_agent_protocol.h"
#include "core/conversation/tool_catalog_version.h"
#include "core/conversation/tool_pair_compaction.h"
#include "core/conversation/turn_trace_redactor.h"
#include "core/runner/abandonable.h"
#include "core/runner/execution_read_collecting.h"
#include "core/runner/review_chat_client.h"
#include "core/tools/conversation_query_tasks_result_data.h"
#include "core/tools/conversation_result_code.h"
#include "core/tools/conversation_tool_catalog.h"
#include "core/tools/conversation_tool_name.h"

namespace vesk {

namespace {

using RunResult = ConversationAgentRunner::RunResult;
using Stop = ConversationAgentStopReason;

// One model call of a round with its parsed arguments.
struct RoundCall {
    ConversationModelToolCall call;
    ConversationJSON arguments;
};

// The text a failed model request shows; a provider's raw error body may sit in it, so it only
// ever reaches the reply, the explanation and (masked) the trace, never the log.
QString turnErrorDescription(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIFailure& failure) {
        return failure.errorDescription();
    } catch (const ReviewChatError& failure) {
        return failure.description();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

ConversationJSON turnWithoutExpected(const ConversationJSON& arguments)
{
    std::optional<ConversationJSON::Object> object = arguments.objectValue();
    if (!object)
        return arguments;
    object->remove(QStringLiteral("expected"));
    return ConversationJSON(*object);
}

QString turnCutGraphemes(const QString& text, qsizetype limit)
{
    const QStringList graphemes = text::graphemes(text);
    if (graphemes.size() <= limit)
        return text;
    return graphemes.mid(0, limit).join(QString()) + QStringLiteral("…");
}

QCoro::Task<bool> turnSleepThenTrue(std::function<QCoro::Task<void>(double, std::stop_token)> sleep, double seconds,
                                    std::stop_token token)
{
    co_await sleep(seconds, std::move(token));
    co_return true;
}

QCoro::Task<ConversationModelReply> turnAskModel(ConversationStructuredProvider provider,
                                                 QList<ConversationModelMessage> messages,
                                                 QList<ConversationToolDescriptor> tools, std::stop_token token)
{
    co_return co_await provider(std::move(messages), std::move(tools), std::move(token));
}

ConversationModelMessage turnMessage(const QString& role, const QString& content)
{
    ConversationModelMessage message;
    message.role = role;
    message.content = content;
    return message;
}

} // namespace

// One running turn: the set-up, the rounds, the per-call pipeline and the exits over one working
// state. Lives inside ConversationAgentRunner::executeTurn.
class ConversationAgentTurn {
public:
    ConversationAgentTurn(ConversationAgentRunner& runner, std::shared_ptr<const ConversationQueryVerifying> verification,
                          ConversationStructuredProvider provider, ConversationLoopBoundary boundary)
        : runner_(runner)
        , verification_(std::move(verification))
        , provider_(std::move(provider))
        , boundary_(std::move(boundary))
    {
    }

    QCoro::Task<RunResult> run(QString userText, QUuid sessionID, QString turnID,
                               QList<ConversationModelMessage> initialMessages,
                               std::optional<WorkContextSnapshot> observedSnapshot, std::optional<TurnRunState> resume);

private:
    bool cancelled() const { return boundary_.isCancelled(); }
    bool overBudget() const
    {
        return TurnBudgetState::contextOverBudget(s_.messages, runner_.config_.maxMessages, runner_.config_.maxTextBytes);
    }
    const TurnBudgetPolicy& policy() const { return runner_.config_.budget; }
    void report(ConversationTurnEvent event) { boundary_.onEvent(event); }

    template <class T>
    QCoro::Task<Abandonable<T>> wait(std::function<QCoro::Task<T>(std::stop_token)> operation)
    {
        return abandonable<T>(std::move(operation), boundary_.isCancelled, runner_.clock_, runner_.cancelWatch_);
    }

    void setUp(QString userText, QUuid sessionID, QString turnID, QList<ConversationModelMessage> initialMessages,
               std::optional<WorkContextSnapshot> observedSnapshot, std::optional<TurnRunState> resume);
    QCoro::Task<std::optional<RunResult>> runCalls(QList<RoundCall> calls, QList<ConversationToolDescriptor> tools,
                                                   QStringList offeredNames);
    std::optional<RunResult> finalAnswer(const ConversationModelReply& reply);
    QCoro::Task<RunResult> tripCircuitBreaker(QList<ConversationModelToolCall> unexecuted);

    RunResult stop(Stop reason, const QString& reply, const std::optional<QString>& explanation);
    // The reply is shown in the chat: Vesk's own words in the running language.
    RunResult stopCancelled() { return stop(Stop::cancelled, L10n::string(QStringLiteral("操作已取消")), QStringLiteral("用户取消了本次操作")); }
    RunResult stopKeepingCompleted(Stop reason, const QString& head, const QString& explanation);
    RunResult result(Stop reason, const QString& reply, const std::optional<QString>& explanation);
    QString partialResult(const QString& head, const QList<ConversationModelToolCall>& unexecuted) const;
    TurnTraceRecord makeTrace(Stop reason, const std::optional<QString>& explanation) const;
    void saveCheckpoint(Stop reason, const std::optional<QString>& explanation);
    ConversationModelMessage toolMessage(const ConversationModelToolCall& call, const ConversationToolResult& result) const
    {
        return ConversationAgentProtocol::makeNativeToolMessage(call.id, call.name, result);
    }

    ConversationAgentRunner& runner_;
    std::shared_ptr<const ConversationQueryVerifying> verification_;
    ConversationStructuredProvider provider_;
    ConversationLoopBoundary boundary_;

    TurnRunState s_;
    QDateTime frozenNow_;
    QTimeZone zone_;
    std::optional<QString> readRevision_;
    QStringList interimTexts_;
    bool askedWhetherChanged_ = false;
    bool correctionSent_ = false;
};

QCoro::Task<RunResult> ConversationAgentRunner::executeTurn(
    QString userText, QUuid sessionID, QString turnID, QList<ConversationModelMessage> initialMessages,
    std::optional<WorkContextSnapshot> observedSnapshot, std::shared_ptr<const ConversationQueryVerifying> queryVerification,
    std::optional<TurnRunState> resume, ConversationStructuredProvider structuredProvider, ConversationLoopBoundary boundary)
{
    ConversationAgentTurn turn(*this, std::move(queryVerification), std::move(structuredProvider), std::move(boundary));
    RunResult result = co_await turn.run(std::move(userText), sessionID, std::move(turnID), std::move(initialMessages),
                                         std::move(observedSnapshot), std::move(resume));
    co_return result;
}

void ConversationAgentTurn::setUp(QString userText, QUuid sessionID, QString turnID,
                                  QList<ConversationModelMessage> initialMessages,
                                  std::optional<WorkContextSnapshot> observedSnapshot, std::optional<TurnRunState> resume)
{
    const bool resumed = resume.has_value();
    if (resume) {
        s_ = std::move(*resume);
    } else {
        s_.messages = std::move(initialMessages);
    }
    s_.userText = userText;
    s_.sessionID = sessionID;
    s_.turnID = turnID;
    if (verification_) {
        const QString marker = verification_->correctionMarker();
        correctionSent_ = std::any_of(s_.messages.cbegin(), s_.messages.cend(), [&marker](const ConversationModelMessage& m) {
            return m.role == QLatin1String("user") && m.content.contains(marker);
        });
    }
    askedWhetherChanged_ = ConversationAgentRunner::asksWhetherChanged(userText);
    frozenNow_ = s_.frozenNow.value_or(runner_.nowProvider_());
    zone_ = QTimeZone::systemTimeZone();
    if (s_.frozenTimeZoneIdentifier) {
        const QTimeZone saved(s_.frozenTimeZoneIdentifier->toUtf8());
        if (saved.isValid())
            zone_ = saved;
    }
    if (!resumed) {
        auto& record = runner_.idempotentResults_[sessionID];
        if (record.turnID != turnID)
            record = {turnID, {}};
    }
    const std::optional<WorkContextSnapshot> snapshot = observedSnapshot ? observedSnapshot : boundary_.snapshot();
    if (snapshot) {
        for (const WorkContextItem& item : snapshot->allItems()) {
            if (resumed || !s_.baseline.contains(item.ref))
                s_.baseline.insert(item.ref, item);
        }
        readRevision_ = snapshot->revision();
    }
    if (!resumed) {
        s_.protectedFrom = std::max<qint64>(0, s_.messages.size() - 1);
        for (qsizetype i = s_.messages.size() - 1; i >= 0; --i) {
            if (s_.messages.at(i).role == QLatin1String("user") && s_.messages.at(i).content == userText) {
                s_.protectedFrom = i;
                break;
            }
        }
    }
}

QCoro::Task<RunResult> ConversationAgentTurn::run(QString userText, QUuid sessionID, QString turnID,
                                                  QList<ConversationModelMessage> initialMessages,
                                                  std::optional<WorkContextSnapshot> observedSnapshot,
                                                  std::optional<TurnRunState> resume)
{
    setUp(std::move(userText), sessionID, std::move(turnID), std::move(initialMessages), std::move(observedSnapshot),
          std::move(resume));
    bool cancelledNow = cancelled();
    while (true) {
        if (cancelledNow)
            co_return stopCancelled();
        if (overBudget()) {
            if (auto folded = ToolPairCompaction::compact(s_.messages, s_.protectedFrom, s_.pairSummaries))
                s_.messages = std::move(*folded);
        }
        while (overBudget()) {
            qsizetype drop = -1;
            for (qsizetype i = 0; i < s_.protectedFrom && i < s_.messages.size(); ++i) {
                if (s_.messages.at(i).role != QLatin1String("system")) {
                    drop = i;
                    break;
                }
            }
            if (drop < 0)
                break;
            s_.messages.removeAt(drop);
            s_.protectedFrom -= 1;
        }
        if (overBudget())
            co_return stop(Stop::budgetExceeded,
                           partialResult(L10n::string(QStringLiteral("对话上下文已达预算上限，本轮已停下。这不代表任务已经完成，以下是停下前已经完成的部分。")), {}),
                           QStringLiteral("超出网关预算约束"));
        s_.budget.steps += 1;
        s_.progress.unknownThisRound = false;
        s_.progress.argumentErrorThisRound = false;

        const QList<ConversationToolDescriptor> tools = boundary_.listTools();
        QList<ConversationToolDescriptor> offered;
        QStringList offeredNames;
        for (const ConversationToolDescriptor& tool : tools) {
            if (tool.modelCallable && tool.availability.isAvailable) {
                offered.append(tool);
                offeredNames.append(tool.name);
            }
        }
        if (s_.traceCatalogVersion.isEmpty())
            s_.traceCatalogVersion = ToolCatalogVersion::of(offered);
        report({ConversationTurnEvent::ModelStarted{s_.sessionID, s_.turnID, s_.budget.steps}});

        std::function<QCoro::Task<ConversationModelReply>(std::stop_token)> request =
            [provider = provider_, messages = s_.messages, offered](std::stop_token token) {
                return turnAskModel(provider, messages, offered, std::move(token));
            };
        const Abandonable<ConversationModelReply> answer = co_await wait<ConversationModelReply>(std::move(request));
        if (answer.abandoned())
            co_return stopCancelled();
        if (answer.error) {
            const QString description = turnErrorDescription(answer.error);
            // Written in the running language, like the description it carries.
            co_return stop(Stop::error, L10n::format(QStringLiteral("模型请求失败：%@"), description), description);
        }
        if (cancelled())
            co_return stopCancelled();
        ConversationModelReply reply = *answer.value;
        s_.traceModelOutputs.append(TurnTraceRedactor::modelOutput(reply, s_.budget.steps));

        const bool firstStrike = s_.budget.consecutiveFormatIssues == 0;
        if (reply.stopReason.isTruncated()) {
            if (firstStrike) {
                s_.firstWasTruncation = true;
                s_.firstWasTextToolCall = false;
            }
            s_.budget.consecutiveFormatIssues += 1;
            ConversationModelMessage assistant = turnMessage(QStringLiteral("assistant"), reply.text.value_or(QString()));
            assistant.toolCalls = reply.toolCalls;
            s_.messages.append(assistant);
            for (const ConversationModelToolCall& call : reply.toolCalls)
                s_.messages.append(toolMessage(
                    call, ConversationToolResult::failed(call.id, QStringLiteral("模型回复因长度上限被截断，该调用没有执行"))));
            if (s_.budget.formatCorrectionExhausted()) {
                if (s_.firstWasTruncation)
                    co_return stop(Stop::error,
                                   L10n::string(QStringLiteral("模型连续两次因为长度上限被截断，本轮已停下；这两次回复里的工具调用一个都没有执行，这不代表任务已经完成。")),
                                   QStringLiteral("模型回复因长度上限被截断（finish_reason=length）"));
                co_return stop(Stop::error,
                               L10n::string(QStringLiteral("模型没有返回可解析或可执行的回复，本轮已停下；这两次回复里的工具调用一个都没有执行，这不代表任务已经完成。")),
                               QStringLiteral("模型回复无法解析或被截断"));
            }
            s_.messages.append(turnMessage(
                QStringLiteral("user"),
                QStringLiteral("你上一条回复因为长度上限被截断，其中的工具调用一个都没有执行。请重新给出完整回复：要调用工具就完整给出调用与参数；不需要工具就直接用文字把话说完。")));
            cancelledNow = cancelled();
            continue;
        }

        std::optional<ConversationModelReply::FormatIssue> issue = reply.formatIssue;
        bool textToolCall = false;
        QList<RoundCall> calls;
        if (!issue && reply.toolCalls.isEmpty() && reply.text
            && ConversationAgentRunner::looksLikeTextToolCall(*reply.text, offeredNames)) {
            textToolCall = true;
            issue = ConversationModelReply::FormatIssue{
                *reply.text, QStringLiteral("模型没有按工具协议回复：把工具调用写在了正文里"),
                QStringLiteral("你上一条回复把工具调用写在了正文里，这不会被执行。请通过工具调用接口调用工具，不要把调用写在正文里；不需要工具时直接用文字回复用户。")};
        }
        if (!issue) {
            for (const ConversationModelToolCall& call : reply.toolCalls) {
                std::optional<ConversationJSON> arguments = ConversationAgentRunner::parseArguments(call.arguments);
                if (!arguments) {
                    issue = ConversationModelReply::FormatIssue{
                        QStringLiteral("（调用 ") + call.name + QStringLiteral("，参数：")
                            + text::graphemes(call.arguments).mid(0, 300).join(QString()) + QStringLiteral("）"),
                        QStringLiteral("工具 ") + call.name + QStringLiteral(" 的参数不是合法 JSON"), std::nullopt};
                    break;
                }
                calls.append({call, std::move(*arguments)});
            }
        }
        if (issue) {
            if (firstStrike) {
                s_.firstWasTextToolCall = textToolCall;
                s_.firstWasTruncation = false;
            }
            s_.budget.consecutiveFormatIssues += 1;
            if (s_.budget.formatCorrectionExhausted()) {
                // The reply is shown in the chat, in the running language; the reason stays as
                // written for the trace (and went to the model as written).
                if (textToolCall) {
                    const bool nothingRan = s_.budget.toolCallsCount == 0;
                    const QString reply =
                        s_.firstWasTextToolCall
                            ? (nothingRan ? QStringLiteral("模型没有按工具协议回复，连续两次把工具调用写成了文字，本轮没有执行任何操作。")
                                          : QStringLiteral("模型没有按工具协议回复，连续两次把工具调用写成了文字，这两次回复里的内容没有执行任何操作。"))
                            : (nothingRan ? QStringLiteral("模型没有按工具协议回复，本轮已停下，本轮没有执行任何操作。")
                                          : QStringLiteral("模型没有按工具协议回复，本轮已停下，这两次回复里的内容没有执行任何操作。"));
                    co_return stop(Stop::error, L10n::string(reply), issue->reason);
                }
                co_return stop(Stop::error,
                               L10n::format(QStringLiteral("模型连续两次返回了无法解析的内容（%@），本轮已停下，没有执行这两次回复里的任何操作。"),
                                            L10n::fromComposed(issue->reason, {QStringLiteral("工具 %@ 的参数不是合法 JSON")})),
                               issue->reason);
            }
            s_.messages.append(
                turnMessage(QStringLiteral("assistant"), issue->raw.isEmpty() ? QStringLiteral("（无有效输出）") : issue->raw));
            s_.messages.append(turnMessage(QStringLiteral("user"),
                                           issue->correction.value_or(ConversationAgentRunner::defaultCorrection(issue->reason))));
            cancelledNow = cancelled();
            continue;
        }

        s_.budget.consecutiveFormatIssues = 0;
        if (calls.isEmpty()) {
            if (std::optional<RunResult> done = finalAnswer(reply))
                co_return std::move(*done);
            cancelledNow = cancelled();
            continue;
        }
        for (RoundCall& call : calls) {
            if (call.call.id.isEmpty())
                call.call.id = QStringLiteral("call-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        }
        if (reply.text) {
            const QString trimmed = text::trimmed(*reply.text);
            if (!trimmed.isEmpty() && !interimTexts_.contains(trimmed))
                interimTexts_.append(trimmed);
        }
        ConversationModelMessage assistant = turnMessage(QStringLiteral("assistant"), reply.text.value_or(QString()));
        for (const RoundCall& call : calls)
            assistant.toolCalls.append(call.call);
        s_.messages.append(assistant);
        std::optional<RunResult> done = co_await runCalls(calls, tools, offeredNames);
        if (done)
            co_return std::move(*done);
        cancelledNow = cancelled();
    }
}

std::optional<RunResult> ConversationAgentTurn::finalAnswer(const ConversationModelReply& reply)
{
    const QString text = reply.text.value_or(QString());
    const QString trimmed = text::trimmed(text);
    QStringList earlierTexts;
    for (const QString& interim : interimTexts_) {
        if (!trimmed.contains(interim))
            earlierTexts.append(interim);
    }
    const QString earlier = earlierTexts.join(QStringLiteral("\n\n"));
    const QString answer = earlier.isEmpty() ? text : trimmed.isEmpty() ? earlier : earlier + QStringLiteral("\n\n") + text;
    const std::optional<QString> changedLine =
        askedWhetherChanged_ ? std::optional<QString>(L10n::string(QStringLiteral("本轮记录：没有改动任何任务或日程。"))) : std::nullopt;

    if (!s_.executionReads.isEmpty())
        return stop(Stop::completed, ExecutionReadCollecting::finalReply(s_.executionReads, answer, changedLine), std::nullopt);
    if (s_.attemptedWriteCalls >= 1) {
        QString outcome = s_.ledger.render();
        if (const QString receipts = s_.sideEffectReceipts.render(); !receipts.isEmpty())
            outcome += u'\n' + receipts;
        report({ConversationTurnEvent::Final{s_.sessionID, s_.turnID, outcome}});
        return result(Stop::completed, outcome, std::nullopt);
    }
    if (verification_) {
        const QList<TaskQueryScope> uncovered = verification_->uncoveredScopes(s_.evidence.entries);
        if (!uncovered.isEmpty()) {
            if (!correctionSent_) {
                s_.messages.append(turnMessage(QStringLiteral("assistant"), text.isEmpty() ? QStringLiteral("（无有效输出）") : text));
                s_.messages.append(turnMessage(QStringLiteral("user"), verification_->correction()));
                correctionSent_ = true;
                return std::nullopt;
            }
            return stop(Stop::completed, s_.evidence.render(uncovered), QStringLiteral("required_query_uncovered"));
        }
    }
    const QString modelPart = s_.evidence.hasUnsupportedFailure() ? QString() : answer;
    QStringList parts;
    for (const QString& part : {s_.evidence.render({}), ConversationAgentRunner::noWriteReply(modelPart, changedLine)}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    QString replyText = parts.join(u'\n');
    if (replyText.isEmpty() && s_.sideEffectReceipts.render().isEmpty())
        replyText = L10n::string(QStringLiteral("模型这次没有返回内容。"));
    return stop(Stop::completed, replyText, std::nullopt);
}

QCoro::Task<std::optional<RunResult>> ConversationAgentTurn::runCalls(QList<RoundCall> calls,
                                                                      QList<ConversationToolDescriptor> tools,
                                                                      QStringList offeredNames)
{
    const auto modelCalls = [&calls](qsizetype from) {
        QList<ConversationModelToolCall> list;
        for (qsizetype k = from; k < calls.size(); ++k)
            list.append(calls.at(k).call);
        return list;
    };
    for (qsizetype index = 0; index < calls.size(); ++index) {
        const ConversationModelToolCall call = calls.at(index).call;
        const ConversationJSON arguments = calls.at(index).arguments;
        const QString& name = call.name;

        if (s_.budget.toolCallsCount - s_.budget.toolQuotaBase >= policy().maxToolAttempts) {
            const QList<ConversationModelToolCall> cut = modelCalls(index);
            RunResult tripped = co_await tripCircuitBreaker(cut);
            co_return std::move(tripped);
        }
        s_.budget.toolCallsCount += 1;
        s_.executedToolNames.append(name);
        const QString requestKey = name + u'|' + ConversationAgentProtocol::argumentsDigest(turnWithoutExpected(arguments));

        if (TurnProgressTracker::isPollingTool(name)) {
            const double pause = s_.progress.pollWait(requestKey, boundary_.now(), policy().pollInterval);
            if (pause > 0) {
                std::function<QCoro::Task<bool>(std::stop_token)> sleeping =
                    [sleep = boundary_.pollSleep, pause](std::stop_token token) {
                        return turnSleepThenTrue(sleep, pause, std::move(token));
                    };
                const Abandonable<bool> slept = co_await wait<bool>(std::move(sleeping));
                if (slept.abandoned()) {
                    s_.pendingCalls = modelCalls(index);
                    co_return stopCancelled();
                }
            }
            s_.progress.notePoll(requestKey, boundary_.now());
        }
        if (cancelled()) {
            s_.pendingCalls = modelCalls(index);
            co_return stopCancelled();
        }

        const bool listed = std::any_of(tools.cbegin(), tools.cend(),
                                        [&name](const ConversationToolDescriptor& tool) { return tool.name == name; });
        const ConversationAgentRunner::Resolution resolution =
            runner_.resolveToolCall(call.id, name, arguments, s_.sessionID, s_.baseline, frozenNow_, zone_);
        const ConversationToolCall* resolved = std::get_if<ConversationToolCall>(&resolution);
        const ConversationJSON resolvedArguments = resolved ? resolved->arguments : arguments;
        const QString idempotencyDigest = ConversationAgentProtocol::argumentsDigest(turnWithoutExpected(resolvedArguments));

        if (const auto record = runner_.idempotentResults_.constFind(s_.sessionID);
            record != runner_.idempotentResults_.constEnd() && record->entries.contains(call.id)) {
            const ConversationAgentRunner::IdempotentEntry entry = record->entries.value(call.id);
            const ConversationToolResult reused =
                entry.name == name && entry.digest == idempotencyDigest
                    ? entry.result
                    : ConversationToolResult::failed(
                          call.id, QStringLiteral("同一 callID 已在本轮用于另一次不同参数的调用（工具/参数不一致），本次未执行"));
            s_.traceCalls.append(TurnTraceRecord::ToolCall::make(call.id, name, arguments, reused, false, true));
            s_.messages.append(toolMessage(call, reused));
            continue;
        }
        const bool isWrite = ConversationAgentRunner::writeTools().contains(name);
        const QString stepID =
            ConversationAgentRunner::writeStepID(s_.turnID, name, ConversationAgentProtocol::argumentsDigest(arguments));
        if (isWrite) {
            std::optional<ConversationToolResult> stored;
            if (const auto it = s_.completedWriteSteps.constFind(stepID); it != s_.completedWriteSteps.constEnd())
                stored = *it;
            else if (runner_.checkpointStore_)
                stored = runner_.checkpointStore_->writeStep(stepID);
            if (stored) {
                s_.traceCalls.append(TurnTraceRecord::ToolCall::make(call.id, name, arguments, *stored, false, true));
                s_.messages.append(toolMessage(call, *stored));
                continue;
            }
        }

        report({ConversationTurnEvent::ToolStarted{s_.sessionID, s_.turnID, call.id, name}});
        std::optional<ConversationToolCall> executed;
        ConversationToolResult result;
        if (resolved) {
            s_.budget.hostExecutions += 1;
            std::function<QCoro::Task<ConversationToolResult>(std::stop_token)> execution =
                [execute = boundary_.execute, resolvedCall = *resolved](std::stop_token token) {
                    return execute(resolvedCall, std::move(token));
                };
            const Abandonable<ConversationToolResult> outcome = co_await wait<ConversationToolResult>(std::move(execution));
            if (!outcome.value) {
                s_.pendingCalls = modelCalls(index);
                co_return stopCancelled();
            }
            executed = *resolved;
            result = *outcome.value;
        } else {
            result = std::get<ConversationToolResult>(resolution);
        }
        if (!listed && result.status == ConversationToolStatus::failed)
            result = ConversationToolResult::failed(call.id,
                                                    ConversationAgentRunner::withAvailableTools(result.failureReason, offeredNames));
        report({ConversationTurnEvent::ToolFinished{s_.sessionID, s_.turnID, call.id, name,
                                                  result.status == ConversationToolStatus::ok}});
        if (const auto record = runner_.idempotentResults_.find(s_.sessionID); record != runner_.idempotentResults_.end())
            record->entries.insert(call.id, {name, idempotencyDigest, result});
        if (executed && isWrite && result.status == ConversationToolStatus::ok) {
            s_.completedWriteSteps.insert(stepID, result);
            if (runner_.checkpointStore_) {
                try {
                    runner_.checkpointStore_->recordWriteStep(stepID, s_.sessionID, s_.turnID, name, result, boundary_.now());
                } catch (const std::exception&) {
                    // The step stays in completedWriteSteps for this run; only a restart loses it.
                }
            }
        }
        s_.traceCalls.append(TurnTraceRecord::ToolCall::make(call.id, name, arguments, result, executed.has_value(), false));
        s_.allReceipts.append(result.receipts);
        s_.allItems.append(result.items);
        if (executed)
            boundary_.onToolResult(*executed, result);
        if (executed && name == QLatin1String("read_execution_result"))
            ExecutionReadCollecting::record(s_.executionReads, result);
        if (executed && conversation_tool_category::of(name) == ConversationToolCategory::loggedSideEffect)
            s_.sideEffectReceipts.record(result);
        if (isWrite) {
            s_.attemptedWriteCalls += 1;
            for (const ConversationToolItemResult& item : result.items) {
                if (item.status == ConversationToolItemResult::Status::ok && ConversationResultCode::fromRaw(item.code).countsAsWrite())
                    s_.writesCount += 1;
            }
            const std::optional<WorkContextSnapshot> fresh = boundary_.snapshot();
            if (fresh) {
                for (const ConversationToolItemResult& item : result.items) {
                    if (item.status != ConversationToolItemResult::Status::ok || !item.ref)
                        continue;
                    if (std::optional<WorkContextItem> now = fresh->item(*item.ref))
                        s_.baseline.insert(*item.ref, *now);
                    else
                        s_.baseline.remove(*item.ref);
                }
            }
            const auto titleOf = [this, &fresh](const WorkItemReference& ref) -> std::optional<QString> {
                if (const auto it = s_.baseline.constFind(ref); it != s_.baseline.constEnd())
                    return it->title;
                if (fresh) {
                    if (std::optional<WorkContextItem> item = fresh->item(ref))
                        return item->title;
                }
                return std::nullopt;
            };
            const auto dateOf = [&fresh](const QString& id) -> std::optional<QDateTime> {
                if (!fresh)
                    return std::nullopt;
                if (std::optional<WorkContextItem> item = fresh->item({WorkItemReference::Source::timeline, id}))
                    return item->date;
                return std::nullopt;
            };
            s_.ledger.record(name, resolvedArguments, result, titleOf, dateOf);
        }
        if (cancelled()) {
            s_.pendingCalls = modelCalls(index + 1);
            co_return stopCancelled();
        }
        if (executed && name == QLatin1String("query_tasks")) {
            const QString scope = resolvedArguments.objectValue()
                                      .value_or(ConversationJSON::Object{})
                                      .value(QStringLiteral("scope"))
                                      .stringValue()
                                      .value_or(QString());
            s_.evidence.record(call.id, name, scope, s_.sessionID, result, boundary_.now());
        }
        if (name == QLatin1String("query_tasks") && result.data) {
            try {
                const auto data = result.data->decoded<ConversationQueryTasksResultData>();
                QList<WorkItemReference> pageRefs;
                for (const ConversationTaskSummary& summary : data.items)
                    pageRefs.append(summary.ref);
                runner_.registerResultSet(data.resultSetID, data.allRefs.value_or(pageRefs), s_.sessionID, pageRefs);
                if (!s_.resultSetIDs.contains(data.resultSetID))
                    s_.resultSetIDs.append(data.resultSetID);
                for (const ConversationTaskSummary& summary : data.items) {
                    WorkContextItem fallback;
                    fallback.ref = summary.ref;
                    WorkContextItem item = s_.baseline.value(summary.ref, fallback);
                    item.title = summary.title;
                    item.date = summary.scheduledDate;
                    s_.baseline.insert(summary.ref, item);
                }
            } catch (const std::exception&) {
                // Data that is no query page registers nothing.
            }
        }
        if (result.status == ConversationToolStatus::awaitingReview)
            co_return stop(Stop::awaitingReview, ConversationAgentRunner::awaitingReviewReply(), QStringLiteral("等待用户核对"));

        TurnProgressTracker::Kind kind = TurnProgressTracker::Kind::normal;
        if (result.status == ConversationToolStatus::failed && !listed) {
            kind = TurnProgressTracker::Kind::unknownTool;
        } else if (executed && result.status == ConversationToolStatus::failed) {
            const std::optional<ConversationToolResult> check = ConversationToolCatalog::argumentFailure(*executed, tools);
            if (check && check->failureReason == result.failureReason)
                kind = TurnProgressTracker::Kind::argumentError;
        }
        if (const std::optional<TurnProgressTracker::Stop> loop = s_.progress.observe(name, requestKey, result, kind, policy()))
            co_return stopKeepingCompleted(Stop::loopDetected, loop->head(policy(), offeredNames), loop->explanation(policy()));

        std::optional<QueryEvidence> evidence;
        for (qsizetype k = s_.evidence.entries.size() - 1; k >= 0; --k) {
            if (s_.evidence.entries.at(k).callID == call.id) {
                evidence = s_.evidence.entries.at(k);
                break;
            }
        }
        if (std::optional<QString> line = ToolPairCompaction::line(call.id, name, call.arguments, result, evidence))
            s_.pairSummaries.insert(call.id, *line);
        s_.messages.append(toolMessage(call, result));
    }
    co_return std::nullopt;
}

QCoro::Task<RunResult> ConversationAgentTurn::tripCircuitBreaker(QList<ConversationModelToolCall> unexecuted)
{
    s_.pendingCalls = unexecuted;
    const QString cap = QString::number(policy().maxToolAttempts);
    const QString head = L10n::format(
        QStringLiteral("已达到每轮工具调用的紧急熔断上限（%lld 次），已安全停下。这不代表任务已经完成：超出上限的调用没有执行，以下是停下前已经完成的部分。"),
        qint64(policy().maxToolAttempts));
    const QString explanation = QStringLiteral("已达到紧急熔断上限（") + cap + QStringLiteral(" 次工具调用）");
    if (cancelled())
        co_return stopCancelled();
    for (const ConversationModelToolCall& call : unexecuted)
        s_.messages.append(toolMessage(call, ConversationToolResult::failed(call.id, QStringLiteral("本轮工具额度已用完，该调用未执行"))));
    s_.messages.append(turnMessage(QStringLiteral("user"), ConversationAgentRunner::wrapUpInstruction()));
    const QString partial = partialResult(head, unexecuted);
    if (overBudget())
        co_return stop(Stop::maxStepsReached, partial, explanation);
    s_.budget.steps += 1;
    report({ConversationTurnEvent::ModelStarted{s_.sessionID, s_.turnID, s_.budget.steps}});
    std::function<QCoro::Task<ConversationModelReply>(std::stop_token)> request =
        [provider = provider_, messages = s_.messages](std::stop_token token) {
            return turnAskModel(provider, messages, {}, std::move(token));
        };
    const Abandonable<ConversationModelReply> answer = co_await wait<ConversationModelReply>(std::move(request));
    if (answer.abandoned())
        co_return stopCancelled();
    if (answer.error)
        co_return stop(Stop::maxStepsReached, partial, explanation);
    if (cancelled())
        co_return stopCancelled();
    const ConversationModelReply& reply = *answer.value;
    const QString wrapUp = text::trimmed(reply.text.value_or(QString()));
    QStringList names;
    for (const ConversationToolDescriptor& tool : boundary_.listTools())
        names.append(tool.name);
    if (!reply.formatIssue && reply.toolCalls.isEmpty() && !wrapUp.isEmpty()
        && !ConversationAgentRunner::looksLikeTextToolCall(wrapUp, names))
        co_return stop(Stop::maxStepsReached,
                       partial + u'\n' + L10n::string(QStringLiteral("模型的收尾说明（未经核对，这不代表任务已经完成）：")) + u'\n' + wrapUp,
                       explanation);
    co_return stop(Stop::maxStepsReached, partial, explanation);
}

RunResult ConversationAgentTurn::stop(Stop reason, const QString& reply, const std::optional<QString>& explanation)
{
    saveCheckpoint(reason, explanation);
    QString text = reply;
    if (s_.attemptedWriteCalls >= 1)
        text += u'\n' + s_.ledger.render();
    if (reason == Stop::cancelled && s_.attemptedWriteCalls == 0)
        text += u'\n' + L10n::string(QStringLiteral("取消前没有改动任何任务或日程。"));
    if (const QString receipts = s_.sideEffectReceipts.render(); !receipts.isEmpty())
        text += u'\n' + receipts;
    if (reason == Stop::completed)
        report({ConversationTurnEvent::Final{s_.sessionID, s_.turnID, text}});
    else
        report({ConversationTurnEvent::Stopped{s_.sessionID, s_.turnID, reason, explanation}});
    return result(reason, text, explanation);
}

RunResult ConversationAgentTurn::stopKeepingCompleted(Stop reason, const QString& head, const QString& explanation)
{
    QStringList parts{head};
    if (const QString evidence = s_.evidence.render({}); !evidence.isEmpty())
        parts.append(evidence);
    if (!s_.executionReads.isEmpty())
        parts.append(ExecutionReadCollecting::render(s_.executionReads));
    return stop(reason, parts.join(u'\n'), explanation);
}

RunResult ConversationAgentTurn::result(Stop reason, const QString& reply, const std::optional<QString>& explanation)
{
    RunResult run;
    run.stopReason = reason;
    run.stepsCount = s_.budget.steps;
    run.finalReply = reply;
    run.receipts = s_.allReceipts;
    run.toolCallsCount = s_.budget.toolCallsCount;
    run.stopExplanation = explanation;
    run.writesCount = s_.writesCount;
    run.executedToolNames = s_.executedToolNames;
    run.operationSummary = ConversationAgentRunner::operationSummary(s_.allItems);
    run.attemptedWriteCalls = s_.attemptedWriteCalls;
    run.evidence = s_.evidence.entries;
    run.hostExecutionsCount = s_.budget.hostExecutions;
    run.trace = makeTrace(reason, explanation);
    return run;
}

QString ConversationAgentTurn::partialResult(const QString& head, const QList<ConversationModelToolCall>& unexecuted) const
{
    QStringList lines{head};
    if (!unexecuted.isEmpty()) {
        QStringList names;
        for (const ConversationModelToolCall& call : unexecuted) {
            if (!names.contains(call.name))
                names.append(call.name);
        }
        lines.append(L10n::format(QStringLiteral("未完成的部分：还有 %lld 个工具调用没有执行（%@）。"), qint64(unexecuted.size()),
                                  names.join(P(QStringLiteral("、"), QStringLiteral(", ")))));
    }
    lines.append(s_.evidence.render({}));
    if (!s_.executionReads.isEmpty())
        lines.append(ExecutionReadCollecting::render(s_.executionReads));
    lines.removeAll(QString());
    return lines.join(u'\n');
}

TurnTraceRecord ConversationAgentTurn::makeTrace(Stop reason, const std::optional<QString>& explanation) const
{
    TurnTraceRecord trace;
    trace.turnID = s_.turnID;
    trace.sessionID = s_.sessionID;
    trace.createdAt = boundary_.now();
    if (verification_) {
        for (const TaskQueryScope scope : verification_->requestedScopes())
            trace.requestedScope.append(task_query_scope::rawValue(scope));
    }
    trace.toolCatalogVersion = s_.traceCatalogVersion;
    trace.toolCalls = s_.traceCalls;
    for (const QueryEvidence& entry : s_.evidence.entries) {
        trace.queries.append({entry.callID, entry.scope,
                              entry.status == QueryEvidence::Status::succeeded ? QStringLiteral("succeeded") : QStringLiteral("failed"),
                              entry.resultSetID, entry.snapshotRevision, entry.totalCount, entry.pageCount,
                              entry.remainingCount, entry.sessionDraftCount});
        trace.evidenceRefs.append(entry.callID);
    }
    trace.budget = {s_.budget.steps, s_.budget.toolCallsCount, s_.budget.hostExecutions, policy().maxToolAttempts};
    trace.stopReason = toRaw(reason);
    if (explanation)
        trace.stopExplanation = turnCutGraphemes(SecretRedaction::redactingSecrets(*explanation), 300);
    trace.modelOutputAttachment = turnCutGraphemes(s_.traceModelOutputs.join(QStringLiteral("\n\n")), 16000);
    return trace;
}

void ConversationAgentTurn::saveCheckpoint(Stop reason, const std::optional<QString>& explanation)
{
    const QUuid session = s_.sessionID;
    if (reason == Stop::maxStepsReached || reason == Stop::budgetExceeded || reason == Stop::cancelled) {
        TurnRunState state = s_;
        state.frozenNow = frozenNow_;
        state.frozenTimeZoneIdentifier = QString::fromUtf8(zone_.id());
        const ConversationTurnCheckpoint info = ConversationAgentRunner::checkpointInfo(
            state, reason, explanation, readRevision_, policy().maxToolAttempts);
        runner_.checkpoints_.insert(session, {info, state});
        if (runner_.checkpointStore_) {
            try {
                runner_.checkpointStore_->save({info, state}, session);
            } catch (const std::exception&) {
                // The checkpoint in memory stands; only a restart would lose it.
            }
        }
        return;
    }
    runner_.checkpoints_.remove(session);
    if (runner_.checkpointStore_) {
        try {
            runner_.checkpointStore_->clearSession(session);
        } catch (const std::exception&) {
            // Nothing to keep; a stale row is cleared by the next turn.
        }
    }
}

} // namespace vesk
