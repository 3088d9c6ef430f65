// The lines Vesk writes into a conversation follow the running language: in English, the
// receipts of the relationship and skill tools, the undo lines and the engine's own notes hold no
// Chinese (the user's and the model's words here are English too); a line an earlier version
// stored in Chinese is shown in English.
#include "engine_test_support.h"

#include "core/chat_actions/chat_actions.h"
#include "core/chat_actions/chat_dispatch_review.h"
#include "core/chat_actions/chat_scheduling.h"
#include "core/config/vesk_language.h"
#include "core/engine/conversation_receipt_text.h"
#include "core/oplog/operation_log.h"
#include "core/skills/builtin_skills.h"
#include "core/toolhost/closure_conversation_tool_host.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

bool hasHan(const QString& text)
{
    static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}]"));
    return text.contains(han);
}

ConversationModelReply toolCall(const char* id, const char* name, const char* arguments)
{
    return ConversationModelReply::make(
        std::nullopt, {ConversationModelToolCall{QString::fromLatin1(id), QString::fromLatin1(name), QString::fromUtf8(arguments)}},
        ConversationModelReply::StopReason::Case::toolCalls);
}

ConversationModelReply answer(const char* text)
{
    return ConversationModelReply::make(QString::fromLatin1(text), {}, ConversationModelReply::StopReason::Case::stop);
}

class EnglishReceiptsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskLanguage::setCurrent(VeskLanguage::en);
        const QString skills = dir.filePath(QStringLiteral("skills"));
        QDir().mkpath(skills + QStringLiteral("/weekly"));
        QDir().mkpath(skills + QStringLiteral("/broken")); // no SKILL.md: reported when a turn loads the folder
        writeFile(skills + QStringLiteral("/weekly/SKILL.md"),
                  QByteArrayLiteral("---\nname: weekly\ndescription: The weekly report\n---\n1. Query the tasks\n"));
        engine = ConversationEngine::forApplication(dir.path(), nullptr, QString(), clock);
        ChatActions::attach(*engine);
        // The built-in skill's name is the command a user types, Chinese in every language: only
        // the English-named skill stays, so every Chinese character left is one of Vesk's words.
        for (const BuiltinSkill& builtin : BuiltinSkills::all())
            QDir(skills + QLatin1Char('/') + builtin.name).removeRecursively();
        model.clock = &clock;
        engine->setToolHost(std::make_shared<ClosureConversationToolHost>(clock));
        engine->setStructuredReplyProvider(model.provider());
        engine->setAgentRunnerEnabled(true);
        session = engine->sessionStore().startNewSession(QString()).id;
    }

    void TearDown() override { VeskLanguage::setCurrent(VeskLanguage::zhHans); }

    void turn(const QString& text)
    {
        engine->sessionStore().append(text, session);
        ASSERT_TRUE(spinUntil([&] { return engine->progress().hasNothingInFlight(); }));
    }

    QList<ConversationMessage> messages() const { return engine->sessionStore().session(session)->messages; }

    TempDir dir;
    ManualClock clock;
    ScriptedAgentModel model;
    std::unique_ptr<ConversationEngine> engine;
    QUuid session;
};

TEST_F(EnglishReceiptsTest, ReceiptsUndoLinesAndNotesHoldNoChinese)
{
    model.replies = {
        // Turn 1: a relationship update and a skill patch, both written.
        toolCall("c1", "update_relationships",
                 R"({"operations":[{"action":"upsert_person","name":"Alice","role":"Engineer"},)"
                 R"({"action":"upsert_project","name":"Apollo"},)"
                 R"({"action":"link","person":"Alice","project":"Apollo","relation":"owner"}]})"),
        toolCall("c2", "patch_skill",
                 R"({"name":"weekly","find":"Query the tasks","replace":"Query and check the tasks","reason":"clearer"})"),
        answer("Done."),
        // Turn 2: nothing new, a person unknown to the relationships, a passage not in the skill.
        toolCall("c3", "update_relationships", R"({"action":"upsert_person","name":"Alice"})"),
        toolCall("c4", "patch_skill", R"({"name":"weekly","find":"Not in the skill","replace":"x"})"),
        toolCall("c5", "update_relationships", R"({"action":"link","person":"Bob","project":"Apollo","relation":"reviewer"})"),
        answer("That did not work."),
    };
    turn(QStringLiteral("Alice owns Apollo; tighten the weekly skill"));
    const ConversationMessage written = messages().last();
    EXPECT_TRUE(written.text.contains(QStringLiteral("Relationships updated: Added person “Alice” (Engineer)")))
        << written.text.toStdString();
    EXPECT_TRUE(written.text.contains(QStringLiteral("Skill patched: weekly (version 2, lines +1 -1)"))) << written.text.toStdString();
    turn(QStringLiteral("Bob reviews Apollo"));
    const QString refused = messages().last().text;
    EXPECT_TRUE(refused.contains(QStringLiteral("Relationships unchanged: Person “Alice” is in the relationships already")))
        << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("Skill not patched: This passage is not in the skill's body."))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("Relationships not updated: There is no person “Bob” in the relationships")))
        << refused.toStdString();

    // Undone from its receipt, then again: the undo lines and the refusal of a second undo.
    const QList<OperationRecord> records = engine->operationLog()->recordsMessageID(written.id);
    ASSERT_EQ(records.size(), 2);
    const QList<OperationUndoOutcome> undone = engine->undoOperations(written.id, session);
    ASSERT_EQ(undone.size(), 2);
    EXPECT_TRUE(undone.first().isSuccess()) << undone.first().text().toStdString();
    EXPECT_TRUE(undone.first().text().startsWith(QStringLiteral("Undid the "))) << undone.first().text().toStdString();
    engine->undoOperation(records.first().id, session, OperationSource::user);
    EXPECT_TRUE(messages().last().text.endsWith(QStringLiteral("this step was undone already"))) << messages().last().text.toStdString();

    // The engine's notes without the model: nothing chosen to schedule or dispatch, an unknown
    // slash command.
    ChatActions::of(*engine)->scheduling().schedule(session, QStringLiteral("tomorrow"), {}, ConversationToolOrigin::conversation);
    ChatActions::of(*engine)->dispatchReview().prepareDispatch(session, std::nullopt, std::nullopt);
    turn(QStringLiteral("/nosuch hello"));
    EXPECT_TRUE(messages().last().text.startsWith(QStringLiteral("There is no skill named “nosuch”"))) << messages().last().text.toStdString();

    int vesk = 0;
    for (const ConversationMessage& message : messages()) {
        vesk += message.role == ConversationMessage::Role::vesk;
        EXPECT_FALSE(hasHan(message.text)) << message.text.toStdString();
    }
    EXPECT_GE(vesk, 7);
    EXPECT_TRUE(std::any_of(messages().cbegin(), messages().cend(), [](const ConversationMessage& message) {
        return message.text.startsWith(QStringLiteral("1 skill cannot be used and was skipped:\n· “broken”: has no SKILL.md; skipped"));
    }));
}

// Lines an earlier version stored in Chinese, as the chat shows them in English; in Chinese they
// stay as stored.
TEST(ConversationReceiptTextTest, LinesStoredInChineseReadInEnglish)
{
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"已更新关系库：新增人物「Alice」（Engineer）；新增项目「Apollo」（默认私有）",
         "Relationships updated: Added person “Alice” (Engineer); Added project “Apollo” (private by default)"},
        {"后台复盘 · 已更新关系库：删除关系「Alice × Apollo」",
         "Background review · Relationships updated: Deleted relation “Alice × Apollo”"},
        {"已修补技能：weekly（第 2 版，+1 -1 行）：「Query」→（删除这一段），原因：clearer",
         "Skill patched: weekly (version 2, lines +1 -1): “Query” → (passage deleted); reason: clearer"},
        {"关系库未更新：关系库里没有人物「Bob」，请先 upsert_person（可放在同一批里）",
         "Relationships not updated: There is no person “Bob” in the relationships; add them with upsert_person first (it can go in the same batch)"},
        {"「Report」未撤销：这类对象（calendar）暂不支持撤销", "“Report” was not undone: Objects of this kind (calendar) cannot be undone yet"},
        {"已准备 2 项任务的执行核对。", "The review of 2 tasks is ready."},
        {"先选择要安排的任务，或告诉我是第几项。", "First choose the tasks to schedule, or tell me which number."},
        // Why a dispatch did not happen, as its receipt keeps it.
        {"已有派发：执行中", "already dispatched: Running"},
        {"还有 1 项高风险动作未核对", "1 high-risk action is not checked yet"},
        {"还有 2 项高风险动作未核对", "2 high-risk actions are not checked yet"},
        {"目标未连接或已卸载", "the target is not connected or was uninstalled"},
        {"提交动作还没做完，队列停住了，「Report」这项还没发，保留在待处理面板",
         "the submission is not finished yet and the queue stopped; “Report” was not sent yet and stays in the pending panel"},
        {"Ordinary words of the model", "Ordinary words of the model"},
    };
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    for (const auto& c : cases)
        EXPECT_EQ(ConversationReceiptText::shownLine(QString::fromUtf8(c.stored)).toStdString(), c.shown);
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    for (const auto& c : cases)
        EXPECT_EQ(ConversationReceiptText::shownLine(QString::fromUtf8(c.stored)).toStdString(), c.stored);
}

} // namespace
} // namespace vesk::test
