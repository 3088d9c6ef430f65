#include "chat_actions_fixture.h"

#include "core/skills/skill_library.h"

#include <QDir>

namespace vesk::test {
namespace {

// The tools an agent turn offers the model depend on the skills folder as it is at that turn.
class SkillLayersTest : public ChatActionsTest {
protected:
    SkillLayersTest()
    {
        engine->setStructuredReplyProvider(
            [this](QList<ConversationModelMessage>, QList<ConversationToolDescriptor> tools, std::stop_token)
                -> QCoro::Task<ConversationModelReply> {
                QStringList names;
                for (const ConversationToolDescriptor& tool : tools)
                    names.append(tool.name);
                offered.append(names);
                co_return ConversationModelReply::make(QStringLiteral("好的"), {}, {});
            });
        engine->setAgentRunnerEnabled(true);
    }

    QString skills() const { return dir.filePath(QStringLiteral("skills")); }
    void writeSkill(const QString& folder, const QByteArray& text)
    {
        ASSERT_TRUE(QDir().mkpath(QDir(skills()).filePath(folder)));
        QFile file(QDir(skills()).filePath(folder + QStringLiteral("/SKILL.md")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QStringList turn(const QString& text)
    {
        engine->sessionStore().append(text, session);
        QCoro::waitFor(awaitLatch(engine->turnQueue().tail(session)));
        return offered.isEmpty() ? QStringList() : offered.last();
    }
    int notices(const QString& prefix) const
    {
        int count = 0;
        for (const QString& text : texts())
            count += text.startsWith(prefix) ? 1 : 0;
        return count;
    }

    QList<QStringList> offered;
};

TEST_F(SkillLayersTest, SkillToolsFollowTheFolderAndItsIssuesAreToldOnce)
{
    ASSERT_TRUE(QDir().mkpath(skills()));
    engine->skills().setLibrary(SkillLibrary(skills()));
    QStringList tools = turn(QStringLiteral("你好"));
    ASSERT_FALSE(tools.isEmpty());
    EXPECT_FALSE(tools.contains(QStringLiteral("read_skill"))) << "an empty folder offers no skill tools";
    EXPECT_TRUE(engine->skills().catalog().has_value());

    writeSkill(QStringLiteral("weekly"), "---\nname: weekly\ndescription: 写周报\n---\n步骤");
    writeSkill(QStringLiteral("broken"), "no front matter");
    tools = turn(QStringLiteral("写周报"));
    EXPECT_TRUE(tools.contains(QStringLiteral("read_skill")));
    EXPECT_FALSE(tools.contains(QStringLiteral("patch_skill"))) << "no patch layer without one installed";
    turn(QStringLiteral("再来一次"));
    EXPECT_EQ(engine->skills().catalog()->issues.size(), 1);
    EXPECT_EQ(notices(QStringLiteral("有 1 个技能不能用")), 1) << "the same issue is told once";

    engine->skills().setLibrary(std::nullopt);
    tools = turn(QStringLiteral("还有吗"));
    EXPECT_FALSE(tools.contains(QStringLiteral("read_skill")));
    EXPECT_FALSE(engine->skills().catalog().has_value());
}

} // namespace
} // namespace vesk::test
