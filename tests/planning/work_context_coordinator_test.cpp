#include "core/planning/work_context_coordinator.h"

#include "core/base/text_units.h"
#include "support/test_helpers.h"

#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

namespace vesk {
namespace {

AgentSessionRecollection recollection(const QString& title, bool fromVesk = false)
{
    AgentSessionRecollection found;
    found.chatID = title;
    found.title = title;
    found.originatedFromVesk = fromVesk;
    return found;
}

// Answers from a table per tool and records every question with the thread that asked it.
class ScriptedSessionReader final : public AgentSessionContextReader {
public:
    struct Question {
        QStringList queries;
        AgentTarget target;
        qsizetype limit;
        QThread* thread;
    };

    QList<AgentSessionRecollection> recollections(const QStringList& queries, AgentTarget target,
                                                  qsizetype limit) const override
    {
        std::lock_guard lock(mutex);
        asked.append(Question{queries, target, limit, QThread::currentThread()});
        return answers.value(target);
    }

    QMap<AgentTarget, QList<AgentSessionRecollection>> answers;
    mutable std::mutex mutex;
    mutable QList<Question> asked;
};

TaskDecompositionContext contextWith(const QStringList& queries)
{
    TaskDecompositionContext context;
    context.text = QStringLiteral("屏幕上在看 Q3 报表");
    context.searchQueries = queries;
    return context;
}

} // namespace

TEST(WorkContextCoordinator, KeepsTheFirstThreeSessionsThisProgramDidNotStartPerTool)
{
    ScriptedSessionReader reader;
    reader.answers[AgentTarget::qwenWork] = {recollection("交接", true), recollection("a"), recollection("b"),
                                             recollection("派发", true), recollection("c"), recollection("d"),
                                             recollection("e")};
    reader.answers[AgentTarget::codePilot] = {recollection("派发", true)};
    reader.answers[AgentTarget::qoderWork] = {recollection("x")};
    const QList<AgentTarget> installed{AgentTarget::codePilot, AgentTarget::qwenWork, AgentTarget::workBuddy,
                                       AgentTarget::qoderWork};

    const QList<ExternalToolWorkContext> contexts =
        WorkContextCoordinator::search(reader, contextWith({QStringLiteral("Q3 报表"), QStringLiteral("复盘")}), installed);
    ASSERT_EQ(contexts.size(), 2);
    EXPECT_EQ(contexts.at(0), (ExternalToolWorkContext{AgentTarget::qwenWork, {recollection("a"), recollection("b"), recollection("c")}}));
    EXPECT_EQ(contexts.at(1).target, AgentTarget::qoderWork);
    ASSERT_EQ(reader.asked.size(), 4);
    EXPECT_EQ(reader.asked.at(0).queries, (QStringList{QStringLiteral("Q3 报表"), QStringLiteral("复盘")}));
    EXPECT_EQ(reader.asked.at(0).limit, 6);

    // Without phrases to search for, no store is read.
    reader.asked.clear();
    EXPECT_TRUE(WorkContextCoordinator::search(reader, std::nullopt, installed).isEmpty());
    EXPECT_TRUE(WorkContextCoordinator::search(reader, contextWith({}), installed).isEmpty());
    EXPECT_TRUE(reader.asked.isEmpty());
}

TEST(WorkContextCoordinator, TheSearchRunsOffTheCallingThread)
{
    auto reader = std::make_shared<ScriptedSessionReader>();
    reader->answers[AgentTarget::qwenWork] = {recollection("a")};
    QThreadPool pool;
    const QList<ExternalToolWorkContext> contexts = test::runTask(WorkContextCoordinator::externalContext(
        pool, reader, contextWith({QStringLiteral("Q3")}), {AgentTarget::qwenWork}));
    EXPECT_EQ(contexts.size(), 1);
    ASSERT_EQ(reader->asked.size(), 1);
    EXPECT_NE(reader->asked.at(0).thread, QThread::currentThread());
    pool.waitForDone();
}

TEST(WorkContextCoordinator, RendersEachToolWithItsRoleAndSessions)
{
    AgentSessionRecollection full = recollection("Q3 复盘");
    full.opening = QStringLiteral("整理 Q3 数据");
    full.evidenceExcerpts = {QStringLiteral("收入同比 +12%"), QStringLiteral("成本表在钉钉")};
    full.latest = QStringLiteral("已出初稿");
    const ExternalToolWorkContext qwen{AgentTarget::qwenWork, {full, recollection("派发", true), recollection("周会")}};
    EXPECT_EQ(qwen.text(), QStringLiteral("工具：千问办公\n"
                                          "该工具的作用：可检索钉钉文档、消息、AI 听记等办公信息，并整理或更新办公文档\n"
                                          "\n相关会话：Q3 复盘\n"
                                          "用户当时要做：整理 Q3 数据\n"
                                          "命中证据：收入同比 +12%\n"
                                          "命中证据：成本表在钉钉\n"
                                          "上次进展：已出初稿\n"
                                          "\n相关会话：周会"))
        << qwen.text().toStdString();

    const ExternalToolWorkContext handOffsOnly{AgentTarget::codePilot, {recollection("派发", true)}};
    EXPECT_TRUE(handOffsOnly.text().isEmpty());
    const ExternalToolWorkContext buddy{AgentTarget::workBuddyAI, {recollection("报销")}};
    EXPECT_EQ(WorkContextCoordinator::promptText({qwen, handOffsOnly, buddy}, 3200), qwen.text() + QStringLiteral("\n\n") + buddy.text());
    EXPECT_TRUE(buddy.text().contains(QStringLiteral("该工具的作用：可执行办公任务并生成文件；提交后回收本机执行反馈，结果由用户验收")));

    EXPECT_FALSE(WorkContextCoordinator::promptText({handOffsOnly}, 3200));
    EXPECT_FALSE(WorkContextCoordinator::promptText({}, 3200));

    // The cut counts user-perceived characters and may fall inside a line.
    const ExternalToolWorkContext long_{AgentTarget::qoder, {recollection(QString(4000, QChar(0x6587)) + QStringLiteral("👍🏽"))}};
    const QString cut = *WorkContextCoordinator::promptText({long_}, 3200);
    EXPECT_EQ(text::graphemeCount(cut), 3200);
    EXPECT_TRUE(long_.text().startsWith(cut));
    const ExternalToolWorkContext emoji{AgentTarget::qoder, {recollection(QStringLiteral("👍🏽👍🏽"))}};
    const QString emojiText = emoji.text();
    EXPECT_EQ(*WorkContextCoordinator::promptText({emoji}, text::graphemeCount(emojiText) - 1), emojiText.chopped(4));
}

} // namespace vesk
