#include "oplog_test_support.h"

#include "core/base/uuid.h"

#include <cmath>

using namespace vesk;
using namespace vesk::test;

namespace {

class OperationLogTest : public OplogDatabaseTest {
protected:
    qint64 rowCount()
    {
        return db->read([](AgentSQLSession& s) {
            return *s.query(QStringLiteral("SELECT COUNT(*) AS n FROM operation_log")).at(0).integer(QStringLiteral("n"));
        });
    }
    QList<QString> titles(const QList<OperationRecord>& records)
    {
        QList<QString> out;
        for (const OperationRecord& r : records)
            out.append(r.title());
        return out;
    }
};

} // namespace

TEST_F(OperationLogTest, BatchStoresEffectsWithChangesInOrderAndReadsThemBack)
{
    const OperationEffect empty = effect(QStringLiteral("空"), {});
    const OperationEffect twoObjects =
        effect(QStringLiteral("两个"), {oplogChange(QStringLiteral("pendingSuggestion"), QStringLiteral("S9"), OperationState::absent(),
                                                    oplogFields(QStringLiteral("title"), QStringLiteral("写周报"))),
                                        oplogChange(QStringLiteral("timelineItem"), QStringLiteral("T2"), OperationState{},
                                                    OperationState::absent())});
    const QList<OperationRecord> stored = log->record(batch(QStringLiteral("b1"), {titleEdit(QStringLiteral("T1"), "A", "B"), empty, twoObjects}, 5));
    ASSERT_EQ(stored.size(), 2);
    EXPECT_NE(stored[0].id, stored[1].id);
    for (const OperationRecord& r : stored) {
        EXPECT_EQ(r.batchID, QStringLiteral("b1"));
        EXPECT_EQ(r.turn, 3);
        EXPECT_EQ(r.createdAt, oplogTime(5));
        EXPECT_FALSE(r.undoneAt);
    }
    EXPECT_EQ(log->recordsSessionID(session), stored);
    EXPECT_EQ(log->record(stored[1].id), stored[1]);

    const auto firstObject = db->read([&](AgentSQLSession& s) {
        const AgentSQLRow row = s.query(QStringLiteral("SELECT object_kind, object_id, changes FROM operation_log WHERE id = ?"),
                                        {AgentSQLValue::uuid(stored[1].id)}).at(0);
        return std::tuple{*row.string(QStringLiteral("object_kind")), *row.string(QStringLiteral("object_id")),
                          *row.string(QStringLiteral("changes"))};
    });
    EXPECT_EQ(std::get<0>(firstObject), QStringLiteral("pendingSuggestion"));
    EXPECT_EQ(std::get<1>(firstObject), QStringLiteral("S9"));
    EXPECT_EQ(std::get<2>(firstObject),
              QStringLiteral(R"([{"after":{"fields":{"title":"写周报"}},"before":{"exists":false},"object":{"id":"S9","kind":"pendingSuggestion"}},)"
                             R"({"after":{"exists":false},"before":{"fields":{}},"object":{"id":"T2","kind":"timelineItem"}}])"));
}

TEST_F(OperationLogTest, ABatchIsWrittenAllOrNothing)
{
    // Nothing to write: no transaction at all, so even an unknown session passes.
    OperationBatch nothing = batch(QStringLiteral("b0"), {effect(QStringLiteral("空"), {})});
    nothing.sessionID = QUuid::createUuid();
    EXPECT_TRUE(log->record(nothing).isEmpty());

    // The second insert fails after the first one went in: the first is rolled back too.
    sql(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON operation_log WHEN NEW.title = 'boom' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_THROW(log->record(batch(QStringLiteral("b1"), {titleEdit(QStringLiteral("T1"), "A", "B"),
                                                          titleEdit(QStringLiteral("T2"), "A", "boom")})),
                 AgentDatabaseError);
    EXPECT_EQ(rowCount(), 0);
    log->record(batch(QStringLiteral("b1"), {titleEdit(QStringLiteral("T1"), "A", "B")}));
    OperationBatch unknownSession = batch(QStringLiteral("b2"), {titleEdit(QStringLiteral("T1"), "B", "C")});
    unknownSession.sessionID = QUuid::createUuid();
    EXPECT_THROW(log->record(unknownSession), AgentDatabaseError);

    // A value that cannot be encoded fails before the database is touched.
    const OperationBatch unencodable = batch(QStringLiteral("b3"), {titleEdit(QStringLiteral("T1"), "A", "B"),
        effect(QStringLiteral("坏"), {oplogChange(QStringLiteral("timelineItem"), QStringLiteral("T1"), OperationState{},
                                                  oplogFields(QStringLiteral("n"), std::nan("")))})});
    EXPECT_THROW(log->record(unencodable), EncodeError);
    EXPECT_EQ(rowCount(), 1);

    EXPECT_FALSE(log->record(effect(QStringLiteral("空"), {}), session, QStringLiteral("b4"), std::nullopt,
                             OperationSource::user, oplogTime(0)));
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(OperationLogTest, LatestOpenBatchSkipsUndoneAndUndoRecords)
{
    const QList<OperationRecord> a = log->record(batch(QStringLiteral("A"), {titleEdit(QStringLiteral("1"), "x", "y"),
                                                                             titleEdit(QStringLiteral("2"), "x", "y")}));
    const QList<OperationRecord> b = log->record(batch(QStringLiteral("B"), {titleEdit(QStringLiteral("3"), "x", "y")}));
    EXPECT_EQ(log->latestOpenBatch(session), b);

    EXPECT_TRUE(log->markUndone(b[0].id, oplogTime(9)));
    EXPECT_FALSE(log->markUndone(b[0].id, oplogTime(10)));
    const auto undo = log->record(titleEdit(QStringLiteral("3"), "y", "x"), session, QStringLiteral("U"), std::nullopt,
                                  OperationSource::user, oplogTime(9), b[0].id);
    ASSERT_TRUE(undo);
    EXPECT_FALSE(log->markUndone(undo->id, oplogTime(10)));
    EXPECT_FALSE(log->markUndone(QUuid::createUuid(), oplogTime(10)));
    EXPECT_EQ(log->record(b[0].id)->undoneAt, oplogTime(9));
    EXPECT_EQ(log->latestOpenBatch(session), a);

    EXPECT_TRUE(log->markUndone(a[1].id, oplogTime(11)));
    EXPECT_EQ(log->latestOpenBatch(session), QList<OperationRecord>{a[0]});
    EXPECT_TRUE(log->markUndone(a[0].id, oplogTime(11)));
    EXPECT_TRUE(log->latestOpenBatch(session).isEmpty());
    EXPECT_TRUE(log->latestOpenBatch(QUuid::createUuid()).isEmpty());
}

TEST_F(OperationLogTest, LinkMovesRecordsToTheMessage)
{
    const QList<OperationRecord> stored = log->record(batch(QStringLiteral("A"), {titleEdit(QStringLiteral("1"), "x", "y"),
                                                                                  titleEdit(QStringLiteral("2"), "x", "y")}));
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    log->link({}, first);
    log->link({stored[0].id, stored[1].id}, first);
    log->link({stored[1].id, QUuid::createUuid()}, second);
    EXPECT_EQ(titles(log->recordsMessageID(first)), QList<QString>{QStringLiteral("y")});
    ASSERT_EQ(log->recordsMessageID(second).size(), 1);
    EXPECT_EQ(log->recordsMessageID(second)[0].id, stored[1].id);
    EXPECT_EQ(log->record(stored[1].id)->messageID, second);
}

TEST_F(OperationLogTest, RowsAreDecodedTolerantly)
{
    const OperationRecord good = log->record(batch(QStringLiteral("A"), {titleEdit(QStringLiteral("1"), "x", "y")})).at(0);
    const auto insert = [&](const QString& id, const QString& source, const AgentSQLValue& turn, const AgentSQLValue& createdAt,
                            const AgentSQLValue& undoOf, const QString& changes = QStringLiteral("[]")) {
        sql(QStringLiteral("INSERT INTO operation_log(id, session_id, batch_id, turn, kind, source, title, object_kind, "
                           "object_id, changes, created_at, undo_of) VALUES (?, ?, 'b', ?, 'future', ?, 't', 'k', 'o', ?, ?, ?)"),
            {id, AgentSQLValue::uuid(session), turn, source, changes, createdAt, undoOf});
    };
    const QUuid lowerCase = QUuid::createUuid();
    insert(uuidString(lowerCase).toLower(), QStringLiteral("auto"), 2.5, qint64(1'700'000'000), QStringLiteral("not-an-id"));
    insert(newUUIDString(), QStringLiteral("robot"), qint64(1), 1.0, nullptr);            // unknown source
    insert(QStringLiteral("nope"), QStringLiteral("user"), qint64(1), 1.0, nullptr);      // malformed id
    insert(newUUIDString(), QStringLiteral("user"), qint64(1), 1.0, nullptr, QStringLiteral("{}")); // changes not an array
    insert(newUUIDString(), QStringLiteral("user"), qint64(1), QStringLiteral("yesterday"), nullptr); // created_at as text

    const QList<OperationRecord> read = log->recordsSessionID(session);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0], good);
    const OperationRecord& tolerant = read[1];
    EXPECT_EQ(tolerant.id, lowerCase);
    EXPECT_EQ(tolerant.kind(), QStringLiteral("future"));
    EXPECT_FALSE(tolerant.turn);
    EXPECT_FALSE(tolerant.isUndoRecord());
    EXPECT_EQ(tolerant.createdAt, oplogTime(0));
}
