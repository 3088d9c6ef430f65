#include "oplog_test_support.h"

#include "core/oplog/operation_undo_service.h"

#include <QTimeZone>

#include <functional>
#include <optional>

#include <cstdlib>
#include <ctime>

using namespace vesk;
using namespace vesk::test;

namespace {

// Objects of one kind held as id -> fields; a missing id is an absent object. Restores of the
// listed ids fail; `failAfterFirst` makes every restore after the first one of an id fail;
// `unwritten` makes the wait for the restored objects' write fail.
class MapUndoHandler : public OperationUndoHandler {
public:
    OperationState currentState(const OperationObjectRef& object, const QSet<QString>& fields) override
    {
        asked.append(object.id);
        if (!objects.contains(object.id))
            return OperationState::absent();
        OperationState state;
        for (const QString& field : fields) {
            if (objects[object.id].contains(field))
                state.fields.insert(field, objects[object.id].value(field));
        }
        if (fields.isEmpty())
            state.fields = objects[object.id];
        return state;
    }
    OperationRestoreOutcome restore(const OperationObjectRef& object, const OperationState& state) override
    {
        restores.append(object.id);
        if (failing.contains(object.id) || (failAfterFirst.contains(object.id) && restores.count(object.id) > 1))
            return OperationRestoreOutcome::failed(QStringLiteral("写不回去"));
        if (!state.exists) {
            objects.remove(object.id);
        } else {
            for (auto it = state.fields.constBegin(); it != state.fields.constEnd(); ++it)
                objects[object.id].insert(it.key(), it.value());
        }
        return OperationRestoreOutcome::restored();
    }
    OperationRestoreOutcome persistRestored() override
    {
        ++persists;
        if (onPersist)
            onPersist();
        return unwritten ? OperationRestoreOutcome::failed(*unwritten) : OperationRestoreOutcome::restored();
    }

    QMap<QString, QMap<QString, ConversationJSON>> objects;
    std::optional<QString> unwritten; // why every write of the restored objects fails
    std::function<void()> onPersist;
    int persists = 0;
    QSet<QString> failing;
    QSet<QString> failAfterFirst;
    QStringList asked;
    QStringList restores;
};

class OperationUndoTest : public OplogDatabaseTest {
protected:
    void SetUp() override
    {
        OplogDatabaseTest::SetUp();
        registry->registerHandler(QStringLiteral("timelineItem"), items);
        service = std::make_unique<OperationUndoService>(log, registry, [] { return oplogTime(100); });
    }
    OperationRecord journal(OperationEffect e)
    {
        return log->record(batch(QStringLiteral("B"), {std::move(e)})).at(0);
    }
    // Three title edits of items A, B and C, with the items at their after-state.
    OperationRecord threeEdits()
    {
        QList<OperationChange> changes;
        for (const char* id : {"A", "B", "C"}) {
            changes.append(oplogChange(QStringLiteral("timelineItem"), QString::fromLatin1(id),
                                       oplogFields(QStringLiteral("title"), "old"), oplogFields(QStringLiteral("title"), "new")));
            items->objects[QString::fromLatin1(id)] = {{QStringLiteral("title"), "new"}};
        }
        return journal(effect(QStringLiteral("改三项"), changes));
    }

    std::shared_ptr<OperationUndoRegistry> registry = std::make_shared<OperationUndoRegistry>();
    std::shared_ptr<MapUndoHandler> items = std::make_shared<MapUndoHandler>();
    std::unique_ptr<OperationUndoService> service;
};

} // namespace

TEST(OperationUndoMatching, ExpectedFieldsAsASubsetWithMissingAsNull)
{
    const auto state = [](std::initializer_list<std::pair<QString, ConversationJSON>> m) {
        OperationState s;
        for (const auto& [k, v] : m)
            s.fields.insert(k, v);
        return s;
    };
    struct Case {
        const char* name;
        OperationState current;
        OperationState expected;
        bool matches;
    };
    const QList<Case> cases = {
        {"both absent", OperationState::absent(), OperationState::absent(), true},
        {"one absent", OperationState::absent(), OperationState{}, false},
        {"extra current fields", state({{"a", 1}, {"b", 2}}), state({{"a", 1}}), true},
        {"null matches missing", state({}), state({{"a", nullptr}}), true},
        {"number against string", state({{"a", "1"}}), state({{"a", 1}}), false},
        {"NaN never matches", state({{"a", std::nan("")}}), state({{"a", std::nan("")}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OperationUndoService::matches(c.current, c.expected), c.matches);
    }
}

TEST_F(OperationUndoTest, AvailabilityChecksChangesInOrder)
{
    const auto titleChange = [](const QString& kind, const QString& id) {
        return oplogChange(kind, id, oplogFields(QStringLiteral("title"), "old"), oplogFields(QStringLiteral("title"), "new"));
    };
    items->objects[QStringLiteral("T1")] = {{QStringLiteral("title"), "new"}, {QStringLiteral("status"), "done"}};
    items->objects[QStringLiteral("T2")] = {{QStringLiteral("title"), "later"}};
    using A = OperationUndoAvailability::Case;
    struct Case {
        const char* name;
        QList<OperationChange> changes;
        A expected;
        QString reason;
    };
    const QList<Case> cases = {
        {"no changes", {}, A::undoable, {}},
        {"still as after", {titleChange(QStringLiteral("timelineItem"), QStringLiteral("T1"))}, A::undoable, {}},
        {"no handler", {titleChange(QStringLiteral("skill"), QStringLiteral("S"))}, A::unsupported,
         QStringLiteral("这类对象（skill）暂不支持撤销")},
        {"one change conflicts: labelled task", {titleChange(QStringLiteral("timelineItem"), QStringLiteral("T2"))}, A::conflict,
         QStringLiteral("任务在这一步之后又被改过（这一步之后是：标题 「new」；现在是：标题 「later」），为了不覆盖后来的修改，没有撤销")},
        {"earlier conflict wins over later missing handler",
         {titleChange(QStringLiteral("timelineItem"), QStringLiteral("T2")), titleChange(QStringLiteral("skill"), QStringLiteral("S"))},
         A::conflict,
         QStringLiteral("日程任务在这一步之后又被改过（这一步之后是：标题 「new」；现在是：标题 「later」），为了不覆盖后来的修改，没有撤销")},
        {"deleted object exists again",
         {oplogChange(QStringLiteral("timelineItem"), QStringLiteral("T1"), OperationState{}, OperationState::absent())}, A::conflict,
         QStringLiteral("任务在这一步之后又被改过（这一步之后是：该条目不存在（已移除）；现在是：状态 已完成，标题 「new」），为了不覆盖后来的修改，没有撤销")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OperationRecord record{QUuid::createUuid(), session, {}, {}, effect(QStringLiteral("改"), c.changes),
                                     OperationSource::model, {}, oplogTime(0), {}, {}};
        const OperationUndoAvailability available = service->availability(record);
        EXPECT_EQ(available.value, c.expected);
        EXPECT_EQ(available.reason, c.reason);
    }
}

TEST_F(OperationUndoTest, UndoRestoresLastToFirstAndJournalsTheReversal)
{
    const OperationRecord record = threeEdits();
    const OperationUndoOutcome outcome =
        service->undo(record, OperationSource::user, QStringLiteral("U"), 7, std::nullopt);
    ASSERT_TRUE(outcome.isSuccess());
    EXPECT_EQ(items->restores, (QStringList{"C", "B", "A"}));
    EXPECT_EQ(items->objects[QStringLiteral("A")].value(QStringLiteral("title")), ConversationJSON("old"));
    EXPECT_EQ(outcome.text(), QStringLiteral("已撤销修改「改三项」，已恢复到操作前：日程任务：标题 「old」；日程任务：标题 「old」；日程任务：标题 「old」"));

    const QList<OperationRecord> journal = log->recordsSessionID(session);
    ASSERT_EQ(journal.size(), 2);
    EXPECT_EQ(journal[0].undoneAt, oplogTime(100));
    const OperationRecord& undo = journal[1];
    EXPECT_EQ(undo.undoOf, record.id);
    EXPECT_EQ(undo.kind(), QStringLiteral("undo"));
    EXPECT_EQ(undo.title(), QStringLiteral("改三项"));
    EXPECT_EQ(undo.batchID, QStringLiteral("U"));
    EXPECT_EQ(undo.turn, 7);
    EXPECT_EQ(undo.source, OperationSource::user);
    EXPECT_EQ(undo.createdAt, oplogTime(100));
    ASSERT_EQ(undo.effect.changes.size(), 3);
    EXPECT_EQ(undo.effect.changes[0].object.id, QStringLiteral("C"));
    EXPECT_EQ(undo.effect.changes[0].before, record.effect.changes[2].after);
    EXPECT_EQ(undo.effect.changes[0].after, record.effect.changes[2].before);

    EXPECT_EQ(service->undo(*log->record(record.id), OperationSource::user, {}, {}, {}).text(),
              QStringLiteral("「改三项」这一步已经撤销过了"));
    EXPECT_EQ(service->undo(undo, OperationSource::user, {}, {}, {}).text(),
              QStringLiteral("「改三项」无法撤销：撤销记录本身不能再撤销，需要的话请重新做一次这个操作"));
}

TEST_F(OperationUndoTest, CreationAndEmptyRecordsUndo)
{
    const OperationRecord created = journal(effect(QStringLiteral("周报"),
        {oplogChange(QStringLiteral("timelineItem"), QStringLiteral("N"), OperationState::absent(), oplogFields(QStringLiteral("title"), "周报"))},
        QStringLiteral("create")));
    items->objects[QStringLiteral("N")] = {{QStringLiteral("title"), "周报"}};
    EXPECT_EQ(service->undo(created, OperationSource::model, QStringLiteral("U"), {}, {}).text(),
              QStringLiteral("已撤销新建「周报」，已恢复到操作前：操作前它还不存在，已移除"));
    EXPECT_FALSE(items->objects.contains(QStringLiteral("N")));

    // A record without changes is never in the log; one built in memory is marked nowhere.
    const OperationRecord empty{QUuid::createUuid(), session, {}, {}, effect(QStringLiteral("空"), {}, QStringLiteral("future")),
                                OperationSource::model, {}, oplogTime(0), {}, {}};
    EXPECT_EQ(service->undo(empty, OperationSource::model, QStringLiteral("U"), {}, {}).text(),
              QStringLiteral("已撤销future「空」，已恢复到操作前："));
    EXPECT_EQ(log->recordsSessionID(session).size(), 2);
}

TEST_F(OperationUndoTest, AFailedRestoreRollsBackAndNamesWhatStayedUndone)
{
    struct Case {
        const char* name;
        QSet<QString> failAfterFirst;
        QString text;
    };
    const QList<Case> cases = {
        {"roll-back succeeds", {}, QStringLiteral("「改三项」撤销失败：写不回去")},
        {"roll-back of C fails", {QStringLiteral("C")},
         QStringLiteral("「改三项」撤销失败：写不回去；以下对象已被撤销但没能改回，撤销只完成了一部分：日程任务 C")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OperationRecord record = threeEdits();
        items->restores.clear();
        items->failing = {QStringLiteral("B")};
        items->failAfterFirst = c.failAfterFirst;
        const OperationUndoOutcome outcome = service->undo(record, OperationSource::user, QStringLiteral("U"), {}, {});
        EXPECT_EQ(outcome.value, OperationUndoOutcome::Case::failed);
        EXPECT_EQ(outcome.text(), c.text);
        EXPECT_EQ(items->restores, (QStringList{"C", "B", "C"})); // A is never touched
        EXPECT_FALSE(log->record(record.id)->undoneAt);
    }
    EXPECT_EQ(log->recordsSessionID(session).size(), 2); // no undo record
}

// The record says undone only once the store holds the restored objects on disk: it is marked
// after the wait for their write, and a write that fails puts the objects back, says why and
// leaves the record to be undone again.
TEST_F(OperationUndoTest, TheRecordIsMarkedUndoneOnlyOnceTheRestoredObjectsAreWritten)
{
    const OperationRecord written = threeEdits();
    std::optional<bool> undoneWhileWriting;
    items->onPersist = [&] { undoneWhileWriting = log->record(written.id)->undoneAt.has_value(); };
    ASSERT_TRUE(service->undo(written, OperationSource::user, QStringLiteral("U"), {}, {}).isSuccess());
    EXPECT_EQ(items->persists, 1) << "one wait for the one store";
    EXPECT_EQ(undoneWhileWriting, false);
    EXPECT_TRUE(log->record(written.id)->undoneAt);

    const OperationRecord unwritten = threeEdits();
    items->onPersist = nullptr;
    items->persists = 0;
    items->restores.clear();
    items->unwritten = QStringLiteral("日程保存失败：磁盘已满");
    const OperationUndoOutcome outcome = service->undo(unwritten, OperationSource::user, QStringLiteral("U"), {}, {});
    EXPECT_EQ(outcome.value, OperationUndoOutcome::Case::failed);
    EXPECT_EQ(outcome.text(), QStringLiteral("「改三项」撤销失败：日程保存失败：磁盘已满"));
    EXPECT_EQ(items->restores, (QStringList{"C", "B", "A", "A", "B", "C"})) << "restored, then put back";
    for (const char* id : {"A", "B", "C"})
        EXPECT_EQ(items->objects[QString::fromLatin1(id)].value(QStringLiteral("title")), ConversationJSON("new")) << id;
    EXPECT_EQ(items->persists, 2) << "the put-back is waited for too";
    EXPECT_FALSE(log->record(unwritten.id)->undoneAt);
    EXPECT_TRUE(service->availability(*log->record(unwritten.id)).isUndoable());

    items->unwritten.reset();
    EXPECT_TRUE(service->undo(*log->record(unwritten.id), OperationSource::user, QStringLiteral("U"), {}, {}).isSuccess())
        << "undone once the disk takes it";
}

TEST(OperationStateDescriber, DescribesSortedVisibleFields)
{
    OperationState state;
    state.fields = {{QStringLiteral("title"), "周报"},
                    {QStringLiteral("status"), "done"},
                    {QStringLiteral("createdAt"), 5},
                    {QStringLiteral("titleIsUserEdited"), true}};
    EXPECT_EQ(OperationStateDescriber::describe(state), QStringLiteral("状态 已完成，标题 「周报」"));
    EXPECT_EQ(OperationStateDescriber::describe(oplogFields(QStringLiteral("source"), "x")),
              QStringLiteral("（没有可显示的字段）"));
    EXPECT_EQ(OperationStateDescriber::describe(OperationState::absent()), QStringLiteral("该条目不存在（已移除）"));
    // Keys beyond the basic plane sort after U+FFxx by code point.
    OperationState wide;
    wide.fields = {{QString::fromUcs4(U"\U0001F600"), 1}, {QString::fromUcs4(U"\uFF21"), 2}};
    EXPECT_EQ(OperationStateDescriber::describe(wide), QString::fromUcs4(U"\uFF21 2，\U0001F600 1"));

    struct Case {
        ConversationJSON value;
        const char* key;
        QString text;
    };
    const QList<Case> cases = {
        {true, "unscheduled", QStringLiteral("是（还没有排日期）")},
        {false, "unscheduled", QStringLiteral("否（在日程上）")},
        {false, "done", QStringLiteral("否")},
        {3.0, "count", QStringLiteral("3")},
        {2.5, "count", QStringLiteral("2.5")},
        {0.1, "count", QStringLiteral("0.1")},
        {1'700'000'000.0, "count", QStringLiteral("1700000000")},
        {"agent", "executor", QStringLiteral("外部 Agent")},
        {"odd", "status", QStringLiteral("odd")},
        {"active", "relationStatus", QStringLiteral("已确认")},
        {"team", "visibility", QStringLiteral("团队内")},
        {QString::fromUcs4(U"👍🏽好"), "content", QStringLiteral("共 2 字")},
        {"", "title", QStringLiteral("（空）")},
        {ConversationJSON::array({"甲", "乙"}), "aliases", QStringLiteral("甲、乙")},
        {ConversationJSON::array({}), "aliases", QStringLiteral("（空）")},
        {ConversationJSON::array({"甲", 1}), "aliases", QStringLiteral("（已记录）")},
        {ConversationJSON::object({{"a", 1}}), "x", QStringLiteral("（已记录）")},
        {nullptr, "title", QStringLiteral("（空）")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OperationStateDescriber::format(c.value, QString::fromLatin1(c.key)), c.text) << c.key;
    EXPECT_EQ(OperationStateDescriber::objectLabel(QStringLiteral("relationshipLink")), QStringLiteral("关系库关系"));
    EXPECT_EQ(OperationStateDescriber::objectLabel(QStringLiteral("other")), QStringLiteral("other"));
}

TEST(OperationStateDescriber, DatesShowInTheLocalTimeZone)
{
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    const QString shown = OperationStateDescriber::format(1'700'000'000.0, QStringLiteral("scheduledAt"));
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
    EXPECT_EQ(shown, QStringLiteral("11月15日 06:13"));
}
