#include "core/chat_actions/conversation_mentions.h"

#include "core/base/text_units.h"

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

using text::u;
using Refs = QList<WorkItemReference>;

WorkItemReference ref(const char* id)
{
    return {WorkItemReference::Source::timeline, QString::fromUtf8(id)};
}

WorkContextItem item(const char* id, const char* title)
{
    WorkContextItem i;
    i.ref = ref(id);
    i.title = u(title);
    return i;
}

class ConversationMentionsTest : public ::testing::Test {
protected:
    ConversationMentionsTest()
    {
        snapshot.todayItems = {item("a", "周报"), item("b", "周报总结"), item("c", "整理发票"), item("h", "旧任务")};
        panel.refs = {ref("a"), ref("b"), ref("c")};
    }

    Refs resolve(const char* text, Refs selection = {}) const
    {
        return ConversationMentions::resolve(u(text), panel, snapshot, [selection] { return selection; });
    }

    WorkContextSnapshot snapshot;
    ConversationPanelState panel;
};

TEST_F(ConversationMentionsTest, StepsInTheirOrder)
{
    const struct {
        const char* text;
        Refs selection;
        Refs expected;
    } cases[] = {
        // Every contained title counts, before any ordinal.
        {"把周报总结加入日历", {}, {ref("a"), ref("b")}},
        {"第一项和整理发票", {}, {ref("c")}},
        {"第2项和第二项", {}, {ref("b")}},
        {"第三个，然后第1条", {}, {ref("c"), ref("a")}},
        // One bad ordinal voids the message, even after good ones.
        {"第1项和第9项", {}, {}},
        // 两 is no ordinal numeral for mentions; the later steps decide (here: the selection).
        {"第两个", {ref("c")}, {ref("c")}},
        {"前两个", {}, {ref("a"), ref("b")}},
        {"前3个", {}, {ref("a"), ref("b"), ref("c")}},
        {"前4个", {}, {}},
        {"前0项", {}, {}},
        // All comes before the selection.
        {"都安排到明天", {ref("c")}, {ref("a"), ref("b"), ref("c")}},
        {"全部派发", {}, {ref("a"), ref("b"), ref("c")}},
        {"安排到明天", {ref("b")}, {ref("b")}},
        {"安排到明天", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve(c.text, c.selection), c.expected) << c.text;
}

TEST_F(ConversationMentionsTest, OrdinalsCountInTheOrdinalListAndMustStayLive)
{
    panel.ordinalRefs = Refs{ref("c"), ref("gone"), ref("a")};
    EXPECT_EQ(resolve("第1项"), Refs{ref("c")});
    EXPECT_EQ(resolve("第2项"), Refs{});
    EXPECT_EQ(resolve("前3个"), (Refs{ref("c"), ref("a")}));
    // An empty id is never live.
    panel.ordinalRefs.reset();
    panel.refs = {ref(""), ref("a")};
    EXPECT_EQ(resolve("第1项"), Refs{});
    EXPECT_EQ(resolve("全部"), Refs{ref("a")});
}

TEST_F(ConversationMentionsTest, WithoutLivePanelItemsTheLastHandledOnesCount)
{
    panel.refs = {ref("x"), ref("y")};
    panel.lastHandledRefs = {ref("gone"), ref("h"), ref("c")};
    // Titles and 全部 need live panel items.
    EXPECT_EQ(resolve("整理发票 全部"), (Refs{ref("h"), ref("c")}));
    EXPECT_EQ(resolve("第2项"), Refs{ref("c")});
    EXPECT_EQ(resolve("第1项"), Refs{ref("h")});
    EXPECT_EQ(resolve("第3项"), Refs{});
    EXPECT_EQ(resolve("随便", {ref("a")}), Refs{ref("a")});
    panel.lastHandledRefs.clear();
    EXPECT_EQ(resolve("随便"), Refs{});
}

TEST(ConversationMentionsNumeralTest, DigitsThenTheTable)
{
    EXPECT_EQ(ConversationMentions::readNumeral(u("12")), 12);
    EXPECT_EQ(ConversationMentions::readNumeral(u("两")), 2);
    EXPECT_EQ(ConversationMentions::readNumeral(u("十")), 10);
    EXPECT_FALSE(ConversationMentions::readNumeral(u("99999999999999999999")));
    EXPECT_FALSE(ConversationMentions::readNumeral(u("十一")));
}

} // namespace
} // namespace vesk::test
