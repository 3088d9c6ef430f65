#include "core/conversation/turn_outcome_ledger.h"

#include "core/base/json_strict.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/config/vesk_language.h"
#include "core/tools/conversation_edit_request.h"
#include "core/tools/conversation_tool_name.h"

#include <QLocale>

namespace vesk {

using namespace json::strict;

QJsonObject TurnOutcomeLedger::toJson() const
{
    QJsonObject countObject;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        countObject.insert(it.key().rawValue(), it.value());
    return QJsonObject{{QStringLiteral("lines"), stringArray(lines)}, {QStringLiteral("counts"), countObject}};
}

TurnOutcomeLedger TurnOutcomeLedger::fromJson(const QJsonObject& object)
{
    TurnOutcomeLedger ledger;
    ledger.lines = requiredStringList(object, "lines");
    const QJsonObject countObject = requiredObject(object, "counts");
    for (auto it = countObject.constBegin(); it != countObject.constEnd(); ++it) {
        const QJsonObject single{{QStringLiteral("n"), it.value()}};
        ledger.counts.insert(ConversationResultCode::fromRaw(it.key()), requiredInt(single, "n"));
    }
    return ledger;
}

namespace {

using Code = ConversationResultCode::Case;

// The ledger is written in the running language of the turn (it is shown as the turn's reply).
bool inEnglish()
{
    return VeskLanguage::current().isEnglish();
}

QString formatted(const QDateTime& date, const QString& pattern)
{
    return VeskCoreDateFormatters::string(date, pattern, QLocale(inEnglish() ? QStringLiteral("en_US") : QStringLiteral("zh_CN")));
}

QString withTime(const QDateTime& date)
{
    return formatted(date, inEnglish() ? QStringLiteral("MMM d HH:mm") : QStringLiteral("M月d日 HH:mm"));
}

std::optional<QString> requestedDay(const ConversationJSON::Object& arguments)
{
    const ConversationJSON explicitTime = arguments.value(QStringLiteral("explicitTime"));
    if (explicitTime.kind() == ConversationJSON::Kind::number)
        return withTime(dates::fromReferenceSeconds(explicitTime.numberValue()));
    const ConversationJSON targetDate = arguments.value(QStringLiteral("targetDate"));
    if (targetDate.kind() == ConversationJSON::Kind::number)
        return formatted(dates::fromReferenceSeconds(targetDate.numberValue()), inEnglish() ? QStringLiteral("MMM d") : QStringLiteral("M月d日"));
    return std::nullopt;
}

// The verb and the name of a tool inside a sentence of the ledger, in the running language.
QString toolVerb(const QString& name)
{
    if (name == ConversationToolName::editTasks)
        return P(QStringLiteral("修改"), QStringLiteral("edited"));
    if (name == ConversationToolName::unscheduleTasks)
        return P(QStringLiteral("撤回到待排期"), QStringLiteral("moved back to unscheduled"));
    if (name == ConversationToolName::ignoreSuggestions)
        return P(QStringLiteral("忽略"), QStringLiteral("ignored"));
    if (name == ConversationToolName::deleteTasks)
        return P(QStringLiteral("删除"), QStringLiteral("deleted"));
    if (name == ConversationToolName::completeTasks)
        return P(QStringLiteral("标为完成"), QStringLiteral("marked done"));
    return P(QStringLiteral("加入"), QStringLiteral("added"));
}

QString toolLabel(const QString& name)
{
    static const QHash<QString, std::pair<QString, QString>> labels{
        {ConversationToolName::scheduleTasks, {QStringLiteral("加入日程"), QStringLiteral("add to the schedule")}},
        {ConversationToolName::adoptTasks, {QStringLiteral("采纳"), QStringLiteral("adopt")}},
        {ConversationToolName::unscheduleTasks, {QStringLiteral("撤回到待排期"), QStringLiteral("move back to unscheduled")}},
        {ConversationToolName::editTasks, {QStringLiteral("修改"), QStringLiteral("edit")}},
        {ConversationToolName::createTaskInstance, {QStringLiteral("新建"), QStringLiteral("create")}},
        {ConversationToolName::cancelReview, {QStringLiteral("取消核对"), QStringLiteral("cancel the review")}},
        {ConversationToolName::undoOperation, {QStringLiteral("撤销"), QStringLiteral("undo")}},
        {ConversationToolName::ignoreSuggestions, {QStringLiteral("忽略"), QStringLiteral("ignore")}},
        {ConversationToolName::deleteTasks, {QStringLiteral("删除"), QStringLiteral("delete")}},
        {ConversationToolName::completeTasks, {QStringLiteral("标为完成"), QStringLiteral("mark done")}},
    };
    const auto found = labels.constFind(name);
    return found == labels.constEnd() ? name : P(found->first, found->second);
}

// The count's word in the summary line ("加入日程 2 项"), in the running language.
QString ledgerWordShown(const ConversationResultCode& code)
{
    static const QHash<QString, QString> english{
        {QStringLiteral("加入日程"), QStringLiteral("added to the schedule")},
        {QStringLiteral("已在日程"), QStringLiteral("already scheduled")},
        {QStringLiteral("转入待排期"), QStringLiteral("moved to unscheduled")},
        {QStringLiteral("已在待排期"), QStringLiteral("already unscheduled")},
        {QStringLiteral("修改"), QStringLiteral("edited")},
        {QStringLiteral("冲突未改"), QStringLiteral("not changed (conflict)")},
        {QStringLiteral("新建"), QStringLiteral("created")},
        {QStringLiteral("失败"), QStringLiteral("failed")},
        {QStringLiteral("删除"), QStringLiteral("deleted")},
        {QStringLiteral("标为完成"), QStringLiteral("marked done")},
        {QStringLiteral("忽略"), QStringLiteral("ignored")},
        {QStringLiteral("忽略冲突未改"), QStringLiteral("not ignored (conflict)")},
        {QStringLiteral("撤销"), QStringLiteral("undone")},
        {QStringLiteral("撤销冲突未改"), QStringLiteral("not undone (conflict)")},
        {QStringLiteral("取消核对"), QStringLiteral("review cancelled")},
    };
    const QString word = code.ledgerWord().value_or(code.rawValue());
    return inEnglish() ? english.value(word, word) : word;
}

QString editedFields(const ConversationJSON::Object& arguments)
{
    std::optional<ConversationJSON> fields;
    if (arguments.contains(QStringLiteral("fields")))
        fields = arguments.value(QStringLiteral("fields"));
    const QList<ConversationEditField> list = ConversationEditRequest::decodeFields(fields).value_or(QList<ConversationEditField>());
    if (list.isEmpty())
        return L10n::string(QStringLiteral("字段已更新"));
    QStringList phrases;
    for (const ConversationEditField& field : list) {
        using Field = ConversationEditField;
        if (const auto* title = std::get_if<Field::Title>(&field.value))
            phrases.append(L10n::format(QStringLiteral("标题改为「%@」"), title->text));
        else if (std::holds_alternative<Field::Detail>(field.value))
            phrases.append(L10n::string(QStringLiteral("说明已更新")));
        else if (const auto* at = std::get_if<Field::ScheduledAt>(&field.value))
            phrases.append(L10n::format(QStringLiteral("时间改为 %@"), withTime(at->date)));
        else if (const auto* agent = std::get_if<Field::ExecutorAgent>(&field.value))
            phrases.append(L10n::format(QStringLiteral("执行目标改为 %@"), L10n::string(agent->name)));
        else
            phrases.append(L10n::string(QStringLiteral("执行人改为我")));
    }
    return phrases.join(inEnglish() ? QStringLiteral(", ") : QStringLiteral("，"));
}

std::optional<QString> stringArgument(const ConversationJSON::Object& arguments, const QString& key)
{
    return arguments.value(key).stringValue();
}

} // namespace

void TurnOutcomeLedger::record(const QString& name, const ConversationJSON& arguments, const ConversationToolResult& result,
                               const TitleOf& titleOf, const DateOf& dateOf)
{
    const ConversationJSON::Object args = arguments.objectValue().value_or(ConversationJSON::Object());
    const auto count = [this](ConversationResultCode code) { counts[code] += 1; };
    if (result.items.isEmpty()) {
        count(Code::failed);
        lines.append(L10n::format(QStringLiteral("未执行 %@：%@"), toolLabel(name),
                                  result.failureReason.value_or(L10n::string(QStringLiteral("没有收到操作结果")))));
        return;
    }
    const std::optional<QString> requested = requestedDay(args);
    for (const ConversationToolItemResult& item : result.items) {
        QString label = L10n::string(QStringLiteral("该任务"));
        if (item.ref) {
            const std::optional<QString> title = titleOf ? titleOf(*item.ref) : std::nullopt;
            label = L10n::format(QStringLiteral("「%@」"), title.value_or(item.ref->id));
        }
        QString when;
        const std::optional<QDateTime> entityDate = item.entityID && dateOf ? dateOf(*item.entityID) : std::nullopt;
        if (entityDate)
            when = L10n::format(QStringLiteral("（%@）"), withTime(*entityDate));
        else if (requested)
            when = L10n::format(QStringLiteral("（%@）"), *requested);

        const ConversationResultCode code = ConversationResultCode::fromRaw(item.code);
        switch (code.value()) {
        case Code::added:
            count(code);
            lines.append(L10n::format(QStringLiteral("%@ 已加入日程%@"), label, when));
            break;
        case Code::alreadyScheduled:
            count(code);
            lines.append(L10n::format(QStringLiteral("%@ 已在日程上，没有重复添加%@"), label, when));
            break;
        case Code::sourceGone:
            count(Code::failed);
            lines.append(L10n::format(QStringLiteral("%@ 已在别处处理，本次没有操作"), label));
            break;
        case Code::unscheduled:
            count(code);
            lines.append(name == ConversationToolName::unscheduleTasks
                             ? L10n::format(QStringLiteral("%@ 已撤回到待排期，不再占日程"), label)
                             : L10n::format(QStringLiteral("%@ 已采纳，进入待排期（还没有排日期；说一个日期或时间就能排上，想看有哪些待排期，在对话里问我“还有哪些待排期”）"), label));
            break;
        case Code::alreadyUnscheduled:
            count(code);
            lines.append(L10n::format(QStringLiteral("%@ 已经在待排期里，没有重复处理"), label));
            break;
        case Code::updated:
            count(code);
            lines.append(L10n::format(QStringLiteral("%@ 已修改：%@"), label, editedFields(args)));
            break;
        case Code::conflict:
            count(code);
            lines.append(L10n::format(QStringLiteral("%@ 没有%@：%@"), label, toolVerb(name),
                                      item.latestFact.value_or(item.reason.value_or(L10n::string(QStringLiteral("任务已变化"))))));
            break;
        case Code::created: {
            count(code);
            const QString title = stringArgument(args, QStringLiteral("title"))
                                      .value_or(item.entityID.value_or(L10n::string(QStringLiteral("新任务"))));
            lines.append(L10n::format(QStringLiteral("已新建「%@」%@"), title, when));
            break;
        }
        case Code::deleted:
            count(code);
            lines.append(L10n::format(QStringLiteral("%@ 已删除（可撤销）"), label));
            break;
        case Code::completed:
            count(code);
            lines.append(L10n::format(QStringLiteral("%@ 已标为完成"), label));
            break;
        case Code::alreadyDone:
            lines.append(L10n::format(QStringLiteral("%@ 本来就是完成状态，没有改动"), label));
            break;
        case Code::ignored:
            count(code);
            lines.append(L10n::format(QStringLiteral("%@ 已忽略，不再出现在建议里，之后类似的建议会被过滤"), label));
            break;
        case Code::alreadyIgnored:
            lines.append(L10n::format(QStringLiteral("%@ 之前已经忽略过，没有重复操作"), label));
            break;
        case Code::notPending:
        case Code::notSuggestion:
            count(Code::failed);
            lines.append(L10n::format(QStringLiteral("%@ %@"), label, item.reason.value_or(L10n::string(QStringLiteral("不是建议，没有忽略")))));
            break;
        case Code::ignoreConflict:
            count(code);
            lines.append(L10n::format(QStringLiteral("%@ 没有忽略：%@"), label,
                                      item.latestFact.value_or(item.reason.value_or(L10n::string(QStringLiteral("建议已变化"))))));
            break;
        case Code::undone:
            count(code);
            lines.append(item.summary.value_or(L10n::string(QStringLiteral("已撤销"))));
            break;
        case Code::undoConflict:
            count(code);
            lines.append(item.reason.value_or(L10n::string(QStringLiteral("对象已被改过，没有撤销"))));
            break;
        case Code::undoFailed:
            count(Code::failed);
            lines.append(item.reason.value_or(L10n::string(QStringLiteral("撤销失败"))));
            break;
        case Code::nothingToUndo:
            lines.append(item.reason.value_or(L10n::string(QStringLiteral("没有可以撤销的操作"))));
            break;
        case Code::reviewCancelled:
            count(code);
            lines.append(L10n::format(QStringLiteral("已取消核对（%lld 项任务），没有派发任何内容"),
                                      item.entityID.value_or(QStringLiteral("0")).toLongLong()));
            break;
        case Code::noReview:
            lines.append(L10n::string(QStringLiteral("当前没有等待核对的派发，无需取消")));
            break;
        default: {
            count(Code::failed);
            const QString reason = item.reason.value_or(item.code);
            lines.append(name == ConversationToolName::createTaskInstance
                             ? L10n::format(QStringLiteral("未新建「%@」：%@"),
                                            stringArgument(args, QStringLiteral("title")).value_or(L10n::string(QStringLiteral("新任务"))),
                                            reason)
                             : L10n::format(QStringLiteral("%@ 未%@：%@"), label, toolVerb(name), reason));
            break;
        }
        }
    }
}

QString TurnOutcomeLedger::render() const
{
    QStringList parts;
    for (const ConversationResultCode& code : ConversationResultCode::ledgerOrder()) {
        const auto found = counts.constFind(code);
        if (found == counts.constEnd())
            continue;
        parts.append(L10n::format(QStringLiteral("%@ %lld 项"), ledgerWordShown(code), qint64(*found)));
    }
    QString paragraph = parts.isEmpty() ? L10n::string(QStringLiteral("本轮实际结果：没有改动任务或日程。"))
                                        : L10n::format(QStringLiteral("本轮实际结果：%@。"),
                                                       parts.join(inEnglish() ? QStringLiteral(", ") : QStringLiteral("，")));
    if (!lines.isEmpty()) {
        QStringList shown;
        for (qsizetype i = 0; i < std::min<qsizetype>(10, lines.size()); ++i)
            shown.append(QStringLiteral("· ") + lines.at(i));
        paragraph += u'\n' + shown.join(u'\n');
    }
    if (lines.size() >= 11) {
        paragraph += u'\n' + L10n::format(QStringLiteral("· …另有 %lld 项未列出，可在「任务」查看"), qint64(lines.size() - 10));
    }
    return paragraph;
}

} // namespace vesk
