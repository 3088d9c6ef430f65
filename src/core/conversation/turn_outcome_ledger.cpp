#include "core/conversation/turn_outcome_ledger.h"

#include "core/base/json_strict.h"
#include "core/config/vesk_date_formatters.h"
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

QString formatted(const QDateTime& date, const QString& pattern)
{
    return VeskCoreDateFormatters::string(date, pattern, QLocale(QStringLiteral("zh_CN")));
}

QString withTime(const QDateTime& date)
{
    return formatted(date, QStringLiteral("M月d日 HH:mm"));
}

std::optional<QString> requestedDay(const ConversationJSON::Object& arguments)
{
    const ConversationJSON explicitTime = arguments.value(QStringLiteral("explicitTime"));
    if (explicitTime.kind() == ConversationJSON::Kind::number)
        return withTime(dates::fromReferenceSeconds(explicitTime.numberValue()));
    const ConversationJSON targetDate = arguments.value(QStringLiteral("targetDate"));
    if (targetDate.kind() == ConversationJSON::Kind::number)
        return formatted(dates::fromReferenceSeconds(targetDate.numberValue()), QStringLiteral("M月d日"));
    return std::nullopt;
}

QString toolVerb(const QString& name)
{
    if (name == ConversationToolName::editTasks)
        return QStringLiteral("修改");
    if (name == ConversationToolName::unscheduleTasks)
        return QStringLiteral("撤回到待排期");
    if (name == ConversationToolName::ignoreSuggestions)
        return QStringLiteral("忽略");
    if (name == ConversationToolName::deleteTasks)
        return QStringLiteral("删除");
    if (name == ConversationToolName::completeTasks)
        return QStringLiteral("标为完成");
    return QStringLiteral("加入");
}

QString toolLabel(const QString& name)
{
    static const QHash<QString, QString> labels{
        {ConversationToolName::scheduleTasks, QStringLiteral("加入日程")},
        {ConversationToolName::adoptTasks, QStringLiteral("采纳")},
        {ConversationToolName::unscheduleTasks, QStringLiteral("撤回到待排期")},
        {ConversationToolName::editTasks, QStringLiteral("修改")},
        {ConversationToolName::createTaskInstance, QStringLiteral("新建")},
        {ConversationToolName::cancelReview, QStringLiteral("取消核对")},
        {ConversationToolName::undoOperation, QStringLiteral("撤销")},
        {ConversationToolName::ignoreSuggestions, QStringLiteral("忽略")},
        {ConversationToolName::deleteTasks, QStringLiteral("删除")},
        {ConversationToolName::completeTasks, QStringLiteral("标为完成")},
    };
    return labels.value(name, name);
}

QString editedFields(const ConversationJSON::Object& arguments)
{
    std::optional<ConversationJSON> fields;
    if (arguments.contains(QStringLiteral("fields")))
        fields = arguments.value(QStringLiteral("fields"));
    const QList<ConversationEditField> list = ConversationEditRequest::decodeFields(fields).value_or(QList<ConversationEditField>());
    if (list.isEmpty())
        return QStringLiteral("字段已更新");
    QStringList phrases;
    for (const ConversationEditField& field : list) {
        using Field = ConversationEditField;
        if (const auto* title = std::get_if<Field::Title>(&field.value))
            phrases.append(QStringLiteral("标题改为「") + title->text + QStringLiteral("」"));
        else if (std::holds_alternative<Field::Detail>(field.value))
            phrases.append(QStringLiteral("说明已更新"));
        else if (const auto* at = std::get_if<Field::ScheduledAt>(&field.value))
            phrases.append(QStringLiteral("时间改为 ") + withTime(at->date));
        else if (const auto* agent = std::get_if<Field::ExecutorAgent>(&field.value))
            phrases.append(QStringLiteral("执行目标改为 ") + agent->name);
        else
            phrases.append(QStringLiteral("执行人改为我"));
    }
    return phrases.join(QStringLiteral("，"));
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
        lines.append(QStringLiteral("未执行 ") + toolLabel(name) + QStringLiteral("：")
                     + result.failureReason.value_or(QStringLiteral("没有收到操作结果")));
        return;
    }
    const std::optional<QString> requested = requestedDay(args);
    for (const ConversationToolItemResult& item : result.items) {
        QString label = QStringLiteral("该任务");
        if (item.ref) {
            const std::optional<QString> title = titleOf ? titleOf(*item.ref) : std::nullopt;
            label = QStringLiteral("「") + title.value_or(item.ref->id) + QStringLiteral("」");
        }
        QString when;
        const std::optional<QDateTime> entityDate = item.entityID && dateOf ? dateOf(*item.entityID) : std::nullopt;
        if (entityDate)
            when = QStringLiteral("（") + withTime(*entityDate) + QStringLiteral("）");
        else if (requested)
            when = QStringLiteral("（") + *requested + QStringLiteral("）");

        const ConversationResultCode code = ConversationResultCode::fromRaw(item.code);
        switch (code.value()) {
        case Code::added:
            count(code);
            lines.append(label + QStringLiteral(" 已加入日程") + when);
            break;
        case Code::alreadyScheduled:
            count(code);
            lines.append(label + QStringLiteral(" 已在日程上，没有重复添加") + when);
            break;
        case Code::sourceGone:
            count(Code::failed);
            lines.append(label + QStringLiteral(" 已在别处处理，本次没有操作"));
            break;
        case Code::unscheduled:
            count(code);
            lines.append(name == ConversationToolName::unscheduleTasks
                             ? label + QStringLiteral(" 已撤回到待排期，不再占日程")
                             : label
                                 + QStringLiteral(" 已采纳，进入待排期（还没有排日期；说一个日期或时间就能排上，想看有哪些待排期，在对话里问我“还有哪些待排期”）"));
            break;
        case Code::alreadyUnscheduled:
            count(code);
            lines.append(label + QStringLiteral(" 已经在待排期里，没有重复处理"));
            break;
        case Code::updated:
            count(code);
            lines.append(label + QStringLiteral(" 已修改：") + editedFields(args));
            break;
        case Code::conflict:
            count(code);
            lines.append(label + QStringLiteral(" 没有") + toolVerb(name) + QStringLiteral("：")
                         + item.latestFact.value_or(item.reason.value_or(QStringLiteral("任务已变化"))));
            break;
        case Code::created: {
            count(code);
            const QString title = stringArgument(args, QStringLiteral("title"))
                                      .value_or(item.entityID.value_or(QStringLiteral("新任务")));
            lines.append(QStringLiteral("已新建「") + title + QStringLiteral("」") + when);
            break;
        }
        case Code::deleted:
            count(code);
            lines.append(label + QStringLiteral(" 已删除（可撤销）"));
            break;
        case Code::completed:
            count(code);
            lines.append(label + QStringLiteral(" 已标为完成"));
            break;
        case Code::alreadyDone:
            lines.append(label + QStringLiteral(" 本来就是完成状态，没有改动"));
            break;
        case Code::ignored:
            count(code);
            lines.append(label + QStringLiteral(" 已忽略，不再出现在建议里，之后类似的建议会被过滤"));
            break;
        case Code::alreadyIgnored:
            lines.append(label + QStringLiteral(" 之前已经忽略过，没有重复操作"));
            break;
        case Code::notPending:
        case Code::notSuggestion:
            count(Code::failed);
            lines.append(label + QStringLiteral(" ") + item.reason.value_or(QStringLiteral("不是建议，没有忽略")));
            break;
        case Code::ignoreConflict:
            count(code);
            lines.append(label + QStringLiteral(" 没有忽略：")
                         + item.latestFact.value_or(item.reason.value_or(QStringLiteral("建议已变化"))));
            break;
        case Code::undone:
            count(code);
            lines.append(item.summary.value_or(QStringLiteral("已撤销")));
            break;
        case Code::undoConflict:
            count(code);
            lines.append(item.reason.value_or(QStringLiteral("对象已被改过，没有撤销")));
            break;
        case Code::undoFailed:
            count(Code::failed);
            lines.append(item.reason.value_or(QStringLiteral("撤销失败")));
            break;
        case Code::nothingToUndo:
            lines.append(item.reason.value_or(QStringLiteral("没有可以撤销的操作")));
            break;
        case Code::reviewCancelled:
            count(code);
            lines.append(QStringLiteral("已取消核对（") + item.entityID.value_or(QStringLiteral("0"))
                         + QStringLiteral(" 项任务），没有派发任何内容"));
            break;
        case Code::noReview:
            lines.append(QStringLiteral("当前没有等待核对的派发，无需取消"));
            break;
        default: {
            count(Code::failed);
            const QString head = name == ConversationToolName::createTaskInstance
                ? QStringLiteral("未新建「") + stringArgument(args, QStringLiteral("title")).value_or(QStringLiteral("新任务"))
                    + QStringLiteral("」")
                : label + QStringLiteral(" 未") + toolVerb(name);
            lines.append(head + QStringLiteral("：") + item.reason.value_or(item.code));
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
        parts.append(code.ledgerWord().value_or(code.rawValue()) + QStringLiteral(" ") + QString::number(*found)
                     + QStringLiteral(" 项"));
    }
    QString paragraph = QStringLiteral("本轮实际结果：")
        + (parts.isEmpty() ? QStringLiteral("没有改动任务或日程") : parts.join(QStringLiteral("，"))) + QStringLiteral("。");
    if (!lines.isEmpty()) {
        QStringList shown;
        for (qsizetype i = 0; i < std::min<qsizetype>(10, lines.size()); ++i)
            shown.append(QStringLiteral("· ") + lines.at(i));
        paragraph += u'\n' + shown.join(u'\n');
    }
    if (lines.size() >= 11) {
        paragraph += QStringLiteral("\n· …另有 ") + QString::number(lines.size() - 10)
            + QStringLiteral(" 项未列出，可在「任务」查看");
    }
    return paragraph;
}

} // namespace vesk
