#include "core/automation/typed_text_check.h"
#include "core/base/text_units.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using text::u;
using Holds = TypedTextCheck::Holds;

// What a field holds after a text went in, as fields format, cut, mask or keep beside it: a field
// that took the keys and holds their letters and digits in order counts as holding the text, one
// that holds some of them as holding part, and only one that holds none of what was typed (or reads
// as it read before) as not having taken it.
TEST(TypedTextCheckTest, AFieldHoldsTheTextByItsLettersAndDigitsInOrder)
{
    const struct {
        const char* name;
        QString typed;
        std::optional<QString> before;
        QString now;
        Holds holds;
    } cases[] = {
        {"as typed", QStringLiteral("ok got it"), QString(), QStringLiteral("ok got it"), Holds::asTyped},
        {"spaces aside", QStringLiteral("ok got it"), QString(), QStringLiteral("okgot it "), Holds::asTyped},
        {"Chinese as typed", u("张三"), QString(), u("张三"), Holds::asTyped},
        {"capitalised", QStringLiteral("zhang san"), QString(), QStringLiteral("Zhang San"), Holds::taken},
        {"upper-cased", QStringLiteral("abc123"), QString(), QStringLiteral("ABC123"), Holds::taken},
        {"a phone number with dashes", QStringLiteral("13800138000"), QString(), QStringLiteral("138-0013-8000"), Holds::taken},
        {"dashes made spaces", QStringLiteral("139-0000-1111"), QString(), QStringLiteral("139 0000 1111"), Holds::taken},
        {"a country code put in front", QStringLiteral("13800138000"), QString(), QStringLiteral("+86 138 0013 8000"), Holds::taken},
        {"full-width digits made plain", u("１３８００"), QString(), QStringLiteral("13800"), Holds::taken},
        {"kept beside what it held", QStringLiteral("hello"), QStringLiteral("Re:"), QStringLiteral("Re: hello"), Holds::taken},
        {"the lines before the last sent by Return", QStringLiteral("line one\nline two"), QString(), QStringLiteral("line two"),
         Holds::taken},
        {"a text ending with Return, sent whole", QStringLiteral("hi\n"), QString(), QString(), Holds::asTyped},
        {"symbols alone, as typed", QStringLiteral("!!!"), QString(), QStringLiteral("!!!"), Holds::asTyped},
        {"symbols alone, made full-width", QStringLiteral("!?"), QString(), u("！？"), Holds::taken},
        {"cut at a length", QStringLiteral("abcdef"), QString(), QStringLiteral("abc"), Holds::part},
        {"its letters dropped by a mask", QStringLiteral("abc123"), QString(), QStringLiteral("123"), Holds::part},
        {"a phone number cut while formatted", QStringLiteral("13800138000"), QString(), QStringLiteral("138-001"), Holds::part},
        {"Chinese cut", u("张三丰"), QString(), u("张三"), Holds::part},
        {"cut after what it held", QStringLiteral("hello"), QStringLiteral("Re:"), QStringLiteral("Re:hel"), Holds::part},
        {"part, what it held unread", QStringLiteral("abc"), std::nullopt, QStringLiteral("ab"), Holds::part},
        {"empty", QStringLiteral("ok got it"), QString(), QString(), Holds::none},
        {"as it read before", QStringLiteral("ok got it"), QStringLiteral("my note"), QStringLiteral("my note"), Holds::none},
        {"other letters only", QStringLiteral("abc"), QString(), QStringLiteral("xyz"), Holds::none},
        {"Chinese written in Latin letters", u("张三"), QString(), QStringLiteral("Zhang San"), Holds::none},
        {"symbols alone, none held", QStringLiteral("???"), QString(), QString(), Holds::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TypedTextCheck::of(c.typed, c.before, c.now), c.holds);
    }
}

} // namespace
} // namespace vesk
