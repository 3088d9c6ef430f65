#include "skills_test_support.h"

#include "core/agentdb/agent_schema.h"
#include "core/config/vesk_language.h"
#include "core/engine/conversation_receipt_text.h"
#include "core/skills/skill_patch_tool_host.h"
#include "core/skills/skill_tool_host.h"
#include "core/skills/skill_undo_handler.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace vesk;
using namespace vesk::test;
using text::u;

namespace {

// The turn's other tools: one query tool, and optionally its own patch_skill.
class PatchFakeBaseHost : public ConversationToolHost {
public:
    QList<ConversationToolDescriptor> listTools() override
    {
        QList<ConversationToolDescriptor> tools{ConversationToolDescriptor{
            QStringLiteral("query_tasks"), QStringLiteral("t"), ConversationJSON::object({{"type", "object"}}),
            ConversationToolDescriptor::Completion::immediate, true, ConversationToolAvailability::available()}};
        if (listsPatch)
            tools.append(SkillPatchToolHost::descriptor());
        return tools;
    }
    ConversationToolExecution execute(const ConversationToolCall& call) override
    {
        return ConversationToolExecution::done(ConversationToolResult::failed(call.callID, QStringLiteral("base")));
    }
    QList<AgentTarget> installedAgentTargets() override { return {}; }
    QList<AgentExecutionRun> executionRuns() override { return {}; }
    QString contextBrief(const QUuid&) override { return QStringLiteral("brief"); }
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return WorkContextSnapshot{}; }

    bool listsPatch = false;
};

class SkillPatchToolHostTest : public SkillsFolderTest {
protected:
    void SetUp() override { writeWeekly(u("1. 查询任务\n2. 核对\n3. 汇总\n4. 发送\n")); }

    void writeWeekly(const QString& body)
    {
        writeSkill(QStringLiteral("weekly"), QStringLiteral("weekly"), QStringLiteral("review"), body);
    }
    ConversationToolResult call(const QString& name, const ConversationJSON& arguments)
    {
        return *host->execute(ConversationToolCall{QStringLiteral("c"), name, arguments, QUuid(),
                                                   ConversationToolOrigin::model})
                    .doneResult();
    }
    ConversationToolResult read(const QString& name = QStringLiteral("weekly"))
    {
        return call(QStringLiteral("read_skill"), ConversationJSON::object({{"name", name}}));
    }
    ConversationToolResult patch(const QString& find, const QString& replace, const QString& name = QStringLiteral("weekly"))
    {
        return call(QStringLiteral("patch_skill"),
                    ConversationJSON::object({{"name", name}, {"find", find}, {"replace", replace}}));
    }
    static QString code(const ConversationToolResult& result)
    {
        return result.items.isEmpty() ? QString() : result.items.first().code;
    }
    qsizetype versionCount() { return service.versions(QStringLiteral("weekly")).size(); }

    std::shared_ptr<AgentDatabase> db =
        AgentDatabase::open(temp.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
    SkillVersionService service{library(), std::make_shared<SkillVersionStore>(db),
                                [] { return QDateTime::fromSecsSinceEpoch(1760000000, Qt::UTC); }};
    std::shared_ptr<PatchFakeBaseHost> base = std::make_shared<PatchFakeBaseHost>();
    std::shared_ptr<SkillPatchToolHost> host =
        std::make_shared<SkillPatchToolHost>(std::make_shared<SkillToolHost>(base, library()), service);
};

TEST_F(SkillPatchToolHostTest, ListsPatchSkillOnceAndAnswersQuestionsFromTheBase)
{
    QList<ConversationToolDescriptor> tools = host->listTools();
    ASSERT_EQ(tools.size(), 3);
    EXPECT_EQ(tools.at(1).name, QStringLiteral("read_skill"));
    EXPECT_EQ(tools.at(2), SkillPatchToolHost::descriptor());
    EXPECT_EQ(tools.at(2).parameters.toJsonValue().toObject().value(QStringLiteral("required")).toArray(),
              (QJsonArray{QStringLiteral("name"), QStringLiteral("find"), QStringLiteral("replace")}));
    base->listsPatch = true;
    tools = host->listTools();
    EXPECT_EQ(tools.size(), 3);
    EXPECT_EQ(tools.at(1).name, QStringLiteral("patch_skill"));
    EXPECT_EQ(host->contextBrief(QUuid()), QStringLiteral("brief"));
    EXPECT_TRUE(host->workContextSnapshot());
    EXPECT_EQ(call(QStringLiteral("query_tasks"), {}).failureReason, QStringLiteral("base"));
}

TEST_F(SkillPatchToolHostTest, APatchAnswersWithItsReceiptAndEffect)
{
    read(QStringLiteral(" weekly "));
    EXPECT_TRUE(host->readTexts().contains(QStringLiteral("weekly")));
    const ConversationToolResult result = call(
        QStringLiteral("patch_skill"),
        ConversationJSON::object({{"name", " weekly "}, {"find", u("2. 核对")}, {"replace", u("2. 逐条核对")}, {"reason", "  "}}));

    EXPECT_EQ(result.status, ConversationToolStatus::ok);
    ASSERT_EQ(result.items.size(), 1);
    const ConversationToolItemResult& item = result.items.first();
    EXPECT_EQ(item.code, QStringLiteral("skill_patched"));
    EXPECT_EQ(item.entityID, QStringLiteral("weekly"));
    EXPECT_EQ(item.summary, u("已修补技能：weekly（第 2 版，+1 -1 行）：「2. 核对」→「2. 逐条核对」"));
    ASSERT_TRUE(item.effect);
    EXPECT_EQ(item.effect->kind, QStringLiteral("skill_patch"));
    EXPECT_EQ(item.effect->changes.first().after.fields.value(QStringLiteral("content")).stringValue(),
              service.rawText(QStringLiteral("weekly")));
    EXPECT_EQ(result.data,
              ConversationJSON::object(
                  {{"code", "skill_patched"},
                   {"name", "weekly"},
                   {"version", 2},
                   {"note", u("已修补。回复里不必复述，Vesk 会在回复后面附上“已修补技能”的回执；用户可以撤销，也可以回滚到旧版本。")}}));
    EXPECT_EQ(host->readTexts().value(QStringLiteral("weekly")), service.rawText(QStringLiteral("weekly")));
    EXPECT_EQ(host->patches(), 1);
}

TEST_F(SkillPatchToolHostTest, RefusalsDoNotCountAndTheFourthPatchIsRefusedUnread)
{
    const struct {
        const char* arguments;
        QString message;
    } refusals[] = {
        {"{\"find\":\"a\",\"replace\":\"b\"}", u("缺少技能名称（name）")},
        {"{\"name\":\" \",\"find\":\"a\",\"replace\":\"b\"}", u("缺少技能名称（name）")},
        {"{\"name\":\"weekly\",\"find\":1,\"replace\":\"b\"}", u("缺少 find（要替换的原文片段）")},
        {"{\"name\":\"weekly\",\"find\":\"a\"}", u("缺少 replace（替换成的新内容）")},
        {"{\"name\":\"weekly\",\"find\":\"\",\"replace\":\"b\"}", u("find 不能为空：要给出正文里能唯一定位的一段原文。")},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.arguments);
        const ConversationToolResult result = call(QStringLiteral("patch_skill"), ConversationJSON::fromJsonText(c.arguments));
        EXPECT_EQ(result.status, ConversationToolStatus::failed);
        EXPECT_EQ(result.failureReason, c.message);
        ASSERT_EQ(result.items.size(), 1);
        EXPECT_EQ(result.items.first().code, QStringLiteral("skill_patch_rejected"));
        EXPECT_EQ(result.items.first().reason, c.message);
        EXPECT_EQ(result.data, ConversationJSON::object({{"code", "skill_patch_rejected"}, {"reason", c.message}}));
    }
    EXPECT_EQ(host->patches(), 0);

    // No read this turn: the service's other checks still run, and each success is the new baseline.
    EXPECT_EQ(code(patch(u("1. 查询任务"), u("1. 查询全部任务"))), QStringLiteral("skill_patched"));
    EXPECT_EQ(code(patch(u("3. 汇总"), u("3. 汇总成表"))), QStringLiteral("skill_patched"));
    EXPECT_EQ(code(patch(u("4. 发送"), u("4. 发给组长"))), QStringLiteral("skill_patched"));
    const qsizetype recorded = versionCount();
    const QString text = *service.rawText(QStringLiteral("weekly"));

    const ConversationToolResult fourth = patch(u("2. 核对"), u("2. 逐条核对"));
    EXPECT_EQ(fourth.failureReason, u("本轮已经修补了 3 次，不再受理。其余的改动请告诉用户，留到下一轮。"));
    EXPECT_EQ(code(fourth), QStringLiteral("skill_patch_rejected"));
    EXPECT_EQ(service.rawText(QStringLiteral("weekly")), text);
    EXPECT_EQ(versionCount(), recorded);
    EXPECT_EQ(call(QStringLiteral("patch_skill"), ConversationJSON::object({{"find", "a"}, {"replace", "b"}})).failureReason,
              u("缺少技能名称（name）"));
}

TEST_F(SkillPatchToolHostTest, AnEditAfterTheReadConflictsUntilReadAgain)
{
    read();
    writeWeekly(u("1. 查询任务\n2. 核对（用户改过）\n3. 汇总\n4. 发送\n"));
    const ConversationToolResult conflict = patch(u("3. 汇总"), u("3. 汇总成表"));
    EXPECT_EQ(code(conflict), QStringLiteral("skill_patch_conflict"));
    EXPECT_TRUE(conflict.failureReason->contains(u("在你读取之后被改过")));

    // A failed read changes nothing it remembers.
    const QHash<QString, QString> remembered = host->readTexts();
    EXPECT_EQ(read(QStringLiteral("daily")).status, ConversationToolStatus::failed);
    EXPECT_EQ(host->readTexts(), remembered);

    // Once patched, the skill has history; a hand edit then is recorded by the next read.
    read();
    EXPECT_EQ(code(patch(u("3. 汇总"), u("3. 汇总成表"))), QStringLiteral("skill_patched"));
    writeWeekly(u("手改\n3. 汇总成表\n"));
    EXPECT_EQ(code(patch(u("3. 汇总成表"), u("3. 汇总"))), QStringLiteral("skill_patch_conflict"));
    read();
    const QList<SkillVersion> versions = service.versions(QStringLiteral("weekly"));
    ASSERT_EQ(versions.size(), 3);
    EXPECT_EQ(versions.last().kind, SkillVersionKind::manual);
    EXPECT_EQ(code(patch(u("3. 汇总成表"), u("3. 汇总"))), QStringLiteral("skill_patched"));
}

TEST(SkillPatchReceiptTest, ReceiptsAndCollectorLines)
{
    SkillChangeApplied change{QStringLiteral("weekly"), QStringLiteral("a\nb\n"), QStringLiteral("a\nc\n"),
                              SkillVersion{QUuid::createUuid(), QStringLiteral("weekly"), 3, SkillVersionKind::patch,
                                           QStringLiteral("a\nc\n"), u("步骤错了"), std::nullopt, QDateTime()},
                              u("「b」→「c」")};
    EXPECT_EQ(SkillPatchReceipt::patched(change), u("已修补技能：weekly（第 3 版，+1 -1 行）：「b」→「c」，原因：步骤错了"));
    change.version.note = QString();
    change.changeSummary = QString();
    EXPECT_EQ(SkillPatchReceipt::patched(change), u("已修补技能：weekly（第 3 版，+1 -1 行）："));
    change.changeSummary.reset();
    change.version.number = 5;
    EXPECT_EQ(SkillPatchReceipt::rolledBack(change, 2), u("已回滚技能：weekly 回到第 2 版的内容（现为第 5 版）"));

    // Written while the window was in English, a receipt reads in Chinese once the window is.
    VeskLanguage::setCurrent(VeskLanguage::en);
    change.changeSummary = SkillVersionService::changeSummary(u("b"), QString());
    change.version.note = u("clearer");
    const QString patchedLine = SkillPatchReceipt::patched(change);
    const QString rolledBackLine = SkillPatchReceipt::rolledBack(change, 2);
    change.changeSummary = SkillVersionService::changeSummary(u("b"), u("c"));
    const QString replacedLine = SkillPatchReceipt::patched(change);
    EXPECT_EQ(patchedLine, u("Skill patched: weekly (version 5, lines +1 -1): “b” → (passage deleted); reason: clearer"));
    EXPECT_EQ(ConversationReceiptText::shownLine(rolledBackLine), rolledBackLine);
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    EXPECT_EQ(ConversationReceiptText::shownLine(patchedLine),
              u("已修补技能：weekly（第 5 版，+1 -1 行）：「b」→（删除这一段），原因：clearer"));
    EXPECT_EQ(ConversationReceiptText::shownLine(replacedLine),
              u("已修补技能：weekly（第 5 版，+1 -1 行）：「b」→「c」，原因：clearer"));
    EXPECT_EQ(ConversationReceiptText::shownLine(rolledBackLine), u("已回滚技能：weekly 回到第 2 版的内容（现为第 5 版）"));
    // The model's own English words are no receipt and stay as they are.
    EXPECT_EQ(ConversationReceiptText::shownLine(u("Skill patched, see the diff.")), u("Skill patched, see the diff."));
    change.changeSummary.reset();
    change.version.note.reset();

    const auto result = [](const QString& code, std::optional<QString> reason, std::optional<QString> summary) {
        ConversationToolItemResult item;
        item.code = code;
        item.reason = std::move(reason);
        item.summary = std::move(summary);
        ConversationToolResult r;
        r.items = {item};
        return r;
    };
    const ConversationToolResult patched = result(QStringLiteral("skill_patched"), std::nullopt, u("已修补技能：x"));
    const ConversationToolResult rejected = result(QStringLiteral("skill_patch_rejected"), std::nullopt, std::nullopt);
    const ConversationToolResult conflict = result(QStringLiteral("skill_patch_conflict"), u("文件变了"), std::nullopt);
    const struct {
        QList<ConversationToolResult> results;
        QString rendered;
    } cases[] = {
        {{patched, rejected}, u("已修补技能：x")},
        {{patched, conflict}, u("已修补技能：x\n技能未修补（冲突）：文件变了")},
        {{rejected}, u("技能未修补：修补被拒绝")},
        {{result(QStringLiteral("memory_updated"), std::nullopt, u("记住了"))}, QString()},
    };
    for (const auto& c : cases) {
        ConversationSkillReceiptCollector collector;
        for (const ConversationToolResult& r : c.results)
            collector.record(r);
        EXPECT_EQ(collector.render(), c.rendered);
        EXPECT_EQ(collector.isEmpty(), c.rendered.isEmpty());
    }
}

TEST_F(SkillPatchToolHostTest, UndoWritesTheEarlierTextBackAndNeverRemoves)
{
    std::optional<SkillVersionService> provided = service;
    SkillUndoHandler handler([&provided] { return provided; });
    const OperationObjectRef weekly{QStringLiteral("skill"), QStringLiteral("weekly")};
    const QString before = *service.rawText(QStringLiteral("weekly"));

    EXPECT_EQ(handler.currentState(weekly, {QStringLiteral("content")}),
              (OperationState{true, {{QStringLiteral("content"), before}}}));
    EXPECT_EQ(handler.currentState(weekly, {}), (OperationState{true, {}}));
    EXPECT_EQ(handler.currentState({QStringLiteral("skill"), QStringLiteral("daily")}, {QStringLiteral("content")}),
              OperationState::absent());

    EXPECT_EQ(code(patch(u("2. 核对"), u("2. 逐条核对"))), QStringLiteral("skill_patched"));
    EXPECT_TRUE(handler.restore(weekly, OperationState{true, {{QStringLiteral("content"), before}}}).isRestored());
    EXPECT_EQ(service.rawText(QStringLiteral("weekly")), before);
    const SkillVersion undo = service.versions(QStringLiteral("weekly")).last();
    EXPECT_EQ(undo.kind, SkillVersionKind::undo);
    EXPECT_EQ(undo.note, u("撤销一次修补"));

    EXPECT_EQ(handler.restore(weekly, OperationState::absent()).failureReason,
              u("技能不支持被移除，只能恢复成之前的内容"));
    EXPECT_EQ(handler.restore(weekly, OperationState{true, {{QStringLiteral("content"), 3}}}).failureReason,
              u("技能不支持被移除，只能恢复成之前的内容"));
    ASSERT_TRUE(QDir(QDir(skillsPath()).filePath(QStringLiteral("weekly"))).removeRecursively());
    EXPECT_EQ(handler.currentState(weekly, {QStringLiteral("content")}), OperationState::absent());
    EXPECT_EQ(handler.restore(weekly, OperationState{true, {{QStringLiteral("content"), before}}}).failureReason,
              u("技能「weekly」已经不在了"));
    provided.reset();
    EXPECT_EQ(handler.restore(weekly, OperationState{true, {{QStringLiteral("content"), before}}}).failureReason,
              u("技能目录暂不可用"));
}

} // namespace
