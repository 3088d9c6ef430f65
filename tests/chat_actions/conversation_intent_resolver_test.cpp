#include "core/chat_actions/conversation_intent_resolver.h"

#include "core/base/text_units.h"

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

using text::u;
using Intent = WorkContextQuery::Intent;
namespace R = ConversationIntentResolver;

QList<WorkItemReference> items(int count)
{
    QList<WorkItemReference> refs;
    for (int i = 1; i <= count; ++i)
        refs.append({WorkItemReference::Source::timeline, QStringLiteral("t%1").arg(i)});
    return refs;
}

R::Context context(int recommended, bool reviewPending = false)
{
    R::Context c;
    c.lastAssistantText = u("上一条回答");
    c.lastRecommendedRefs = items(recommended);
    c.reviewPending = reviewPending;
    return c;
}

// Each rule's own outcome, and the order in which the rules win over each other.
TEST(ConversationIntentResolverTest, RulesAndTheirOrder)
{
    const QList<WorkItemReference> three = items(3);
    const std::optional<QString> last = u("上一条回答");
    const struct {
        const char* text;
        R::Context context;
        Intent intent;
        QList<WorkItemReference> referentRefs;
        std::optional<QString> referentText;
        QList<WorkItemReference> ordinalHint;
        bool silent;
    } cases[] = {
        {" 确认\n", context(3, true), Intent::confirmDispatch, {}, {}, {}, false},
        {"先不派发", context(0, true), Intent::cancelDispatch, {}, {}, {}, true},
        {"取消核对", context(0, false), Intent::cancelDispatch, {}, {}, {}, true},
        {"怎么派发", context(0), Intent::explainMethod, {}, {}, {}, false},
        // A method question skips the refusal test.
        {"怎么不要派发", context(0), Intent::explainMethod, {}, {}, {}, false},
        // A refusal wins over a why-question; a lone 不 is no deny word.
        {"为什么别派发", context(0), Intent::cancelDispatch, {}, {}, {}, true},
        {"为什么不派发", context(0), Intent::explainPrevious, {}, last, {}, false},
        // 怎么 without an operation noun goes on to the why test.
        {"怎么样，为啥这样", context(0), Intent::explainPrevious, {}, last, {}, false},
        {"能不能把时间改到明天", context(3), Intent::modifyRequest, {}, {}, {}, false},
        // A why-question wins over a change request; a change request over a just-mentioned phrase.
        {"为什么能不能改", context(0), Intent::explainPrevious, {}, last, {}, false},
        {"能不能按你说的改一下", context(0), Intent::modifyRequest, {}, {}, {}, false},
        {"刚才那个再说一下", context(3), Intent::followUp, {}, last, {}, false},
        {"第二项呢", context(3), Intent::followUp, {three[1]}, {}, {}, false},
        {"第2个和第二个", context(3), Intent::followUp, {three[1]}, {}, {}, false},
        {"第两条呢", context(3), Intent::followUp, {three[1]}, {}, {}, false},
        {"第三条和第一条", context(3), Intent::followUp, {three[2], three[0]}, {}, {}, false},
    };
    for (const auto& c : cases) {
        const R::Resolution r = R::resolve(u(c.text), c.context);
        EXPECT_EQ(r.intent, c.intent) << c.text;
        EXPECT_EQ(r.referentRefs, c.referentRefs) << c.text;
        EXPECT_EQ(r.referentText, c.referentText) << c.text;
        EXPECT_EQ(r.ordinalHint, c.ordinalHint) << c.text;
        EXPECT_EQ(r.cancelsReviewSilently, c.silent) << c.text;
    }
}

// Messages that none of the resolver's own rules takes are classified by the work context.
TEST(ConversationIntentResolverTest, EverythingElseFallsThroughToTheClassification)
{
    const struct {
        const char* text;
        R::Context context;
    } cases[] = {
        {"确认", context(3, false)},           // a bare confirmation needs a pending review
        {"好的，派发吧", context(3, true)},     // and must be the whole message
        {"第一项和第九项", context(3)},          // one bad ordinal voids them all
        {"第十一条", context(12)},              // the numeral is one character or digits
        {"第二项呢", context(0)},               // no list to count in
        {"今天有哪些任务", context(3)},
    };
    for (const auto& c : cases) {
        const R::Resolution r = R::resolve(u(c.text), c.context);
        R::Resolution expected;
        expected.intent = WorkContextQuery::classifyIntent(u(c.text));
        EXPECT_EQ(r, expected) << c.text;
    }
}

TEST(ConversationIntentResolverTest, AnOrdinalWithAnOperationVerbBecomesTheOperationsTarget)
{
    const QList<WorkItemReference> three = items(3);
    // The polite change request is blocked by the ordinal and reaches the ordinal rule, where 改 is
    // an operation verb.
    const QString polite = u("能不能把第二项改到明天");
    const R::Resolution r = R::resolve(polite, context(3));
    EXPECT_EQ(r.intent, WorkContextQuery::classifyIntent(polite));
    EXPECT_NE(r.intent, Intent::modifyRequest);
    EXPECT_EQ(r.ordinalHint, QList<WorkItemReference>{three[1]});
    EXPECT_TRUE(r.referentRefs.isEmpty());

    const QString schedule = u("把第1项和第三项安排到明天");
    const R::Resolution s = R::resolve(schedule, context(3));
    EXPECT_EQ(s.intent, WorkContextQuery::classifyIntent(schedule));
    EXPECT_EQ(s.ordinalHint, (QList<WorkItemReference>{three[0], three[2]}));
}

TEST(ConversationIntentResolverTest, QuotedSnippetTurnsTalkIntoAFollowUpAndTheLastIntentIsNotRead)
{
    R::Context quoted = context(0);
    quoted.quotedSnippet = u("那段话");
    const QString talk = u("嗯嗯");
    ASSERT_EQ(WorkContextQuery::classifyIntent(talk), Intent::conversation);
    EXPECT_EQ(R::resolve(talk, quoted).intent, Intent::followUp);
    EXPECT_EQ(R::resolve(talk, context(0)).intent, Intent::conversation);

    for (Intent last : {Intent::queryAll, Intent::prepareDispatch, Intent::modifyRequest}) {
        R::Context withLast = quoted;
        withLast.lastIntent = last;
        EXPECT_EQ(R::resolve(talk, withLast), R::resolve(talk, quoted));
    }
}

TEST(ConversationIntentResolverTest, OrdinalRefsCountInTheCandidates)
{
    const QList<WorkItemReference> ten = items(10);
    EXPECT_EQ(R::ordinalRefs(u("第十条"), ten), QList<WorkItemReference>{ten[9]});
    EXPECT_EQ(R::ordinalRefs(u("第10条"), ten), QList<WorkItemReference>{ten[9]});
    EXPECT_FALSE(R::ordinalRefs(u("第0项"), ten));
    EXPECT_FALSE(R::ordinalRefs(u("第99999999999999999999项"), ten));
    EXPECT_FALSE(R::ordinalRefs(u("第十一项"), ten));
    EXPECT_EQ(R::ordinalRefs(u("第三项和第十一项"), items(3)), QList<WorkItemReference>{items(3)[2]});
    EXPECT_FALSE(R::ordinalRefs(u("没有序号"), ten));
}

} // namespace
} // namespace vesk::test
