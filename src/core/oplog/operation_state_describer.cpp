#include "core/oplog/operation_state_describer.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/config/vesk_language.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// A raw value's name in Chinese and in English: the undo texts are shown in the chat in the
// running language. The words are kept here rather than in the string table, where the same
// Chinese word ("技能", "建议") names a page or a tab in other places.
struct Names {
    QString zh;
    QString en;
};
using Table = QHash<QString, Names>;

Table tableOf(std::initializer_list<std::tuple<const char*, const char*, const char*>> rows)
{
    Table table;
    for (const auto& [key, zh, en] : rows)
        table.insert(QString::fromUtf8(key), Names{QString::fromUtf8(zh), QString::fromUtf8(en)});
    return table;
}

const Table& fieldLabels()
{
    static const Table table = tableOf({
        {"title", "标题", "title"},
        {"detail", "说明", "description"},
        {"text", "内容", "text"},
        {"scheduledDate", "时间", "time"},
        {"scheduledAt", "时间", "time"},
        {"status", "状态", "status"},
        {"executor", "执行人", "done by"},
        {"agentName", "执行目标", "agent"},
        {"unscheduled", "待排期", "unscheduled"},
        {"content", "内容", "content"},
        {"name", "名称", "name"},
        {"aliases", "别名", "aliases"},
        {"organizationRole", "职务", "role"},
        {"kind", "类型", "kind"},
        {"ownerName", "负责人", "owner"},
        {"visibility", "可见范围", "visibility"},
        {"relation", "关系", "relation"},
        {"evidence", "依据", "evidence"},
        {"relationStatus", "状态", "status"},
    });
    return table;
}

const Table& statusNames()
{
    static const Table table = tableOf({{"planned", "计划中", "planned"},
                                        {"active", "进行中", "in progress"},
                                        {"done", "已完成", "done"},
                                        {"deferred", "已推迟", "deferred"},
                                        {"pending", "未处理", "pending"},
                                        {"skipped", "已忽略", "ignored"},
                                        {"me", "我", "me"},
                                        {"agent", "外部 Agent", "an outside agent"}});
    return table;
}

const Table& relationStatusNames()
{
    static const Table table = tableOf({{"proposed", "候选", "proposed"},
                                        {"active", "已确认", "confirmed"},
                                        {"invalidated", "已失效", "invalidated"},
                                        {"rejected", "已拒绝", "rejected"}});
    return table;
}

const Table& visibilityNames()
{
    static const Table table = tableOf({{"privateOnly", "私有", "private"},
                                        {"team", "团队内", "team"},
                                        {"namedStakeholders", "仅限已确认相关方", "confirmed stakeholders only"},
                                        {"publicInformation", "可公开", "public"}});
    return table;
}

const Table& objectLabels()
{
    static const Table table = tableOf({{"timelineItem", "日程任务", "scheduled task"},
                                        {"pendingSuggestion", "建议", "suggestion"},
                                        {"sessionDraft", "草案", "draft"},
                                        {"memoryEntry", "记忆条目", "memory entry"},
                                        {"relationshipPerson", "关系库人物", "person"},
                                        {"relationshipProject", "关系库项目", "project"},
                                        {"relationshipLink", "关系库关系", "relation"},
                                        {"skill", "技能", "skill"}});
    return table;
}

QString shown(const Names& names)
{
    return P(names.zh, names.en);
}

// The fields that hold text someone else wrote (an entry's text, a person's or project's names, a
// relation's kind and evidence): what a mask hides.
bool isQuotedTextField(const QString& key)
{
    static const QSet<QString> quoted = {
        QStringLiteral("text"),     QStringLiteral("name"),     QStringLiteral("aliases"),
        QStringLiteral("organizationRole"), QStringLiteral("kind"), QStringLiteral("ownerName"),
        QStringLiteral("relation"), QStringLiteral("evidence"),
    };
    return quoted.contains(key);
}

bool isHiddenField(const QString& key)
{
    static const QSet<QString> hidden = {
        QStringLiteral("block"),    QStringLiteral("source"),     QStringLiteral("createdAt"),
        QStringLiteral("personID"), QStringLiteral("projectID"),  QStringLiteral("factSource"),
        QStringLiteral("confidence"), QStringLiteral("allowedActions"),
    };
    return hidden.contains(key) || key.endsWith(QLatin1String("IsUserSpecified"))
        || key.endsWith(QLatin1String("IsUserEdited"));
}

QString formatNumber(double value, const QString& key)
{
    if (key == QLatin1String("scheduledDate") || key == QLatin1String("scheduledAt")) {
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(value * 1000)), Qt::UTC);
        const VeskLanguage language = VeskLanguage::current();
        return VeskCoreDateFormatters::string(
            date, language.isEnglish() ? QStringLiteral("MMM d HH:mm") : QStringLiteral("M月d日 HH:mm"), language.locale());
    }
    // 2^63 itself is out of range, so the upper bound is exclusive.
    if (std::isfinite(value) && value == std::trunc(value) && value >= -9223372036854775808.0
        && value < 9223372036854775808.0)
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString tableValue(const Table& table, const QString& value)
{
    const auto found = table.constFind(value);
    return found == table.constEnd() ? value : shown(*found);
}

} // namespace

QString OperationStateDescriber::format(const ConversationJSON& value, const QString& key)
{
    using Kind = ConversationJSON::Kind;
    switch (value.kind()) {
    case Kind::boolean:
        if (key == QLatin1String("unscheduled"))
            return value.boolValue() ? P(QStringLiteral("是（还没有排日期）"), QStringLiteral("yes (no date yet)"))
                                     : P(QStringLiteral("否（在日程上）"), QStringLiteral("no (on the schedule)"));
        return value.boolValue() ? P(QStringLiteral("是"), QStringLiteral("yes")) : P(QStringLiteral("否"), QStringLiteral("no"));
    case Kind::number:
        return formatNumber(value.numberValue(), key);
    case Kind::string: {
        const QString text = *value.stringValue();
        if (key == QLatin1String("status") || key == QLatin1String("executor"))
            return tableValue(statusNames(), text);
        if (key == QLatin1String("relationStatus"))
            return tableValue(relationStatusNames(), text);
        if (key == QLatin1String("visibility"))
            return tableValue(visibilityNames(), text);
        if (key == QLatin1String("content"))
            return L10n::format(QStringLiteral("共 %lld 字"), qint64(text::graphemeCount(text)));
        return text.isEmpty() ? L10n::string(QStringLiteral("（空）")) : L10n::format(QStringLiteral("「%@」"), text);
    }
    case Kind::array: {
        const ConversationJSON::Array elements = *value.arrayValue();
        QStringList texts;
        for (const ConversationJSON& element : elements) {
            const std::optional<QString> text = element.stringValue();
            if (!text)
                return L10n::string(QStringLiteral("（已记录）"));
            texts.append(*text);
        }
        return texts.isEmpty() ? L10n::string(QStringLiteral("（空）")) : texts.join(P(QStringLiteral("、"), QStringLiteral(", ")));
    }
    case Kind::object:
        return L10n::string(QStringLiteral("（已记录）"));
    case Kind::null:
        return L10n::string(QStringLiteral("（空）"));
    }
    return L10n::string(QStringLiteral("（空）"));
}

QString OperationStateDescriber::maskedText()
{
    return QStringLiteral("（已屏蔽的可疑条目）");
}

QString OperationStateDescriber::describe(const OperationState& state, const OperationObjectRef& object,
                                          const OperationTextMask& mask)
{
    if (!state.exists)
        return L10n::string(QStringLiteral("该条目不存在（已移除）"));
    const bool masked = mask && mask(object, state);
    QStringList keys = state.fields.keys();
    // By code point: UTF-16 order puts characters beyond the basic plane before U+E000..U+FFFF.
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    QStringList parts;
    for (const QString& key : keys) {
        if (isHiddenField(key))
            continue;
        const QString value =
            masked && isQuotedTextField(key) ? L10n::string(maskedText()) : format(state.fields.value(key), key);
        const auto label = fieldLabels().constFind(key);
        parts.append((label == fieldLabels().constEnd() ? key : shown(*label)) + P(QStringLiteral(" "), QStringLiteral(": ")) + value);
    }
    return parts.isEmpty() ? L10n::string(QStringLiteral("（没有可显示的字段）")) : parts.join(P(QStringLiteral("，"), QStringLiteral(", ")));
}

QString OperationStateDescriber::objectLabel(const QString& kind)
{
    return tableValue(objectLabels(), kind);
}

} // namespace vesk
