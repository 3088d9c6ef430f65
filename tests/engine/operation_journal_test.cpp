#include "core/engine/operation_journal.h"

#include "oplog/oplog_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

// Titles by object id; a missing id is an absent object.
class TitleUndoHandler final : public OperationUndoHandler {
public:
    QHash<QString, QString> titles;

    OperationState currentState(const OperationObjectRef& object, const QSet<QString>&) override
    {
        if (!titles.contains(object.id))
            return OperationState::absent();
        return oplogFields(QStringLiteral("title"), ConversationJSON(titles.value(object.id)));
    }
    OperationRestoreOutcome restore(const OperationObjectRef& object, const OperationState& state) override
    {
        titles.insert(object.id, state.fields.value(QStringLiteral("title")).stringValue().value_or(QString()));
        return OperationRestoreOutcome::restored();
    }
};

class OperationJournalTest : public OplogDatabaseTest {
protected:
    void SetUp() override
    {
        OplogDatabaseTest::SetUp();
        sql(QStringLiteral("INSERT INTO conversation_sessions(id, title, created_at, updated_at) VALUES (?, 'u', 0, 0)"),
            {AgentSQLValue::uuid(other)});
        auto registry = std::make_shared<OperationUndoRegistry>();
        registry->registerHandler(QStringLiteral("timelineItem"), handler);
        journal = std::make_unique<OperationJournal>(
            log, registry, [] { return oplogTime(60); }, [this](const QUuid&) { return turn; });
    }
    OperationEffect renamed(const QString& id, const QString& to)
    {
        handler->titles.insert(id, to);
        return titleEdit(id, QStringLiteral("before"), to);
    }
    QStringList linkedTitles(const QUuid& messageID)
    {
        QStringList titles;
        for (const OperationRecord& record : log->recordsMessageID(messageID))
            titles.append(record.title());
        return titles;
    }
    ConversationToolCall call(const QString& name, const QUuid& sessionID, ConversationJSON arguments = ConversationJSON::object({}))
    {
        return ConversationToolCall{QStringLiteral("call-%1").arg(++calls), name, std::move(arguments), sessionID,
                                    ConversationToolOrigin::model};
    }

    std::shared_ptr<TitleUndoHandler> handler = std::make_shared<TitleUndoHandler>();
    std::unique_ptr<OperationJournal> journal;
    QUuid other = QUuid::createUuid();
    std::optional<qint64> turn = 7;
    int calls = 0;
};

TEST_F(OperationJournalTest, AMessageWrittenInIsolationLinksOnlyWhatItRecordedAndTheRestWaitsForTheNextReply)
{
    QSignalSpy revisions(journal.get(), &OperationJournal::revisionChanged);
    journal->record(renamed(QStringLiteral("a"), QStringLiteral("A")), session, OperationSource::model, QStringLiteral("b1"));
    journal->record(renamed(QStringLiteral("d"), QStringLiteral("D")), other, OperationSource::model, QStringLiteral("b2"));
    const QUuid isolated = QUuid::createUuid();
    journal->withIsolatedLinks(session, [&] {
        journal->record(renamed(QStringLiteral("b"), QStringLiteral("B")), session, OperationSource::user, QStringLiteral("b3"));
        journal->linkPending(isolated, session);
        journal->record(renamed(QStringLiteral("c"), QStringLiteral("C")), session, OperationSource::user, QStringLiteral("b4"));
    });
    const QUuid reply = QUuid::createUuid();
    journal->linkPending(reply, session);

    EXPECT_EQ(linkedTitles(isolated), QStringList{QStringLiteral("B")});
    EXPECT_EQ(linkedTitles(reply), (QStringList{QStringLiteral("A"), QStringLiteral("C")}))
        << "what was pending before and what the body left pending both go to the next reply";
    const QUuid otherReply = QUuid::createUuid();
    journal->linkPending(otherReply, other);
    EXPECT_EQ(linkedTitles(otherReply), QStringList{QStringLiteral("D")});
    EXPECT_EQ(log->record(log->recordsMessageID(reply).first().id)->turn, 7);
    // Four records and three links; a reply with nothing pending changes nothing.
    EXPECT_EQ(revisions.size(), 7);
    journal->linkPending(QUuid::createUuid(), session);
    EXPECT_EQ(revisions.size(), 7);
}

TEST_F(OperationJournalTest, OnlyWriteToolsOtherThanUndoAreJournalledWithTheirSourceAndBatch)
{
    ConversationToolItemResult item;
    item.status = ConversationToolItemResult::Status::ok;
    item.effect = renamed(QStringLiteral("x"), QStringLiteral("X"));
    ConversationToolResult result;
    result.items = {item};

    journal->recordToolCall(call(QStringLiteral("query_tasks"), session), result);
    journal->recordToolCall(call(QStringLiteral("undo_operation"), session), result);
    EXPECT_TRUE(log->recordsSessionID(session).isEmpty());

    ConversationToolCall edit = call(QStringLiteral("edit_tasks"), session);
    edit.origin = ConversationToolOrigin::conversation;
    journal->recordToolCall(edit, result);
    const QList<OperationRecord> records = log->recordsSessionID(session);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().source, OperationSource::user);
    EXPECT_EQ(records.first().batchID, session.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("#7/") + edit.callID);
}

TEST_F(OperationJournalTest, TheUndoToolUndoesOnlyRecordsOfItsOwnSession)
{
    const std::optional<OperationRecord> foreign =
        journal->record(renamed(QStringLiteral("f"), QStringLiteral("F")), other, OperationSource::model, QStringLiteral("b0"));
    ASSERT_TRUE(foreign);
    const auto named = [&](const QString& id) {
        return ConversationJSON::object({{QStringLiteral("operationID"), id}});
    };
    const struct {
        ConversationJSON arguments;
        QString code;
    } refused[] = {
        {ConversationJSON::object({}), QStringLiteral("nothing_to_undo")},
        {named(foreign->id.toString(QUuid::WithoutBraces)), QStringLiteral("undo_failed")},
        {named(QStringLiteral("not-an-id")), QStringLiteral("undo_failed")},
    };
    for (const auto& c : refused) {
        const ConversationToolResult result = journal->undoFromTool(call(QStringLiteral("undo_operation"), session, c.arguments));
        ASSERT_EQ(result.items.size(), 1);
        EXPECT_EQ(result.items.first().code, c.code);
    }
    EXPECT_EQ(handler->titles.value(QStringLiteral("f")), QStringLiteral("F"));

    journal->recordBatch(batch(QStringLiteral("older"), {renamed(QStringLiteral("o"), QStringLiteral("O"))}));
    journal->recordBatch(batch(QStringLiteral("newer"), {renamed(QStringLiteral("n"), QStringLiteral("N"))}, 1));
    const ConversationToolResult undone = journal->undoFromTool(call(QStringLiteral("undo_operation"), session));
    ASSERT_EQ(undone.items.size(), 1);
    EXPECT_EQ(undone.items.first().code, QStringLiteral("undone"));
    EXPECT_EQ(handler->titles.value(QStringLiteral("n")), QStringLiteral("before")) << "the latest open batch";
    EXPECT_EQ(handler->titles.value(QStringLiteral("o")), QStringLiteral("O"));
}

TEST(OperationJournalWithoutLogTest, JournalsNothingAndSaysTheUndoToolCannotRun)
{
    OperationJournal journal(nullptr, std::make_shared<OperationUndoRegistry>(), [] { return oplogTime(0); },
                             [](const QUuid&) { return std::optional<qint64>(1); });
    QSignalSpy revisions(&journal, &OperationJournal::revisionChanged);
    const QUuid session = QUuid::createUuid();
    const OperationEffect effect{QStringLiteral("edit"), QStringLiteral("t"),
                                 {oplogChange(QStringLiteral("timelineItem"), QStringLiteral("a"), OperationState::absent(),
                                              oplogFields(QStringLiteral("title"), ConversationJSON(QStringLiteral("t"))))}};
    EXPECT_FALSE(journal.record(effect, session, OperationSource::model, QStringLiteral("b")));
    EXPECT_FALSE(journal.recordUserEdit(effect, session, true));
    EXPECT_FALSE(journal.undoState(QUuid::createUuid()));
    EXPECT_FALSE(journal.openRecords(QUuid::createUuid()));
    const ConversationToolResult result =
        journal.undoFromTool(ConversationToolCall{QStringLiteral("c"), QStringLiteral("undo_operation"), ConversationJSON::object({}), session,
                                                  ConversationToolOrigin::model});
    EXPECT_EQ(result.status, ConversationToolStatus::failed);
    EXPECT_EQ(revisions.size(), 0);
}

} // namespace
} // namespace vesk::test
