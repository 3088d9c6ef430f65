#include "core/engine/conversation_skills.h"

#include "core/engine/conversation_session_access.h"
#include "core/engine/operation_journal.h"
#include "core/oplog/operation_undo_service.h"
#include "core/toolhost/conversation_tool_host.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

// One known session whose receipts are collected.
class ReceiptCollector final : public ConversationSessionAccess {
public:
    QUuid known = QUuid::createUuid();
    QStringList receipts;

    bool hasSession(const QUuid& sessionID) const override { return sessionID == known; }
    std::optional<ConversationSession> session(const QUuid&) const override { return std::nullopt; }
    std::optional<QUuid> activeSessionID() const override { return known; }
    std::optional<QUuid> activeOrLatestSessionID() const override { return known; }
    std::optional<qint64> currentTurn(const QUuid&) const override { return 1; }
    void noteReceipt(const QString& text, const QUuid&, std::optional<ConversationMessage::Origin>, std::optional<QString>) override
    {
        receipts.append(text);
    }
    QDateTime now() const override { return QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC); }
};

class ConversationSkillsTest : public ::testing::Test {
protected:
    ConversationSkillsTest()
        : journal(nullptr, std::make_shared<OperationUndoRegistry>(), [this] { return sessions.now(); },
                  [](const QUuid&) { return std::optional<qint64>(1); })
        , skills(sessions, journal, nullptr, clock)
    {
        QDir().mkpath(folder());
        skills.setLibrary(SkillLibrary(folder()));
    }
    QString folder() const { return dir.filePath(QStringLiteral("skills")); }
    void writeSkill(const QString& name, const QByteArray& text)
    {
        QDir().mkpath(QDir(folder()).filePath(name));
        QFile file(QDir(folder()).filePath(name + QStringLiteral("/SKILL.md")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    void prepare() { skills.prepareTurn(sessions.known, nullptr); }

    TempDir dir;
    ManualClock clock;
    ReceiptCollector sessions;
    OperationJournal journal;
    ConversationSkills skills;
};

TEST_F(ConversationSkillsTest, ABrokenSkillIsToldOnceWhileItLastsAndAgainWhenItBreaksAnew)
{
    writeSkill(QStringLiteral("broken"), "no front matter");
    prepare();
    prepare();
    EXPECT_EQ(sessions.receipts.size(), 1);
    writeSkill(QStringLiteral("broken"), "---\nname: broken\ndescription: 修好了\n---\n步骤");
    prepare();
    EXPECT_EQ(sessions.receipts.size(), 1) << "a mended skill says nothing";
    writeSkill(QStringLiteral("broken"), "no front matter");
    prepare();
    EXPECT_EQ(sessions.receipts.size(), 2) << "the same issue come back is news again";
}

TEST_F(ConversationSkillsTest, AnInvokedSkillIsNamedFirstAndOnlyUntilItsTurnEnds)
{
    writeSkill(QStringLiteral("weekly"), "---\nname: weekly\ndescription: 写周报\n---\n步骤");
    const QUuid session = sessions.known;
    EXPECT_EQ(skills.invokeFromText(QStringLiteral("/weekly 本周"), session), std::nullopt);
    EXPECT_TRUE(skills.invokedBlock(session));
    const ConversationSkills::Turn turn{nullptr, [] { return QStringList{QStringLiteral("notes"), QStringLiteral("weekly")}; }};
    EXPECT_EQ(skills.usedNames(turn, session), (QStringList{QStringLiteral("weekly"), QStringLiteral("notes")}));
    EXPECT_EQ(ConversationSkills::namingUsed(QStringLiteral("按 weekly 写好了"), skills.usedNames(turn, session)),
              QStringLiteral("按 weekly 写好了\n\n（本次使用技能：notes）"));
    skills.endTurn(session);
    EXPECT_FALSE(skills.invokedBlock(session));
    EXPECT_EQ(skills.usedNames(turn, session), (QStringList{QStringLiteral("notes"), QStringLiteral("weekly")}));

    EXPECT_TRUE(skills.invokeFromText(QStringLiteral("/missing"), session)) << "an unknown skill is refused";
    EXPECT_FALSE(skills.invokedBlock(session));
    EXPECT_EQ(skills.invokeFromText(QStringLiteral("/Users/me 的文件"), session), std::nullopt) << "a path is no command";
}

} // namespace
} // namespace vesk::test
