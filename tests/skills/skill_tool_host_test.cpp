#include "skills_test_support.h"

#include "core/skills/skill_tool_host.h"

using namespace vesk;
using namespace vesk::test;
using text::u;

namespace {

// A base host with one tool that records the calls it receives.
class SkillFakeBaseHost : public ConversationToolHost {
public:
    QList<ConversationToolDescriptor> listTools() override
    {
        return {ConversationToolDescriptor{QStringLiteral("query_tasks"), QStringLiteral("t"),
                                           ConversationJSON::object({{"type", "object"}}),
                                           ConversationToolDescriptor::Completion::immediate, true,
                                           ConversationToolAvailability::available()}};
    }
    ConversationToolExecution execute(const ConversationToolCall& call) override
    {
        calls.append(call);
        ConversationToolResult result;
        result.callID = call.callID;
        result.failureReason = QStringLiteral("from base");
        return ConversationToolExecution::done(result);
    }
    QList<AgentTarget> installedAgentTargets() override { return {}; }
    QList<AgentExecutionRun> executionRuns() override { return {}; }
    QString contextBrief(const QUuid&) override { return QStringLiteral("base brief"); }
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return snapshot; }

    QList<ConversationToolCall> calls;
    std::optional<WorkContextSnapshot> snapshot = WorkContextSnapshot{};
};

class SkillToolHostTest : public SkillsFolderTest {
protected:
    ConversationToolResult call(const char* json, const QString& name = QStringLiteral("read_skill"))
    {
        return *host.execute(ConversationToolCall{QStringLiteral("c"), name, ConversationJSON::fromJsonText(json),
                                                  QUuid(), ConversationToolOrigin::model})
                    .doneResult();
    }

    std::shared_ptr<SkillFakeBaseHost> base = std::make_shared<SkillFakeBaseHost>();
    SkillToolHost host{base, library()};
};

TEST_F(SkillToolHostTest, ReadsFreshSkillsAndRecordsEachOnce)
{
    writeSkill(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("first"), QStringLiteral("\n  do a  \n"));
    writeSkill(QStringLiteral("b"), QStringLiteral("b"), QStringLiteral("second"));

    const ConversationToolResult read = call("{\"name\":\" a \"}");
    EXPECT_EQ(read.status, ConversationToolStatus::ok);
    EXPECT_EQ(read.data, ConversationJSON::object({{"name", "a"},
                                                   {"description", "first"},
                                                   {"instructions", "do a"},
                                                   {"note", SkillToolHost::readNote()}}));
    call("{\"name\":\"b\"}");
    writeSkill(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("edited"));
    EXPECT_EQ(call("{\"name\":\"a\"}").data->objectValue()->value(QStringLiteral("description")).stringValue(),
              QStringLiteral("edited"));
    EXPECT_EQ(host.usedSkills(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(SkillToolHostTest, FailuresAreReadableAndLeaveUsedSkillsAlone)
{
    writeSkill(QStringLiteral("weekly"), QStringLiteral("weekly"), QStringLiteral("review"));
    makeFolder(QStringLiteral("broken"));
    const struct {
        const char* arguments;
        QString reason;
    } cases[] = {
        {"{\"name\":3}", u("缺少技能名称（name）")},
        {"{\"name\":\"  \"}", u("缺少技能名称（name）")},
        {"[]", u("缺少技能名称（name）")},
        {"{\"name\":\"daily\"}", u("没有这个技能；可用的技能：weekly")},
        {"{\"name\":\"broken\"}", u("技能不可用：「broken」里面没有 SKILL.md，已跳过")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(call(c.arguments), ConversationToolResult::failed(QStringLiteral("c"), c.reason));
    }
    EXPECT_TRUE(host.usedSkills().isEmpty());
}

TEST_F(SkillToolHostTest, PassesEverythingElseToTheBase)
{
    const QList<ConversationToolDescriptor> tools = host.listTools();
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(tools.last(), SkillToolHost::descriptor());
    EXPECT_EQ(tools.last().parameters,
              ConversationJSON::fromJsonText(u("{\"type\":\"object\",\"properties\":{\"name\":{\"type\":\"string\","
                                               "\"description\":\"技能名称，必须是系统提示里列出的名称。\"}},"
                                               "\"required\":[\"name\"]}")
                                                 .toUtf8()));

    const ConversationToolResult passed = call("{\"x\":[1]}", QStringLiteral("query_tasks"));
    EXPECT_EQ(passed.failureReason, QStringLiteral("from base"));
    ASSERT_EQ(base->calls.size(), 1);
    EXPECT_EQ(base->calls.first().arguments, ConversationJSON::fromJsonText("{\"x\":[1]}"));
    EXPECT_EQ(host.contextBrief(QUuid()), QStringLiteral("base brief"));
    EXPECT_TRUE(host.workContextSnapshot().has_value());
    base->snapshot.reset();
    EXPECT_FALSE(host.workContextSnapshot().has_value());
}

AgentSkill promptSkill(const QString& name, const QString& description)
{
    return AgentSkill{name, description, QString(), QString()};
}

TEST(SkillPromptTest, ListsAtMostFortySkillsWithCutDescriptions)
{
    EXPECT_FALSE(SkillPrompt::block({}, true));

    QList<AgentSkill> skills;
    skills.append(promptSkill(QStringLiteral("exact"), QString(200, QChar(0x6587))));
    skills.append(promptSkill(QStringLiteral("long"), QString(201, QLatin1Char('x'))));
    skills.append(promptSkill(QStringLiteral("lines"), QStringLiteral("one\ntwo")));
    for (int i = 3; i < 41; ++i)
        skills.append(promptSkill(QStringLiteral("s%1").arg(i), QStringLiteral("d")));

    const QString block = *SkillPrompt::block(skills, false);
    const QStringList lines = block.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), u("可用技能（用户或 Vesk 预先写好的流程说明）："));
    EXPECT_EQ(lines.at(1), u("- exact：") + QString(200, QChar(0x6587)));
    EXPECT_EQ(lines.at(2), u("- long：") + QString(200, QLatin1Char('x')) + u("…"));
    EXPECT_EQ(lines.at(3), u("- lines：one two"));
    EXPECT_EQ(lines.at(40), u("- s39：d"));
    EXPECT_EQ(lines.at(41), u("（另有 1 个技能未列出）"));
    EXPECT_EQ(lines.at(42), QString());
    EXPECT_TRUE(lines.at(43).endsWith(u("用了技能，在回复里说明用的是哪一个。")));
    EXPECT_EQ(lines.size(), 44);

    const QString patchable = *SkillPrompt::block(skills.mid(0, 1), true);
    const QStringList patchLines = patchable.split(QLatin1Char('\n'));
    ASSERT_EQ(patchLines.size(), 10);
    EXPECT_EQ(patchLines.at(5), u("修补技能（patch_skill）："));
    EXPECT_TRUE(patchLines.at(9).startsWith(u("- 技能文件被用户改过时会返回冲突")));
    EXPECT_TRUE(patchable.startsWith(*SkillPrompt::block(skills.mid(0, 1), false) + u("\n\n修补技能")));
}

} // namespace
