#include "core/oplog/operation_state_describer.h"

#include "core/base/text_units.h"
#include "core/config/vesk_date_formatters.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

using Table = QHash<QString, QString>;

Table tableOf(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    Table table;
    for (const auto& [key, value] : rows)
        table.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    return table;
}

const Table& fieldLabels()
{
    static const Table table = tableOf({
        {"title", "标题"},        {"detail", "说明"},        {"text", "内容"},
        {"scheduledDate", "时间"}, {"scheduledAt", "时间"},   {"status", "状态"},
        {"executor", "执行人"},   {"agentName", "执行目标"}, {"unscheduled", "待排期"},
        {"content", "内容"},      {"name", "名称"},          {"aliases", "别名"},
        {"organizationRole", "职务"}, {"kind", "类型"},      {"ownerName", "负责人"},
        {"visibility", "可见范围"}, {"relation", "关系"},    {"evidence", "依据"},
        {"relationStatus", "状态"},
    });
    return table;
}

const Table& statusNames()
{
    static const Table table = tableOf({{"planned", "计划中"}, {"active", "进行中"}, {"done", "已完成"},
                                        {"deferred", "已推迟"}, {"pending", "未处理"}, {"skipped", "已忽略"},
                                        {"me", "我"}, {"agent", "外部 Agent"}});
    return table;
}

const Table& relationStatusNames()
{
    static const Table table = tableOf(
        {{"proposed", "候选"}, {"active", "已确认"}, {"invalidated", "已失效"}, {"rejected", "已拒绝"}});
    return table;
}

const Table& visibilityNames()
{
    static const Table table = tableOf({{"privateOnly", "私有"},
                                        {"team", "团队内"},
                                        {"namedStakeholders", "仅限已确认相关方"},
                                        {"publicInformation", "可公开"}});
    return table;
}

const Table& objectLabels()
{
    static const Table table = tableOf({{"timelineItem", "日程任务"},
                                        {"pendingSuggestion", "建议"},
                                        {"sessionDraft", "草案"},
                                        {"memoryEntry", "记忆条目"},
                                        {"relationshipPerson", "关系库人物"},
                                        {"relationshipProject", "关系库项目"},
                                        {"relationshipLink", "关系库关系"},
                                        {"skill", "技能"}});
    return table;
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
        return VeskCoreDateFormatters::string(date, QStringLiteral("M月d日 HH:mm"), QLocale(QStringLiteral("zh_CN")));
    }
    // 2^63 itself is out of range, so the upper bound is exclusive.
    if (std::isfinite(value) && value == std::trunc(value) && value >= -9223372036854775808.0
        && value < 9223372036854775808.0)
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString tableValue(const Table& table, const QString& value)
{
    return table.value(value, value);
}

} // namespace

QString OperationStateDescriber::format(const ConversationJSON& value, const QString& key)
{
    using Kind = ConversationJSON::Kind;
    switch (value.kind()) {
    case Kind::boolean:
        if (key == QLatin1String("unscheduled"))
            return value.boolValue() ? QStringLiteral("是（还没有排日期）") : QStringLiteral("否（在日程上）");
        return value.boolValue() ? QStringLiteral("是") : QStringLiteral("否");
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
            return QStringLiteral("共 ") + QString::number(text::graphemeCount(text)) + QStringLiteral(" 字");
        return text.isEmpty() ? QStringLiteral("（空）") : QStringLiteral("「") + text + QStringLiteral("」");
    }
    case Kind::array: {
        const ConversationJSON::Array elements = *value.arrayValue();
        QStringList texts;
        for (const ConversationJSON& element : elements) {
            const std::optional<QString> text = element.stringValue();
            if (!text)
                return QStringLiteral("（已记录）");
            texts.append(*text);
        }
        return texts.isEmpty() ? QStringLiteral("（空）") : texts.join(QStringLiteral("、"));
    }
    case Kind::object:
        return QStringLiteral("（已记录）");
    case Kind::null:
        return QStringLiteral("（空）");
    }
    return QStringLiteral("（空）");
}

QString OperationStateDescriber::maskedText()
{
    return QStringLiteral("（已屏蔽的可疑条目）");
}

QString OperationStateDescriber::describe(const OperationState& state, const OperationObjectRef& object,
                                          const OperationTextMask& mask)
{
    if (!state.exists)
        return QStringLiteral("该条目不存在（已移除）");
    const bool masked = mask && mask(object, state);
    QStringList keys = state.fields.keys();
    // By code point: UTF-16 order puts characters beyond the basic plane before U+E000..U+FFFF.
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    QStringList parts;
    for (const QString& key : keys) {
        if (isHiddenField(key))
            continue;
        const QString value =
            masked && isQuotedTextField(key) ? maskedText() : format(state.fields.value(key), key);
        parts.append(fieldLabels().value(key, key) + QLatin1Char(' ') + value);
    }
    return parts.isEmpty() ? QStringLiteral("（没有可显示的字段）") : parts.join(QStringLiteral("，"));
}

QString OperationStateDescriber::objectLabel(const QString& kind)
{
    return objectLabels().value(kind, kind);
}

} // namespace vesk
