#include "core/chat_actions/conversation_intent_resolver.h"
#include "core/chat_actions/local_reply_text.h"

#include "core/base/text_units.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

using text::u;
namespace Text = LocalReplyText;
using Refs = QList<WorkItemReference>;
using Source = WorkItemReference::Source;
using Intent = WorkContextQueryIntent;

const QString kDraftID = QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");

WorkContextItem item(Source source, const QString& id, const char* title, const char* status = "待办")
{
    WorkContextItem i;
    i.ref = {source, id};
    i.title = u(title);
    i.statusText = u(status);
    return i;
}

class LocalReplyFormatTest : public ::testing::Test {
protected:
    LocalReplyFormatTest()
    {
        snapshot.todayItems = {item(Source::timeline, QStringLiteral("t1"), "写周报"),
                               item(Source::timeline, QStringLiteral("t2"), "整理发票")};
        snapshot.pendingSuggestions = {item(Source::suggestion, QStringLiteral("s1"), "回邮件", "待确认")};
        snapshot.sessionDrafts = {item(Source::sessionDraft, kDraftID, "草案一", "草案")};
        for (const WorkContextItem& i : snapshot.allItems())
            allowed.insert(i.ref);
    }

    std::optional<Text::Reply> parse(const QString& model, const char* userText = "随便聊聊", bool drafts = false,
                                       QList<AgentTarget> available = {AgentTarget::qwenWork, AgentTarget::codePilot}) const
    {
        return Text::parse(model, allowed, snapshot, drafts, available, u(userText), now, zone);
    }

    WorkContextSnapshot snapshot;
    QSet<WorkItemReference> allowed;
    QTimeZone zone{"America/New_York"};
    QDateTime now{QDate(2026, 3, 5), QTime(10, 0), QTimeZone("America/New_York")};
};

TEST_F(LocalReplyFormatTest, TheObjectIsCutFromTheFirstToTheLastBraceAndNamesReplaceReferences)
{
    const QString bare = u(R"({"reply":"先做[timeline:t1]，再看 suggestion:s1 和 t2。", "recommendations":["timeline:t1","suggestion:s1","timeline:t1"]})");
    const std::optional<Text::Reply> plain = parse(bare);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text, u("先做「写周报」，再看 回邮件 和 整理发票。"));
    EXPECT_EQ(plain->refs, (Refs{{Source::timeline, QStringLiteral("t1")}, {Source::suggestion, QStringLiteral("s1")}}));
    EXPECT_TRUE(plain->drafts.isEmpty());
    EXPECT_FALSE(plain->action);
    EXPECT_EQ(parse(u("好的：\n```json\n") + bare + u("\n```\n以上。")), plain);

    const std::optional<Text::Reply> none = parse(u(R"({"reply":"好", "recommendations":"timeline:t1"})"));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->refs) << "no list at all, not an empty one";
    EXPECT_EQ(parse(u(R"({"reply":"好","recommendations":[]})"))->refs, Refs{});
}

TEST_F(LocalReplyFormatTest, OneBadReferenceOrLeakRejectsTheWholeAnswer)
{
    QSet<WorkItemReference> seven;
    QStringList seventhKeys;
    for (int i = 1; i <= 7; ++i) {
        seven.insert({Source::timeline, QStringLiteral("x%1").arg(i)});
        seventhKeys.append(QStringLiteral("\"timeline:x%1\"").arg(i));
    }
    const std::optional<Text::Reply> five = Text::parse(
        u(R"({"reply":"好","recommendations":[)") + seventhKeys.join(QLatin1Char(',')) + u("]}"), seven, snapshot, false, {},
        u("随便"), now, zone);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->refs->size(), 5);

    const char* rejected[] = {
        R"({"reply":"  \n "})",
        R"({"reply":"好","recommendations":["timeline:t1","timeline:zz"]})",
        R"({"reply":"好","recommendations":["timeline:"]})",
        R"({"reply":"好","recommendations":["calendar:t1"]})",
        R"({"reply":"看 timeline:t9"})",
        R"({"reply":"编号 0A1B2C3D-1111-2222-3333-444455556666"})",
        R"(["reply"])",
        R"({"reply":"好",})",
        "没有对象",
    };
    for (const char* text : rejected)
        EXPECT_FALSE(parse(u(text))) << text;

    // An allowed reference whose item is gone is not renamed, so its id stays a leak.
    allowed.insert({Source::sessionDraft, QStringLiteral("0A1B2C3D-1111-2222-3333-444455556666")});
    EXPECT_FALSE(parse(u(R"({"reply":"看 0A1B2C3D-1111-2222-3333-444455556666"})")));
    EXPECT_EQ(parse(u(R"({"reply":"看 [sessionDraft:)") + kDraftID + u(R"(]"})"))->text, u("看 「草案一」"));
}

TEST_F(LocalReplyFormatTest, DraftsAreReadOnlyWhenAllowedAndABadOneDropsOnlyItself)
{
    const QString model = u(R"({"reply":"拆成这些","drafts":[)"
                            R"({"title":"  写提纲 ","detail":" 先列 ","executor":"agent"},)"
                            R"({"title":"sessionDraft:abc"},)"
                            R"({"title":"   "},)"
                            R"({"title":"订会议室","executor":"agent","agentName":"codepilot"},)"
                            R"({"title":"第五个"}]})");
    EXPECT_TRUE(parse(model)->drafts.isEmpty());
    const QList<ConversationDraftTask> drafts = parse(model, "写周报", true)->drafts;
    ASSERT_EQ(drafts.size(), 2) << "the first four entries only, two of them bad";
    EXPECT_EQ(drafts[0].title, u("写提纲"));
    EXPECT_EQ(drafts[0].detail, u(" 先列 "));
    EXPECT_EQ(drafts[0].executor, ConversationDraftTask::Executor::agent);
    EXPECT_EQ(drafts[0].agentName, u("千问办公")) << "no name: the first installed tool";
    EXPECT_EQ(drafts[1].agentName, u("CodePilot"));
    EXPECT_FALSE(drafts[0].scheduledAt);
    EXPECT_NE(drafts[0].id, drafts[1].id);

    const QList<ConversationDraftTask> noTools = parse(model, "写周报", true, {})->drafts;
    EXPECT_EQ(noTools[0].executor, ConversationDraftTask::Executor::me);
    EXPECT_FALSE(noTools[0].agentName);
}

TEST_F(LocalReplyFormatTest, AnActionNeedsItsWordAndNoQuestionOrRefusal)
{
    const QString schedule = u(R"({"reply":"好","recommendations":["suggestion:s1"],"drafts":[{"title":"新"}],)"
                               R"("action":{"type":"schedule","refs":["timeline:t2","timeline:t2"]}})");
    const std::optional<Text::Reply> accepted = parse(schedule, "把整理发票安排到明天", true);
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(accepted->action);
    EXPECT_EQ(accepted->action->type, QStringLiteral("schedule"));
    EXPECT_EQ(accepted->action->refs, (Refs{{Source::timeline, QStringLiteral("t2")}}));
    EXPECT_EQ(accepted->refs, accepted->action->refs) << "the action's items replace the recommendations";
    EXPECT_TRUE(accepted->drafts.isEmpty()) << "an accepted action drops the drafts";

    for (const char* userText : {"别安排整理发票", "怎么安排", "随便聊聊"})
        EXPECT_FALSE(parse(schedule, userText)) << userText;
    EXPECT_FALSE(parse(u(R"({"reply":"好","action":{"type":"launch","refs":["timeline:t1"]}})"), "安排"));
    EXPECT_FALSE(parse(u(R"({"reply":"好","action":{"type":"prepareDispatch","refs":[]}})"), "派发"));
    allowed.insert({Source::execution, QStringLiteral("r1")});
    EXPECT_FALSE(parse(u(R"({"reply":"好","action":{"type":"prepareDispatch","refs":["execution:r1"]}})"), "派发"));
    const std::optional<Text::Reply> none = parse(u(R"({"reply":"好","action":{"type":"none","refs":["timeline:zz"]}})"), "别安排");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->action);

    const std::optional<Text::Reply> create = parse(
        u(R"({"reply":"好","action":{"type":"createInstance","title":" 再写一份周报 ","detail":" 下周用 ","agentName":"Qoder"}})"),
        "照周报再建一项");
    ASSERT_TRUE(create && create->action);
    EXPECT_EQ(create->action->createTitle, u("再写一份周报"));
    EXPECT_EQ(create->action->createDetail, u("下周用"));
    EXPECT_EQ(create->action->agentName, u("Qoder"));
    EXPECT_TRUE(create->action->refs.isEmpty());
    EXPECT_FALSE(parse(u(R"({"reply":"好","action":{"type":"createInstance","title":"照 0A1B2C3D-1111 再建"}})"), "照它再建"));
}

TEST_F(LocalReplyFormatTest, EditFieldsComeFromTheUserWordsAndTheInstalledTools)
{
    auto edit = [&](const char* fields, const char* userText, const char* agentName = nullptr) {
        QString model = u(R"({"reply":"好","action":{"type":"edit","refs":["timeline:t1"],"fields":)") + u(fields);
        if (agentName)
            model += u(R"(,"agentName":")") + u(agentName) + u("\"");
        return parse(model + u("}}"), userText);
    };
    using F = ConversationEditField;
    EXPECT_FALSE(edit(R"({"scheduledAt":"2026-03-06T15:00"})", "把写周报改到明天"));
    EXPECT_EQ(edit(R"({"detail":"   ","title":"  "})", "改说明")->action->fields, QList<F>{{F::Detail{QString()}}});
    EXPECT_EQ(edit(R"({"scheduledAt":"userText"})", "把写周报改到明天下午3点")->action->fields,
              QList<F>{{F::ScheduledAt{QDateTime(QDate(2026, 3, 6), QTime(15, 0), zone)}}});
    EXPECT_EQ(edit(R"({"scheduledAt":"userText"})", "把写周报改到明天")->action->fields,
              QList<F>{{F::ScheduledAt{QDate(2026, 3, 6).startOfDay(zone)}}});
    EXPECT_FALSE(edit(R"({"scheduledAt":"userText"})", "把写周报改到下午3点")) << "a time without a day edits nothing";
    // The clock skips 2:00 to 3:00 on 8 March: the next existing time.
    EXPECT_EQ(edit(R"({"scheduledAt":"userText"})", "改到3月8日凌晨2点半")->action->fields,
              QList<F>{{F::ScheduledAt{QDateTime(QDate(2026, 3, 8), QTime(3, 0), zone)}}});
    EXPECT_EQ(edit(R"({"executor":"agent","title":" 新标题 "})", "改给千问", "千问办公")->action->fields,
              (QList<F>{{F::Title{u("新标题")}}, {F::ExecutorAgent{u("千问办公")}}}));
    EXPECT_FALSE(edit(R"({"executor":"agent"})", "换成 Qoder", "Qoder")) << "a tool that is not installed";
    EXPECT_EQ(edit(R"({"executor":"me"})", "改成我自己做")->action->fields, QList<F>{{F::ExecutorMe{}}});
}

TEST_F(LocalReplyFormatTest, LocalTextsCountAndListFromTheSnapshot)
{
    EXPECT_EQ(Text::queryHeader(Intent::queryPending, snapshot), u("有 1 项待确认任务，本对话草案 1 项。"));
    EXPECT_EQ(Text::queryHeader(Intent::queryAll, snapshot), u("今日安排 2 项，待确认 1 项，本对话草案 1 项。"));
    WorkContextSnapshot noDrafts = snapshot;
    noDrafts.sessionDrafts.clear();
    EXPECT_EQ(Text::queryHeader(Intent::queryPending, noDrafts), u("有 1 项待确认任务。"));
    EXPECT_EQ(Text::queryHeader(Intent::queryExecutions, snapshot), u("有 0 条近期执行记录。"));

    EXPECT_EQ(Text::taskList({{Source::timeline, QStringLiteral("t2")}, {Source::timeline, QStringLiteral("gone")},
                                {Source::suggestion, QStringLiteral("s1")}},
                               snapshot),
              u("\n\n1. 整理发票（待办）\n2. 回邮件（待确认）"));
    EXPECT_EQ(Text::taskList({{Source::timeline, QStringLiteral("gone")}}, snapshot), u("\n暂无符合条件的任务。"));

    WorkContextSnapshot many;
    for (int i = 0; i < 8; ++i)
        many.todayItems.append(item(Source::timeline, QStringLiteral("m%1").arg(i), "事"));
    const Text::Reply all = Text::localReply(Intent::queryAll, many, std::nullopt);
    EXPECT_EQ(all.refs->size(), 5);
    EXPECT_TRUE(all.text.startsWith(u("今日安排 8 项，待确认 0 项。\n下面是本地记录中的任务；"))) << all.text.toStdString();
    EXPECT_EQ(Text::localReply(Intent::explainPrevious, snapshot, u("上一条")).text,
              u("这是上一条回答；它的依据来自本地记录的任务事实，不会因为追问重新查询。\n上一条"));
    const Text::Reply talk = Text::localReply(Intent::conversation, snapshot, std::nullopt);
    EXPECT_FALSE(talk.refs);
    EXPECT_EQ(Text::localReply(Intent::queryPending, WorkContextSnapshot{}, std::nullopt).refs, Refs{});
}

TEST_F(LocalReplyFormatTest, ReferentMessageNamesTheAnswerAndTheOrdinalItems)
{
    ConversationIntentResolver::Resolution resolution;
    resolution.referentText = u("先写周报");
    resolution.referentRefs = {{Source::timeline, QStringLiteral("t1")}, {Source::timeline, QStringLiteral("gone")}};
    const ConversationModelMessage message = Text::referentMessage(resolution, snapshot);
    EXPECT_EQ(message.role, QStringLiteral("user"));
    EXPECT_EQ(message.content, u("用户说的“刚才说的”指的是你上一条回答：\n「先写周报」\n请基于这条回答的具体内容回应本轮请求。\n"
                                 "用户说的“第二个”等序号指代对应上一条回答列表中的：「写周报」、timeline:gone。请针对这些任务回应。"));
}

} // namespace
} // namespace vesk::test
