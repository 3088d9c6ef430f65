// The local reply JSON of the chat's local path, its strict reader and the texts the local path
// writes itself.
#include "core/chat_actions/local_reply_text.h"

#include "core/base/text_units.h"
#include "core/chat_actions/conversation_intent_resolver.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/engine/conversation_receipt_text.h"
#include "core/execution/agent_discovery.h"
#include "core/inbox/schedule_text_hint.h"
#include "core/planning/task_query_service.h"
#include "core/planning/work_context_query.h"
#include "core/toolhost/conversation_task_tool_mapping.h"
#include "core/tools/conversation_when_expression.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace vesk {

namespace {

using text::u;
using text::uList;
using Intent = WorkContextQuery::Intent;
using Source = WorkItemReference::Source;

bool replyHasAnyOf(const QString& text, const QStringList& words)
{
    return std::any_of(words.cbegin(), words.cend(), [&](const QString& word) { return text.contains(word); });
}

const QRegularExpression& replyLeakPattern()
{
    static const QRegularExpression pattern(
        u("(?:timeline|suggestion|sessionDraft|execution):|[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    return pattern;
}

const QRegularExpression& createTitlePattern()
{
    static const QRegularExpression pattern(u("(?:timeline|suggestion|sessionDraft|execution):|[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}"));
    return pattern;
}

const QRegularExpression& draftTitlePattern()
{
    static const QRegularExpression pattern(u("(?:timeline|suggestion|sessionDraft):|[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}"));
    return pattern;
}

const QStringList& replyQuestionWords()
{
    static const QStringList words = uList({"如何", "怎么", "怎样", "哪些", "有什么", "为什么", "多少"});
    return words;
}

const QStringList& replyRefusalWords()
{
    static const QStringList words = uList({"不要", "别", "先不", "不加入", "不安排", "不派发"});
    return words;
}

// The words the user's own message must contain for the model to propose each action.
const QHash<QString, QStringList>& replyActionWords()
{
    static const QHash<QString, QStringList> words = {
        {u("schedule"), uList({"安排", "加入", "排在", "排到", "放进", "排进", "日历", "日程"})},
        {u("prepareDispatch"), uList({"执行", "派发", "分发", "交给", "处理"})},
        {u("select"), uList({"选", "第", "只要", "只留"})},
        {u("edit"), uList({"改", "换成", "更新", "调整", "推迟", "提前", "重命名", "改名", "说明"})},
        {u("createInstance"), uList({"再建", "再建一项", "再来一项", "照", "同样", "复制", "新建一个"})},
    };
    return words;
}

// "source:id" split at its first colon; nothing unless both parts are there and the source is known.
std::optional<WorkItemReference> replyReferenceFromText(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == text.size() - 1)
        return std::nullopt;
    const std::optional<Source> source = WorkItemReference::sourceFromRaw(text.left(colon));
    if (!source)
        return std::nullopt;
    return WorkItemReference{*source, text.mid(colon + 1)};
}

QString replyKeyOf(const WorkItemReference& ref)
{
    return WorkItemReference::toRaw(ref.source) + QLatin1Char(':') + ref.id;
}

std::optional<QStringList> replyStringArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

std::optional<QList<QJsonObject>> replyObjectArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> objects;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        objects.append(element.toObject());
    }
    return objects;
}

std::optional<QString> replyStringMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

bool isLocalReplyQuery(Intent intent)
{
    return WorkContextQuery::isQuery(intent) || intent == Intent::queryExecutions;
}

// A receipt as the chat shows it, in the running language (OperationReceipt::text() is the
// Chinese line the model reads).
QString shownReceiptText(const OperationReceipt& receipt)
{
    const QString status = L10n::string(displayName(receipt.status));
    return receipt.failureReason
        ? L10n::format(QStringLiteral("「%@」%@：%@。"), receipt.itemTitle, status, ConversationReceiptText::shownLine(*receipt.failureReason))
        : L10n::format(QStringLiteral("「%@」%@。"), receipt.itemTitle, status);
}

} // namespace

namespace LocalReplyText {

std::optional<Reply> parse(const QString& modelText, const QSet<WorkItemReference>& allowed, const WorkContextSnapshot& snapshot,
                           bool allowsDrafts, const QList<AgentTarget>& available, const QString& userText, const QDateTime& now,
                           const QTimeZone& timeZone)
{
    QString cleaned = modelText;
    cleaned.remove(QStringLiteral("```json"));
    cleaned.remove(QStringLiteral("```"));
    cleaned = text::trimmed(cleaned);
    static const QRegularExpression objectPattern(QStringLiteral("\\{[\\s\\S]*\\}"));
    const QRegularExpressionMatch objectMatch = objectPattern.match(cleaned);
    if (!objectMatch.hasMatch())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(objectMatch.captured(0).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();

    const std::optional<QString> replyText = replyStringMember(root, "reply");
    if (!replyText || text::isBlank(*replyText))
        return std::nullopt;
    Reply reply;
    reply.text = *replyText;

    if (const std::optional<QStringList> entries = replyStringArray(root.value(QLatin1String("recommendations")))) {
        QList<WorkItemReference> kept;
        for (const QString& entry : *entries) {
            const std::optional<WorkItemReference> ref = replyReferenceFromText(entry);
            if (!ref || !allowed.contains(*ref))
                return std::nullopt;
            if (!kept.contains(*ref))
                kept.append(*ref);
        }
        reply.refs = kept.mid(0, 5);
    }

    for (const WorkItemReference& ref : allowed) {
        const std::optional<WorkContextItem> item = snapshot.item(ref);
        if (!item)
            continue;
        const QString key = replyKeyOf(ref);
        reply.text.replace(QLatin1Char('[') + key + QLatin1Char(']'), QStringLiteral("「") + item->title + QStringLiteral("」"));
        reply.text.replace(key, item->title);
        if (!ref.id.isEmpty())
            reply.text.replace(ref.id, item->title);
    }
    if (replyLeakPattern().match(reply.text).hasMatch())
        return std::nullopt;

    if (allowsDrafts) {
        if (const std::optional<QList<QJsonObject>> entries = replyObjectArray(root.value(QLatin1String("drafts")))) {
            for (const QJsonObject& entry : entries->mid(0, 4)) {
                const QString title = text::trimmed(replyStringMember(entry, "title").value_or(QString()));
                if (title.isEmpty() || draftTitlePattern().match(title).hasMatch())
                    continue;
                ConversationDraftTask draft;
                draft.id = QUuid::createUuid();
                draft.title = title;
                draft.detail = replyStringMember(entry, "detail").value_or(QString());
                const std::optional<AgentTarget> target = resolveAgentTarget(replyStringMember(entry, "agentName"), available);
                if (replyStringMember(entry, "executor") == QStringLiteral("agent") && target) {
                    draft.executor = ConversationDraftTask::Executor::agent;
                    draft.agentName = AgentToolRegistry::adapter(*target).descriptor().displayName;
                }
                reply.drafts.append(draft);
            }
        }
    }

    const QJsonValue actionValue = root.value(QLatin1String("action"));
    if (!actionValue.isObject())
        return reply;
    const QJsonObject actionObject = actionValue.toObject();
    const std::optional<QString> type = replyStringMember(actionObject, "type");
    if (!type || *type == QStringLiteral("none"))
        return reply;
    const auto words = replyActionWords().constFind(*type);
    if (words == replyActionWords().constEnd())
        return std::nullopt;
    // The model may only propose what the user's own words ask for, and never against them.
    if (!replyHasAnyOf(userText, *words) || replyHasAnyOf(userText, replyQuestionWords()) || replyHasAnyOf(userText, replyRefusalWords()))
        return std::nullopt;

    ProposedAction action;
    action.type = *type;
    action.agentName = replyStringMember(actionObject, "agentName");
    if (*type == QStringLiteral("createInstance")) {
        const QString title = text::trimmed(replyStringMember(actionObject, "title").value_or(QString()));
        if (title.isEmpty() || createTitlePattern().match(title).hasMatch())
            return std::nullopt;
        action.createTitle = title;
        action.createDetail = text::trimmed(replyStringMember(actionObject, "detail").value_or(QString()));
    } else {
        const std::optional<QStringList> entries = replyStringArray(actionObject.value(QLatin1String("refs")));
        if (!entries || entries->isEmpty())
            return std::nullopt;
        for (const QString& entry : *entries) {
            const std::optional<WorkItemReference> ref = replyReferenceFromText(entry);
            if (!ref || ref->source == Source::execution || !allowed.contains(*ref))
                return std::nullopt;
            if (!action.refs.contains(*ref))
                action.refs.append(*ref);
        }
    }

    if (*type == QStringLiteral("edit")) {
        const QJsonObject fields = actionObject.value(QLatin1String("fields")).toObject();
        if (const std::optional<QString> title = replyStringMember(fields, "title"); title && !text::isBlank(*title))
            action.fields.append({ConversationEditField::Title{text::trimmed(*title)}});
        if (const std::optional<QString> detail = replyStringMember(fields, "detail"))
            action.fields.append({ConversationEditField::Detail{text::trimmed(*detail)}});
        if (replyStringMember(fields, "scheduledAt") == QStringLiteral("userText")) {
            const ScheduleTextHint hint = ScheduleTextHint::extract(userText, now, timeZone);
            if (hint.date) {
                QDateTime when = *hint.date;
                if (hint.time) {
                    const QDate day = hint.date->toTimeZone(timeZone).date();
                    when = ConversationWhenResolver::timeOnDay(day, hint.time->hour, hint.time->minute, timeZone).value_or(when);
                }
                action.fields.append({ConversationEditField::ScheduledAt{when}});
            }
        }
        const std::optional<QString> executor = replyStringMember(fields, "executor");
        if (executor == QStringLiteral("me")) {
            action.fields.append({ConversationEditField::ExecutorMe{}});
        } else if (executor == QStringLiteral("agent")) {
            if (const std::optional<AgentTarget> target = resolveAgentTarget(action.agentName, available)) {
                const QString name = AgentToolRegistry::adapter(*target).descriptor().displayName;
                const bool listed = std::any_of(available.cbegin(), available.cend(), [&](AgentTarget t) {
                    return AgentToolRegistry::adapter(t).descriptor().displayName == name;
                });
                if (listed)
                    action.fields.append({ConversationEditField::ExecutorAgent{name}});
            }
        }
        if (action.fields.isEmpty())
            return std::nullopt;
    }

    reply.drafts.clear();
    if (!action.refs.isEmpty())
        reply.refs = action.refs;
    reply.action = action;
    return reply;
}

Reply localReply(WorkContextQueryIntent intent, const WorkContextSnapshot& snapshot, const std::optional<QString>& referentText)
{
    Reply reply;
    switch (intent) {
    case Intent::modifyRequest:
        reply.text = L10n::string(u("修改请求已记下。请告诉我改哪一项、改成什么；改动会在核对前生效。"));
        return reply;
    case Intent::explainMethod:
        reply.text = L10n::string(u("派发方法：选中任务 → 「核对并派发」→ 我会先生成核对区等你确认 → 确认后按目标实际能力提交。可以直接告诉我要执行第几项。"));
        return reply;
    case Intent::explainPrevious:
        reply.text = L10n::string(u("这是上一条回答；它的依据来自本地记录的任务事实，不会因为追问重新查询。"));
        if (referentText)
            reply.text += QLatin1Char('\n') + *referentText;
        return reply;
    case Intent::newTask:
        reply.text = L10n::string(u("请补充要完成的具体工作和结果；模型暂不可用，我先保留你的描述，未创建任务。"));
        return reply;
    default:
        break;
    }
    if (!isLocalReplyQuery(intent)) {
        reply.text = L10n::string(u("可以问我有哪些任务、哪些待确认，或选中任务后说“加入日历”“交给千问办公”。"));
        return reply;
    }
    QList<WorkItemReference> listed;
    for (const WorkContextItem& item : WorkContextQuery::pool(snapshot, intent).mid(0, 5))
        listed.append(item.ref);
    const QString guidance = intent == Intent::queryDelegatable
                                 ? L10n::string(u("已有安排也可以派发：在右侧选中任务，点击“核对并派发”，选择目标并确认。千问办公等工具需要你到目标应用提交。"))
                                 : L10n::string(u("下面是本地记录中的任务；可以继续告诉我要安排或执行哪几项。"));
    reply.text = queryHeader(intent, snapshot) + QLatin1Char('\n') + guidance + taskList(listed, snapshot);
    reply.refs = listed;
    return reply;
}

QString queryHeader(WorkContextQueryIntent intent, const WorkContextSnapshot& snapshot)
{
    const qsizetype pending = ConversationTaskToolMapping::count(snapshot, TaskQueryScope::pending);
    const qsizetype drafts = TaskQueryService::uniqueCount(snapshot.sessionDrafts);
    // Shown as the local reply's heading, so written in the running language.
    if (intent == Intent::queryExecutions)
        return L10n::format(u("有 %lld 条近期执行记录。"), qint64(snapshot.recentRuns.size()));
    if (intent == Intent::queryPending) {
        return drafts >= 1 ? L10n::format(u("有 %lld 项待确认任务，本对话草案 %lld 项。"), qint64(pending), qint64(drafts))
                           : L10n::format(u("有 %lld 项待确认任务。"), qint64(pending));
    }
    return drafts >= 1 ? L10n::format(u("今日安排 %lld 项，待确认 %lld 项，本对话草案 %lld 项。"), qint64(snapshot.todayItems.size()),
                                      qint64(pending), qint64(drafts))
                       : L10n::format(u("今日安排 %lld 项，待确认 %lld 项。"), qint64(snapshot.todayItems.size()), qint64(pending));
}

QString taskList(const QList<WorkItemReference>& refs, const WorkContextSnapshot& snapshot)
{
    QStringList lines;
    for (const WorkItemReference& ref : refs) {
        if (const std::optional<WorkContextItem> item = snapshot.item(ref))
            lines.append(L10n::format(u("%lld. %@（%@）"), qint64(lines.size() + 1), item->title, L10n::string(item->statusText)));
    }
    if (lines.isEmpty())
        return u("\n") + L10n::string(u("暂无符合条件的任务。"));
    return u("\n\n") + lines.join(QLatin1Char('\n'));
}

QString dateText(const QDateTime& date)
{
    return VeskCoreDateFormatters::string(date, QStringLiteral("M月d日 HH:mm"), QLocale(QStringLiteral("zh_CN")));
}

ConversationModelMessage referentMessage(const ConversationIntentResolver::Resolution& resolution, const WorkContextSnapshot& snapshot)
{
    QStringList parts;
    if (resolution.referentText && !resolution.referentText->isEmpty())
        parts.append(u("用户说的“刚才说的”指的是你上一条回答：\n「") + *resolution.referentText
                     + u("」\n请基于这条回答的具体内容回应本轮请求。"));
    if (!resolution.referentRefs.isEmpty()) {
        QStringList names;
        for (const WorkItemReference& ref : resolution.referentRefs) {
            const std::optional<WorkContextItem> item = snapshot.item(ref);
            names.append(item ? u("「") + item->title + u("」") : replyKeyOf(ref));
        }
        parts.append(u("用户说的“第二个”等序号指代对应上一条回答列表中的：") + names.join(u("、")) + u("。请针对这些任务回应。"));
    }
    ConversationModelMessage message;
    message.role = QStringLiteral("user");
    message.content = parts.join(QLatin1Char('\n'));
    return message;
}

QString factLine(const WorkContextItem& item)
{
    return QStringLiteral("[") + WorkItemReference::toRaw(item.ref.source) + QLatin1Char(':') + item.ref.id
           + QStringLiteral("] 标题=") + item.title + QStringLiteral("；状态=") + item.statusText
           + QStringLiteral("；说明=") + item.detail.value_or(QStringLiteral("无")) + QStringLiteral("；安排时间=")
           + (item.date ? dateText(*item.date) : QStringLiteral("未安排")) + QStringLiteral("；优先级=")
           + (item.priority ? QString::number(*item.priority) : QStringLiteral("未标注"))
           + QStringLiteral("；优先级来源=") + item.prioritySource.value_or(QStringLiteral("无"));
}

bool isCompletionQuestion(const QString& text)
{
    static const QStringList phrases = text::uList({"完成了吗", "完成了么", "做完了吗", "发出去了吗", "派出去了吗",
                                                    "派发了吗", "写完了吗", "加上了吗", "加进去了吗", "提交成功了吗"});
    return std::any_of(phrases.cbegin(), phrases.cend(), [&](const QString& phrase) { return text.contains(phrase); });
}

QString completionReceiptLine(const OperationReceipt& receipt, const QList<AgentExecutionRun>& runs)
{
    if (receipt.kind != OperationReceipt::Kind::dispatch)
        return shownReceiptText(receipt);
    // A dispatch is only as certain as its run: without one there is nothing to verify.
    if (receipt.runID && std::any_of(runs.cbegin(), runs.cend(), [&](const AgentExecutionRun& run) { return run.id() == *receipt.runID; }))
        return shownReceiptText(receipt);
    return L10n::format(QStringLiteral("「%@」没有可核验的执行记录，无法确认执行完成。"), receipt.itemTitle);
}

} // namespace LocalReplyText

} // namespace vesk
