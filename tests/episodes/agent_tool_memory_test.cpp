#include "core/episodes/agent_tool_memory.h"

#include "core/base/json.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

const QDateTime created = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 15), Qt::UTC).addMSecs(250);

AgentToolMemory lesson()
{
    AgentToolMemory m;
    m.id = QStringLiteral("memory-RUN");
    m.runID = QStringLiteral("RUN");
    m.taskID = QStringLiteral("task-1");
    m.target = AgentTarget::qwenWork;
    m.summary = QString::fromUtf8("周报已整理");
    m.path = QString::fromUtf8("已送达 → 已完成");
    m.outcome = AgentExecutionReviewOutcome::accepted;
    m.authority = AgentMemoryAuthority::userConfirmed;
    m.createdAt = created;
    m.expiresAt = created.addDays(180);
    return m;
}

TEST(AgentToolMemory, PredicatesAndJson)
{
    AgentToolMemory m = lesson();
    EXPECT_TRUE(m.isTrustedSuccess());
    m.authority = AgentMemoryAuthority::toolReported;
    EXPECT_FALSE(m.isTrustedSuccess());
    m.authority = AgentMemoryAuthority::userConfirmed;
    m.outcome = AgentExecutionReviewOutcome::partial;
    EXPECT_FALSE(m.isTrustedSuccess());

    EXPECT_TRUE(m.isExpired(*m.expiresAt));
    EXPECT_FALSE(m.isExpired(m.expiresAt->addSecs(-1)));
    m.expiresAt.reset();
    EXPECT_FALSE(m.isExpired(created.addYears(50)));

    // Ten keys without project and expiry; dates lose their fraction of a second.
    const QJsonObject json = m.toJson();
    EXPECT_EQ(json.size(), 10);
    EXPECT_EQ(json["createdAt"].toString(), "2026-03-01T09:30:15Z");
    AgentToolMemory back = AgentToolMemory::fromJson(json);
    EXPECT_EQ(back.createdAt, created.addMSecs(-250));
    back.createdAt = m.createdAt;
    EXPECT_EQ(back, m);

    const AgentToolMemory full = lesson();
    EXPECT_EQ(AgentToolMemory::fromJson(full.toJson()).expiresAt, QDateTime(QDate(2026, 8, 28), QTime(9, 30, 15), Qt::UTC));
}

TEST(AgentToolMemory, StrictDecoding)
{
    const QJsonObject good = lesson().toJson();
    QJsonObject nulls = good;
    nulls["expiresAt"] = QJsonValue::Null;
    nulls["projectKey"] = QJsonValue::Null;
    EXPECT_FALSE(AgentToolMemory::fromJson(nulls).expiresAt);

    const std::pair<const char*, QJsonValue> broken[] = {
        {"authority", "userconfirmed"}, {"createdAt", "yesterday"}, {"target", "Qoder"},
        {"evidence", QJsonValue::Null}, {"path", 3},
    };
    for (const auto& [key, value] : broken) {
        QJsonObject bad = good;
        bad[QString::fromLatin1(key)] = value;
        EXPECT_THROW(AgentToolMemory::fromJson(bad), DecodeError) << key;
    }
    QJsonObject empty = good;
    empty["path"] = "";
    empty["evidence"] = QJsonArray();
    EXPECT_NO_THROW(AgentToolMemory::fromJson(empty));
}

} // namespace
} // namespace vesk
