#include "core/memory/memory_time_fact_rule.h"

#include "core/base/text_units.h"

namespace vesk {

std::optional<QString> MemoryTimeFactRule::violation(const QString& text, const DerivableFactPolicy& policy,
                                                     MemorySource source)
{
    using Mode = DerivableFactPolicy::Mode;
    if (policy.mode == Mode::exempt)
        return std::nullopt;
    const QString allowed =
        policy.mode == Mode::allowingUserWords && source == MemorySource::conversation ? policy.userWords : QString();
    static const QStringList words = text::uList({"今天", "明天", "昨天", "后天", "前天", "今晚", "昨晚",
                                                  "明早", "今早", "刚才", "本周", "这周", "下周", "上周",
                                                  "本月", "这个月", "下个月", "上个月", "今年", "明年", "去年"});
    for (const QString& word : words) {
        if (text.contains(word) && !allowed.contains(word))
            return text::u("记忆里不要写「") + word
                + text::u("」这类相对时间（过几天就不对了），日期、星期、数量由系统计算也不要记。"
                          "改写成长期成立的规律（如「每周五提交周报」），或者交给日程。");
    }
    return std::nullopt;
}

} // namespace vesk
