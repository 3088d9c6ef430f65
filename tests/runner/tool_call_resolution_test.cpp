#include "core/runner/conversation_agent_runner.h"
#include "support/test_helpers.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

WorkItemReference timeline(const char* id)
{
    return {WorkItemReference::Source::timeline, QString::fromLatin1(id)};
}

ConversationJSON json(const char* text)
{
    return ConversationJSON::fromJsonText(QByteArray(text));
}

class ToolCallResolutionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runner.registerResultSet(QStringLiteral("rs-1"), {timeline("a"), timeline("b")}, session, {timeline("a")});
        runner.registerResultSet(QStringLiteral("rs-empty"), {}, session, {});
        runner.registerRecommendations(message, {timeline("m")}, session);
        WorkContextItem item;
        item.ref = timeline("a");
        item.title = QStringLiteral("写周报");
        item.detail = QStringLiteral("周五前");
        item.date = QDateTime(QDate(2025, 1, 6), QTime(9, 0), QTimeZone::utc());
        baseline.insert(item.ref, item);
    }

    ConversationAgentRunner::Resolution resolve(const QString& name, const ConversationJSON& arguments) const
    {
        return runner.resolveToolCall(QStringLiteral("c1"), name, arguments, session, baseline, now, zone);
    }
    // The resolved arguments as compact JSON, or "refused: <reason>".
    QString outcome(const QString& name, const char* arguments) const
    {
        const auto resolution = resolve(name, json(arguments));
        if (const auto* refusal = std::get_if<ConversationToolResult>(&resolution))
            return QStringLiteral("refused: ") + refusal->failureReason.value_or(QString());
        return QString::fromUtf8(std::get<ConversationToolCall>(resolution).arguments.toJsonText());
    }

    ConversationAgentRunner runner{{}};
    QUuid session = QUuid::createUuid();
    QUuid message = QUuid::createUuid();
    QHash<WorkItemReference, WorkContextItem> baseline;
    QDateTime now = QDateTime(QDate(2025, 1, 6), QTime(10, 30), QTimeZone(QByteArray("Asia/Shanghai"))).toUTC();
    QTimeZone zone{QByteArray("Asia/Shanghai")};
};

TEST_F(ToolCallResolutionTest, SelectorsRunnerKeysAndRefusals)
{
    // 2025-01-06 00:00 in Shanghai is 2025-01-05T16:00Z: 757785600 seconds since 2001.
    const QString day = QStringLiteral("757785600");
    const QString m = message.toString(QUuid::WithoutBraces);
    runner.registerSelection({timeline("s")}, session);
    struct Case {
        QString name;
        QByteArray arguments;
        QString expected;
    };
    const QList<Case> cases{
        {QStringLiteral("schedule_tasks"), "[1]", QStringLiteral("[1]")},
        {QStringLiteral("adopt_tasks"), R"({"refs":[{"source":"timeline","id":"a"}],"targetDate":12345,"allowOverwriteUserEdits":true})",
         QStringLiteral(R"({"hasExplicitDate":false,"refs":[{"id":"a","source":"timeline"}],"targetDate":%1})").arg(day)},
        {QStringLiteral("query_tasks"), R"({"scope":"today","resultSetID":"rs-9","excludeResultSetID":"rs-1","frozenRefs":[]})",
         QStringLiteral(R"({"excludeRefs":[{"id":"a","source":"timeline"}],"excludeResultSetID":"rs-1","resultSetID":"rs-9","scope":"today"})")},
        // Selection over recommendations over a result set over the model's own refs.
        {QStringLiteral("delete_tasks"),
         (QStringLiteral(R"({"refs":[{"source":"timeline","id":"x"}],"resultSetID":"rs-1","messageID":"%1","useSelection":true})").arg(m)).toUtf8(),
         QStringLiteral(R"({"expected":[],"messageID":"%1","refs":[{"id":"s","source":"timeline"}],"resultSetID":"rs-1","useSelection":true})").arg(m)},
        {QStringLiteral("complete_tasks"), R"({"resultSetID":"rs-1"})",
         QStringLiteral(R"({"expected":[{"detail":"周五前","ref":{"id":"a","source":"timeline"},"scheduledAt":757846800,"title":"写周报"}],"refs":[{"id":"a","source":"timeline"},{"id":"b","source":"timeline"}],"resultSetID":"rs-1"})")},
        {QStringLiteral("edit_tasks"), R"({"resultSetID":"rs-1","messageID":"nope"})",
         QStringLiteral("refused: 消息 nope 没有记录过任务集合，请按 refs 指定任务")},
        {QStringLiteral("edit_tasks"), R"({"resultSetID":"rs-9"})",
         QStringLiteral("refused: 没有找到结果集 rs-9，请先 query_tasks 或按 refs 指定任务")},
        {QStringLiteral("schedule_tasks"), R"({"resultSetID":"rs-empty"})",
         QStringLiteral("refused: 没有指定要排期的任务：refs / resultSetID / messageID / useSelection 至少给一个。本次没有执行任何操作")},
        {QStringLiteral("adopt_tasks"), R"({"when":{"kind":"weekday"}})",
         QStringLiteral("refused: when 参数无法解析：需要 {\"kind\":\"relative_day|calendar_date|time\",\"value\":\"...\"}，可选 \"time\":\"HH:mm\"。本次没有执行任何操作")},
        {QStringLiteral("edit_tasks"), R"({"refs":[],"fields":[{"scheduledAt":{"_0":1}}]})",
         QStringLiteral("refused: 本次编辑时间需要 when 参数：请用 {\"kind\":\"relative_day|calendar_date|time\",\"value\":\"...\"} 选定具体日期或时刻后重新调用；本次没有修改任何字段")},
        {QStringLiteral("edit_tasks"), R"({"refs":[],"fields":[]})", QStringLiteral("refused: fields 参数无法解析，没有修改任何任务")},
        {QStringLiteral("create_task_instance"), R"({"title":"t","scheduledAt":5})", QStringLiteral(R"({"title":"t"})")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.name, c.arguments.constData()).toStdString(), c.expected.toStdString()) << c.name.toStdString();

    runner.registerSelection({}, session);
    EXPECT_EQ(outcome(QStringLiteral("delete_tasks"), R"({"useSelection":true})"),
              QStringLiteral("refused: 用户当前没有在面板上勾选任务"));
    EXPECT_EQ(std::get<ConversationToolCall>(resolve(QStringLiteral("schedule_tasks"), json("[1]"))).origin,
              ConversationToolOrigin::model);
}

TEST_F(ToolCallResolutionTest, WhenSetsTheDayTheTimeAndTheEditedTime)
{
    // 15:30 on the frozen day in Shanghai is 07:30Z.
    const QString at = QStringLiteral("757841400");
    EXPECT_EQ(outcome(QStringLiteral("schedule_tasks"), R"({"refs":[{"source":"timeline","id":"a"}],"when":{"kind":"time","value":"15:30"}})")
                  .toStdString(),
              QStringLiteral(R"({"explicitTime":%1,"hasExplicitDate":false,"refs":[{"id":"a","source":"timeline"}],"targetDate":757785600,"when":{"kind":"time","value":"15:30"}})")
                  .arg(at)
                  .toStdString());
    const QString edited = outcome(QStringLiteral("edit_tasks"),
                                   R"({"refs":[{"source":"timeline","id":"a"}],"fields":[{"title":{"_0":"新"}},{"scheduledAt":{"_0":1}}],"when":{"kind":"time","value":"15:30"}})");
    EXPECT_TRUE(edited.contains(QStringLiteral(R"({"scheduledAt":{"_0":%1}})").arg(at))) << edited.toStdString();
    EXPECT_TRUE(edited.contains(QStringLiteral(R"("title":"写周报")"))) << edited.toStdString();
    EXPECT_TRUE(outcome(QStringLiteral("create_task_instance"), R"({"title":"t","when":{"kind":"relative_day","value":"明天"}})")
                    .contains(QStringLiteral(R"("scheduledAt":757872000)")));
    EXPECT_TRUE(outcome(QStringLiteral("edit_tasks"), R"({"refs":[],"fields":[{"title":{"_0":"x"}}],"when":{"kind":"time","value":"25:00"}})")
                    .startsWith(QStringLiteral("refused: when 参数无效：")));
}

TEST(ConversationAgentRunnerRegistrations, ResultSetsReplaceTheirRefsAndGrowTheirShownRefs)
{
    ConversationAgentRunner runner{{}};
    const QUuid session = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    runner.registerResultSet(QStringLiteral("rs"), {timeline("a"), timeline("b")}, session, {timeline("b")});
    runner.registerResultSet(QStringLiteral("rs"), {timeline("c")}, session, {timeline("c"), timeline("b")});
    const QHash<WorkItemReference, WorkContextItem> none;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto args = [&](const QUuid& s) {
        return std::get<ConversationToolCall>(
                   runner.resolveToolCall(QStringLiteral("c"), QStringLiteral("query_tasks"),
                                          json(R"({"resultSetID":"rs","excludeResultSetID":"rs"})"), s, none, now, QTimeZone::utc()))
            .arguments.toJsonText();
    };
    EXPECT_EQ(args(session),
              QByteArray(R"({"excludeRefs":[{"id":"b","source":"timeline"},{"id":"c","source":"timeline"}],"excludeResultSetID":"rs","frozenRefs":[{"id":"c","source":"timeline"}],"resultSetID":"rs"})"));
    EXPECT_EQ(args(other), QByteArray(R"({"excludeResultSetID":"rs","resultSetID":"rs"})"));
}

} // namespace
