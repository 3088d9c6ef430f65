#include "core/base/date_coding.h"
#include "core/conversation/turn_evidence_ledger.h"
#include "core/conversation/turn_outcome_ledger.h"
#include "core/conversation/turn_receipt_collector.h"
#include "core/tools/conversation_query_tasks_result_data.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

const QUuid ledgerSession = QUuid::createUuid();
const QDateTime ledgerAt = QDateTime(QDate(2025, 5, 1), QTime(8, 0), Qt::UTC);

WorkItemReference ref(const QString& id, WorkItemReference::Source source = WorkItemReference::Source::timeline)
{
    return WorkItemReference{source, id};
}

ConversationTaskSummary task(const QString& id, const QString& title, const QString& status = QStringLiteral("planned"),
                             std::optional<QDateTime> date = std::nullopt)
{
    return ConversationTaskSummary{ref(id), title, date, status, std::nullopt};
}

ConversationQueryTasksResultData page(const QString& scope, const QString& resultSet, qint64 total,
                                      QList<ConversationTaskSummary> items, qint64 remaining,
                                      std::optional<qint64> drafts = std::nullopt)
{
    ConversationQueryTasksResultData data;
    data.resultSetID = resultSet;
    data.scope = scope;
    data.totalCount = total;
    data.items = std::move(items);
    data.remainingCount = remaining;
    data.hasMore = remaining > 0;
    data.sessionDraftCount = drafts;
    data.snapshotRevision = QStringLiteral("rev");
    return data;
}

ConversationToolResult answered(const ConversationQueryTasksResultData& data,
                                ConversationToolStatus status = ConversationToolStatus::ok)
{
    ConversationToolResult result;
    result.callID = QStringLiteral("c");
    result.status = status;
    result.data = ConversationJSON::encoding(data);
    return result;
}

ConversationToolResult failedQuery()
{
    return ConversationToolResult::failed(QStringLiteral("c"), QStringLiteral("查询失败"));
}

struct Ledger {
    TurnEvidenceLedger ledger;
    int calls = 0;
    Ledger& add(const QString& scope, const ConversationToolResult& result)
    {
        ledger.record(QStringLiteral("call-%1").arg(++calls), QStringLiteral("query_tasks"), scope, ledgerSession, result, ledgerAt);
        return *this;
    }
    Ledger& fail(const QString& scope) { return add(scope, failedQuery()); }
    Ledger& succeed(const QString& scope)
    {
        return add(scope, answered(page(scope, QStringLiteral("rs-%1").arg(calls + 1), 1, {task("t", "T")}, 0)));
    }
};

} // namespace

TEST(TurnEvidenceLedger, RecordsAnswersAndFailures)
{
    Ledger l;
    l.add("today", answered(page("today", "rs", 3, {task("a", "A"), task("b", "B")}, 1)));
    const QueryEvidence& ok = l.ledger.entries.at(0);
    EXPECT_EQ(ok.status, QueryEvidence::Status::succeeded);
    EXPECT_EQ(ok.callID, QStringLiteral("call-1"));
    EXPECT_EQ(ok.resultSetID, QStringLiteral("rs"));
    EXPECT_EQ(ok.snapshotRevision, QStringLiteral("rev"));
    EXPECT_EQ(ok.totalCount, 3);
    EXPECT_EQ(ok.pageCount, 2);
    EXPECT_EQ(ok.remainingCount, 1);
    EXPECT_FALSE(ok.sessionDraftCount);
    EXPECT_EQ(ok.items.size(), 2);
    EXPECT_EQ(ok.at, ledgerAt);

    l.add("pending", answered(page("pending", "rs2", 0, {}, 0, 0), ConversationToolStatus::partial));
    EXPECT_EQ(l.ledger.entries.at(1).status, QueryEvidence::Status::succeeded) << "a partial answer still counts";
    EXPECT_EQ(l.ledger.entries.at(1).pageCount, 0);
    EXPECT_EQ(l.ledger.entries.at(1).sessionDraftCount, 0);

    // Failed with data, data that is no query answer, and no data at all: all failed entries.
    ConversationToolResult failedWithData = answered(page("today", "rs", 1, {}, 0));
    failedWithData.status = ConversationToolStatus::failed;
    ConversationToolResult partialData;
    partialData.data = ConversationJSON::object({{"resultSetID", "x"}, {"scope", "today"}});
    l.add("today", failedWithData).add("today", partialData).add("today", ConversationToolResult());
    for (int i = 2; i < 5; ++i) {
        const QueryEvidence& failed = l.ledger.entries.at(i);
        EXPECT_EQ(failed.status, QueryEvidence::Status::failed) << i;
        EXPECT_FALSE(failed.resultSetID || failed.totalCount || failed.pageCount || failed.remainingCount);
        EXPECT_TRUE(failed.items.isEmpty());
    }
    const QJsonObject json = l.ledger.entries.at(2).toJson();
    EXPECT_EQ(QStringList(json.keys()), (QStringList{"at", "callID", "items", "scope", "sessionID", "status", "toolName"}));
    EXPECT_EQ(TurnEvidenceLedger::fromJson(l.ledger.toJson()), l.ledger);
}

TEST(TurnEvidenceLedger, OnlyLaterSuccessesMakeUpForAFailure)
{
    struct Case {
        const char* name;
        std::function<void(Ledger&)> steps;
        bool unsupported;
    };
    const QList<Case> cases{
        {"failed then same scope succeeded", [](Ledger& l) { l.fail("today").succeed("today"); }, false},
        {"succeeded then failed", [](Ledger& l) { l.succeed("today").fail("today"); }, true},
        {"another scope does not help", [](Ledger& l) { l.fail("today").succeed("future"); }, true},
        {"an unnamed scope takes any success", [](Ledger& l) { l.fail("everything").succeed("future"); }, false},
        {"an unnamed scope without success", [](Ledger& l) { l.fail("everything"); }, true},
        {"scope names are exact", [](Ledger& l) { l.fail("Today").succeed("future"); }, false},
        {"nothing failed", [](Ledger& l) { l.succeed("today"); }, false},
    };
    for (const Case& c : cases) {
        Ledger l;
        c.steps(l);
        EXPECT_EQ(l.ledger.hasUnsupportedFailure(), c.unsupported) << c.name;
    }
    Ledger twice;
    twice.fail("today").fail("today");
    EXPECT_EQ(twice.ledger.render({}), QStringLiteral("没能查询今日安排，这里没有可信的数量。"));
}

TEST(TurnEvidenceLedger, RendersWhatTheQueriesReturned)
{
    EXPECT_EQ(TurnEvidenceLedger().render({}), QString());
    EXPECT_EQ(TurnEvidenceLedger().render({TaskQueryScope::future}), QStringLiteral("没能查询后续安排，这里没有可信的数量。"));

    const QDateTime nineThirty(QDate(2025, 5, 2), QTime(9, 30), Qt::LocalTime);
    Ledger l;
    l.add("today", answered(page("today", "rs", 3, {task("a", "写周报", "planned", nineThirty), task("b", "复盘", "done")}, 1)));
    EXPECT_EQ(l.ledger.render({}), QStringLiteral("今日安排共 3 项。\n1. 写周报（planned） · 5月2日 09:30\n2. 复盘（done）\n还有 1 项未列出。"));

    // Two pages of one result set under one header; the count and the remainder from the later page.
    Ledger pages;
    pages.add("unscheduled", answered(page("unscheduled", "rs", 7, {task("a", "A"), task("b", "B")}, 5)))
        .add("unscheduled", answered(page("unscheduled", "rs", 6, {task("b", "B"), task("c", "C")}, 0, 2)))
        .add("future", answered(page("future", "f", 1, {task("d", "D")}, 0)));
    EXPECT_EQ(pages.ledger.render({TaskQueryScope::today}),
              QStringLiteral("待排期共 6 项，本对话草案另有 2 项。\n1. A（planned）\n2. B（planned）\n3. C（planned）\n"
                             "后续安排共 1 项。\n1. D（planned）\n没能查询今日安排，这里没有可信的数量。"));

    // A new result set of the same scope replaces the earlier one; an unnamed scope is "任务".
    Ledger replaced;
    replaced.add("today", answered(page("today", "old", 2, {task("a", "A")}, 1)))
        .add("today", answered(page("today", "new", 1, {task("z", "Z")}, 0, 0)))
        .add("whatever", answered(page("whatever", "w", 0, {}, 0)));
    EXPECT_EQ(replaced.ledger.render({}), QStringLiteral("今日安排共 1 项。\n1. Z（planned）\n任务共 0 项。"));

    // A required scope whose only query failed is named twice: once as a failure, once as uncovered.
    Ledger failedOnly;
    failedOnly.fail("today");
    EXPECT_EQ(failedOnly.ledger.render({TaskQueryScope::today}),
              QStringLiteral("没能查询今日安排，这里没有可信的数量。\n没能查询今日安排，这里没有可信的数量。"));
}

namespace {

ConversationToolItemResult item(const QString& code, std::optional<WorkItemReference> reference = std::nullopt)
{
    ConversationToolItemResult result;
    result.ref = reference;
    result.code = code;
    return result;
}

ConversationToolResult withItems(QList<ConversationToolItemResult> items)
{
    ConversationToolResult result;
    result.items = std::move(items);
    return result;
}

const TurnOutcomeLedger::TitleOf titles = [](const WorkItemReference& r) -> std::optional<QString> {
    if (r.id == QLatin1String("a"))
        return QStringLiteral("写周报");
    return std::nullopt;
};
const TurnOutcomeLedger::DateOf noDates = [](const QString&) -> std::optional<QDateTime> { return std::nullopt; };

} // namespace

TEST(TurnOutcomeLedger, LinesAndCountsPerResultCode)
{
    using Code = ConversationResultCode::Case;
    TurnOutcomeLedger ledger;
    ledger.record("schedule_tasks", {}, ConversationToolResult(), titles, noDates);
    ledger.record("my_tool", {}, ConversationToolResult::failed("c", "坏了"), titles, noDates);
    EXPECT_EQ(ledger.lines, (QStringList{"未执行 加入日程：没有收到操作结果", "未执行 my_tool：坏了"}));
    EXPECT_EQ(ledger.counts.value(Code::failed), 2);

    const QDateTime local(QDate(2025, 3, 7), QTime(14, 5), Qt::LocalTime);
    const ConversationJSON when = ConversationJSON::object({{"targetDate", dates::toReferenceSeconds(local)}});
    ConversationToolItemResult added = item("added", ref("a"));
    ConversationToolItemResult dated = item("added", ref("b"));
    dated.entityID = QStringLiteral("e1");
    const TurnOutcomeLedger::DateOf dateOfE1 = [&](const QString& id) -> std::optional<QDateTime> {
        return id == QLatin1String("e1") ? std::optional<QDateTime>(local.addSecs(3600)) : std::nullopt;
    };
    TurnOutcomeLedger schedule;
    schedule.record("schedule_tasks", when, withItems({added, dated, item("source_gone")}), titles, dateOfE1);
    EXPECT_EQ(schedule.lines, (QStringList{"「写周报」 已加入日程（3月7日）", "「b」 已加入日程（3月7日 15:05）",
                                           "该任务 已在别处处理，本次没有操作"}));
    const ConversationJSON exact = ConversationJSON::object({{"explicitTime", dates::toReferenceSeconds(local)},
                                                             {"targetDate", "not a number"}});
    schedule.record("adopt_tasks", exact, withItems({item("already_scheduled", ref("a")), item("unscheduled", ref("a"))}),
                    titles, noDates);
    schedule.record("unschedule_tasks", {}, withItems({item("unscheduled", ref("a"))}), titles, noDates);
    EXPECT_EQ(schedule.lines.at(3), QStringLiteral("「写周报」 已在日程上，没有重复添加（3月7日 14:05）"));
    EXPECT_TRUE(schedule.lines.at(4).startsWith(QStringLiteral("「写周报」 已采纳，进入待排期（还没有排日期；")));
    EXPECT_EQ(schedule.lines.at(5), QStringLiteral("「写周报」 已撤回到待排期，不再占日程"));
    EXPECT_EQ(schedule.counts.value(Code::unscheduled), 2);
    EXPECT_EQ(schedule.counts.value(Code::added), 2);
    EXPECT_EQ(schedule.counts.value(Code::failed), 1);

    // Edits describe the fields; a missing or unreadable "fields" argument says only that fields changed.
    TurnOutcomeLedger edits;
    const ConversationJSON fields = ConversationJSON::object(
        {{"fields", ConversationJSON::array({ConversationJSON::object({{"title", "周报 v2"}}),
                                             ConversationJSON::object({{"field", "detail"}, {"value", "x"}}),
                                             ConversationJSON::object({{"scheduledAt", ConversationJSON::object({{"_0", dates::toReferenceSeconds(local)}})}}),
                                             ConversationJSON::object({{"executorAgent", "Qoder"}}),
                                             ConversationJSON::object({{"executorMe", nullptr}})})}});
    edits.record("edit_tasks", fields, withItems({item("updated", ref("a"))}), titles, noDates);
    edits.record("edit_tasks", ConversationJSON::object({{"fields", 3}}), withItems({item("updated", ref("a"))}), titles, noDates);
    edits.record("edit_tasks", ConversationJSON::object({{"fields", ConversationJSON::object({{"title", "一个"}})}}),
                 withItems({item("updated")}), titles, noDates);
    EXPECT_EQ(edits.lines, (QStringList{"「写周报」 已修改：标题改为「周报 v2」，说明已更新，时间改为 3月7日 14:05，执行目标改为 Qoder，执行人改为我",
                                        "「写周报」 已修改：字段已更新", "该任务 已修改：标题改为「一个」"}));

    struct Case {
        QString tool;
        ConversationToolItemResult item;
        QString line;
        std::optional<Code> counted;
    };
    auto with = [](ConversationToolItemResult i, auto setter) {
        setter(i);
        return i;
    };
    const QList<Case> cases{
        {"edit_tasks", item("conflict", ref("a")), "「写周报」 没有修改：任务已变化", Code::conflict},
        {"delete_tasks", with(item("conflict", ref("a")), [](auto& i) { i.reason = "r"; i.latestFact = "现在是 X"; }),
         "「写周报」 没有删除：现在是 X", Code::conflict},
        {"create_task_instance", with(item("created"), [](auto& i) { i.entityID = "new-1"; }), "已新建「new-1」", Code::created},
        {"create_task_instance", item("created"), "已新建「新任务」", Code::created},
        {"create_task_instance", with(item("failed"), [](auto& i) { i.entityID = "new-1"; }), "未新建「新任务」：failed", Code::failed},
        {"delete_tasks", item("deleted", ref("a")), "「写周报」 已删除（可撤销）", Code::deleted},
        {"complete_tasks", item("completed", ref("a")), "「写周报」 已标为完成", Code::completed},
        {"complete_tasks", item("already_done", ref("a")), "「写周报」 本来就是完成状态，没有改动", std::nullopt},
        {"ignore_suggestions", item("ignored", ref("a")), "「写周报」 已忽略，不再出现在建议里，之后类似的建议会被过滤", Code::ignored},
        {"ignore_suggestions", item("already_ignored", ref("a")), "「写周报」 之前已经忽略过，没有重复操作", std::nullopt},
        {"ignore_suggestions", item("not_pending", ref("a")), "「写周报」 不是建议，没有忽略", Code::failed},
        {"ignore_suggestions", with(item("not_suggestion", ref("a")), [](auto& i) { i.reason = "是日程"; }), "「写周报」 是日程", Code::failed},
        {"ignore_suggestions", item("ignore_conflict", ref("a")), "「写周报」 没有忽略：建议已变化", Code::ignoreConflict},
        {"undo_operation", with(item("undone"), [](auto& i) { i.summary = "已撤销加入日程"; }), "已撤销加入日程", Code::undone},
        {"undo_operation", item("undone"), "已撤销", Code::undone},
        {"undo_operation", item("undo_conflict"), "对象已被改过，没有撤销", Code::undoConflict},
        {"undo_operation", item("undo_failed"), "撤销失败", Code::failed},
        {"undo_operation", item("nothing_to_undo"), "没有可以撤销的操作", std::nullopt},
        {"cancel_review", with(item("review_cancelled"), [](auto& i) { i.entityID = "3"; }), "已取消核对（3 项任务），没有派发任何内容", Code::reviewCancelled},
        {"cancel_review", item("review_cancelled"), "已取消核对（0 项任务），没有派发任何内容", Code::reviewCancelled},
        {"cancel_review", item("no_review"), "当前没有等待核对的派发，无需取消", std::nullopt},
        {"unschedule_tasks", item("weird_code", ref("x")), "「x」 未撤回到待排期：weird_code", Code::failed},
        {"schedule_tasks", with(item("memory_updated", ref("a")), [](auto& i) { i.reason = "不适用"; }), "「写周报」 未加入：不适用", Code::failed},
    };
    for (const Case& c : cases) {
        TurnOutcomeLedger one;
        one.record(c.tool, ConversationJSON(), withItems({c.item}), titles, noDates);
        EXPECT_EQ(one.lines, QStringList{c.line}) << c.item.code.toStdString();
        if (c.counted)
            EXPECT_EQ(one.counts, (QHash<ConversationResultCode, qint64>{{*c.counted, 1}})) << c.item.code.toStdString();
        else
            EXPECT_TRUE(one.counts.isEmpty()) << c.item.code.toStdString();
    }
}

TEST(TurnOutcomeLedger, RendersCountsInLedgerOrderAndTenLines)
{
    TurnOutcomeLedger ledger;
    EXPECT_EQ(ledger.render(), QStringLiteral("本轮实际结果：没有改动任务或日程。"));
    ledger.record("complete_tasks", {}, withItems({item("already_done", ref("a"))}), titles, noDates);
    EXPECT_EQ(ledger.render(), QStringLiteral("本轮实际结果：没有改动任务或日程。\n· 「写周报」 本来就是完成状态，没有改动"));

    TurnOutcomeLedger mixed;
    mixed.record("schedule_tasks", {}, withItems({item("failed", ref("a"))}), titles, noDates);
    mixed.record("schedule_tasks", {}, withItems({item("added", ref("a")), item("added", ref("b"))}), titles, noDates);
    mixed.record("edit_tasks", {}, withItems({item("updated", ref("a"))}), titles, noDates);
    mixed.counts.insert(ConversationResultCode::fromRaw("from_the_future"), 4);
    EXPECT_TRUE(mixed.render().startsWith(QStringLiteral("本轮实际结果：加入日程 2 项，修改 1 项，失败 1 项。\n· 「写周报」 未加入：failed")));

    // The unknown code survives a round trip under its own key, and is not shown.
    const TurnOutcomeLedger back = TurnOutcomeLedger::fromJson(mixed.toJson());
    EXPECT_EQ(back, mixed);
    EXPECT_EQ(back.toJson().value("counts").toObject().value("from_the_future").toInt(), 4);

    TurnOutcomeLedger many;
    for (int i = 0; i < 10; ++i)
        many.record("delete_tasks", {}, withItems({item("deleted", ref(QString::number(i)))}), titles, noDates);
    EXPECT_EQ(many.render().count(u'\n'), 10);
    EXPECT_FALSE(many.render().contains(QStringLiteral("另有")));
    many.record("delete_tasks", {}, withItems({item("deleted", ref("last"))}), titles, noDates);
    EXPECT_TRUE(many.render().endsWith(QStringLiteral("「9」 已删除（可撤销）\n· …另有 1 项未列出，可在「任务」查看")));
    EXPECT_TRUE(many.render().startsWith(QStringLiteral("本轮实际结果：删除 11 项。")));
}

namespace {

ConversationToolItemResult receiptItem(const QString& code, std::optional<QString> summary = std::nullopt,
                                       std::optional<QString> reason = std::nullopt)
{
    ConversationToolItemResult result = item(code);
    result.summary = std::move(summary);
    result.reason = std::move(reason);
    return result;
}

} // namespace

TEST(TurnReceiptCollector, FilesItemsByPrefixAndRenders)
{
    TurnReceiptCollector receipts = TurnReceiptCollector::combined();
    receipts.record(withItems({receiptItem("memory_updated"), receiptItem("added", "任务")}));
    EXPECT_TRUE(receipts.isEmpty()) << "an update without a summary, and task codes, add nothing";
    EXPECT_FALSE(receipts.hasUpdate());
    EXPECT_EQ(receipts.render(), QString());

    receipts.record(withItems({receiptItem("memory_rejected"), receiptItem("memory_updated", "记住了：用户在写周报"),
                               receiptItem("memory_blocked")}));
    EXPECT_TRUE(receipts.hasUpdate());
    EXPECT_EQ(receipts.render(), QStringLiteral("记住了：用户在写周报\n记忆未更新：内容被安全检查拒绝"))
        << "refusals show only when nothing was updated; blocked writes always";

    TurnReceiptCollector refusals = TurnReceiptCollector::combined();
    refusals.record(withItems({receiptItem("memory_rejected"), receiptItem("relationship_unchanged"),
                               receiptItem("relationship_unchanged", "张三"), receiptItem("skill_patched", "技能已修补"),
                               receiptItem("skill_patch_conflict"), receiptItem("skill_patch_rejected", std::nullopt, "太长")}));
    EXPECT_EQ(refusals.render(), QStringLiteral("记忆未更新：写入被拒绝\n关系库没有变化\n关系库没有变化：张三\n技能已修补\n"
                                                "技能未修补（冲突）：文件被改过"));

    TurnReceiptCollector skill(TurnReceiptConfig::skill());
    skill.record(withItems({receiptItem("skill_patch_rejected")}));
    EXPECT_EQ(skill.render(), QStringLiteral("技能未修补：修补被拒绝"));
    EXPECT_EQ(TurnReceiptCollector::fromJson(refusals.toJson()), refusals);
}
