#include "core/conversation/turn_receipt_collector.h"

#include "core/base/json_strict.h"
#include "core/config/l10n.h"

namespace vesk {

using namespace json::strict;

namespace {

QJsonObject alwaysShowJson(TurnReceiptConfig::AlwaysShow value)
{
    const QString name = value == TurnReceiptConfig::AlwaysShow::blocked ? QStringLiteral("blocked")
                                                                         : QStringLiteral("conflicts");
    return QJsonObject{{name, QJsonObject()}};
}

TurnReceiptConfig::AlwaysShow alwaysShowFromJson(const QJsonValue& value)
{
    const QJsonObject object = asObject(value, "alwaysShow");
    if (object.size() != 1)
        throw DecodeError("Invalid number of keys found, expected one.");
    const QString name = object.constBegin().key();
    asObject(object.constBegin().value(), "alwaysShow");
    if (name == QLatin1String("blocked"))
        return TurnReceiptConfig::AlwaysShow::blocked;
    if (name == QLatin1String("conflicts"))
        return TurnReceiptConfig::AlwaysShow::conflicts;
    throw DecodeError("unknown alwaysShow case");
}

} // namespace

TurnReceiptConfig TurnReceiptConfig::memory()
{
    return TurnReceiptConfig{QStringLiteral("memory_"), QStringLiteral("记忆没有变化"), QStringLiteral("记忆未更新"),
                             QStringLiteral("写入被拒绝"), std::nullopt, std::nullopt, {AlwaysShow::blocked}};
}

TurnReceiptConfig TurnReceiptConfig::relationships()
{
    return TurnReceiptConfig{QStringLiteral("relationship_"), QStringLiteral("关系库没有变化"),
                             QStringLiteral("关系库未更新"), QStringLiteral("写入被拒绝"), std::nullopt, std::nullopt, {}};
}

TurnReceiptConfig TurnReceiptConfig::skill()
{
    return TurnReceiptConfig{QStringLiteral("skill_"),
                             QString(),
                             QStringLiteral("技能未修补"),
                             QStringLiteral("修补被拒绝"),
                             QStringLiteral("skill_patch_conflict"),
                             QStringLiteral("技能未修补（冲突）"),
                             {AlwaysShow::conflicts}};
}

QJsonObject TurnReceiptConfig::toJson() const
{
    QJsonObject object{{QStringLiteral("prefix"), prefix},
                       {QStringLiteral("unchangedPrefix"), unchangedPrefix},
                       {QStringLiteral("rejectedPrefix"), rejectedPrefix},
                       {QStringLiteral("rejectedFallback"), rejectedFallback},
                       {QStringLiteral("alwaysShow"), arrayOf(alwaysShow, alwaysShowJson)}};
    insertIfPresent(object, "conflictCode", conflictCode);
    insertIfPresent(object, "conflictPrefix", conflictPrefix);
    return object;
}

TurnReceiptConfig TurnReceiptConfig::fromJson(const QJsonObject& object)
{
    TurnReceiptConfig config;
    config.prefix = requiredString(object, "prefix");
    config.unchangedPrefix = requiredString(object, "unchangedPrefix");
    config.rejectedPrefix = requiredString(object, "rejectedPrefix");
    config.rejectedFallback = requiredString(object, "rejectedFallback");
    config.conflictCode = optionalString(object, "conflictCode");
    config.conflictPrefix = optionalString(object, "conflictPrefix");
    config.alwaysShow = listOf<AlwaysShow>(requiredArray(object, "alwaysShow"), alwaysShowFromJson);
    return config;
}

QJsonObject TurnReceiptCollectorSingle::toJson() const
{
    return QJsonObject{{QStringLiteral("config"), config.toJson()},
                       {QStringLiteral("updated"), stringArray(updated)},
                       {QStringLiteral("unchanged"), stringArray(unchanged)},
                       {QStringLiteral("rejected"), stringArray(rejected)},
                       {QStringLiteral("special"), stringArray(special)}};
}

TurnReceiptCollectorSingle TurnReceiptCollectorSingle::fromJson(const QJsonObject& object)
{
    TurnReceiptCollectorSingle single;
    single.config = TurnReceiptConfig::fromJson(requiredObject(object, "config"));
    single.updated = requiredStringList(object, "updated");
    single.unchanged = requiredStringList(object, "unchanged");
    single.rejected = requiredStringList(object, "rejected");
    single.special = requiredStringList(object, "special");
    return single;
}

namespace {

// One receipt line, "<prefix>：<detail>", in the running language. The prefixes are the configured
// Chinese words (kept so in the saved run state) and each "<prefix>：%@" has its English entry; a
// fixed Chinese detail (a store's refusal) is looked up, a written one passes as it is.
QString receiptLine(const QString& prefix, const QString& detail)
{
    return L10n::format(prefix + QStringLiteral("：%@"), L10n::string(detail));
}

} // namespace

void TurnReceiptCollectorSingle::record(const ConversationToolResult& result)
{
    for (const ConversationToolItemResult& item : result.items) {
        if (!item.code.startsWith(config.prefix))
            continue;
        if (item.code == config.prefix + QStringLiteral("updated") || item.code == config.prefix + QStringLiteral("patched")) {
            if (item.summary)
                updated.append(*item.summary);
        } else if (item.code == config.prefix + QStringLiteral("unchanged")) {
            unchanged.append(item.summary ? receiptLine(config.unchangedPrefix, *item.summary) : L10n::string(config.unchangedPrefix));
        } else if (config.conflictCode && item.code == *config.conflictCode) {
            special.append(receiptLine(config.conflictPrefix.value_or(QStringLiteral("冲突")),
                                       item.reason.value_or(QStringLiteral("文件被改过"))));
        } else if (item.code == config.prefix + QStringLiteral("blocked")) {
            special.append(receiptLine(config.rejectedPrefix, item.reason.value_or(QStringLiteral("内容被安全检查拒绝"))));
        } else {
            rejected.append(receiptLine(config.rejectedPrefix, item.reason.value_or(config.rejectedFallback)));
        }
    }
}

QString TurnReceiptCollectorSingle::render() const
{
    QStringList lines = updated + unchanged + special;
    if (updated.isEmpty())
        lines += rejected;
    return lines.join(u'\n');
}

TurnReceiptCollector::TurnReceiptCollector(const QList<TurnReceiptConfig>& configs)
{
    for (const auto& config : configs)
        collectors.append(TurnReceiptCollectorSingle{config, {}, {}, {}, {}});
}

TurnReceiptCollector TurnReceiptCollector::combined()
{
    return TurnReceiptCollector({TurnReceiptConfig::memory(), TurnReceiptConfig::relationships(), TurnReceiptConfig::skill()});
}

bool TurnReceiptCollector::isEmpty() const
{
    for (const auto& c : collectors) {
        if (!c.updated.isEmpty() || !c.unchanged.isEmpty() || !c.rejected.isEmpty() || !c.special.isEmpty())
            return false;
    }
    return true;
}

bool TurnReceiptCollector::hasUpdate() const
{
    for (const auto& c : collectors) {
        if (!c.updated.isEmpty())
            return true;
    }
    return false;
}

void TurnReceiptCollector::record(const ConversationToolResult& result)
{
    for (TurnReceiptCollectorSingle& collector : collectors)
        collector.record(result);
}

QString TurnReceiptCollector::render() const
{
    QStringList blocks;
    for (const TurnReceiptCollectorSingle& collector : collectors) {
        const QString text = collector.render();
        if (!text.isEmpty())
            blocks.append(text);
    }
    return blocks.join(u'\n');
}

QJsonObject TurnReceiptCollector::toJson() const
{
    return QJsonObject{{QStringLiteral("collectors"),
                        arrayOf(collectors, [](const TurnReceiptCollectorSingle& c) { return c.toJson(); })}};
}

TurnReceiptCollector TurnReceiptCollector::fromJson(const QJsonObject& object)
{
    TurnReceiptCollector collector;
    collector.collectors = listOf<TurnReceiptCollectorSingle>(requiredArray(object, "collectors"), [](const QJsonValue& v) {
        return TurnReceiptCollectorSingle::fromJson(asObject(v, "collectors"));
    });
    return collector;
}

} // namespace vesk
