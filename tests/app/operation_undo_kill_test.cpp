// An undo of the chat's change to a plan item or a suggestion over the real plan store, session
// store and agent database, with the process killed right after the undo answered: the next start
// finds the object as the undo restored it and the record marked undone, however late the stores'
// writers are.
#include "app/app_operation_undo.h"
#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "core/config/vesk_language.h"
#include "core/oplog/operation_log.h"
#include "core/oplog/operation_undo_service.h"
#include "core/segmentation/app_colors.h"
#include "core/sessions/session_store.h"
#include "oplog/oplog_test_support.h"
#include "timeline/timeline_fixtures.h"

#include "support/kill_test.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vesk {
namespace {

class OperationUndoKillTest : public test::TimelineStoreFixture {
protected:
    void TearDown() override
    {
        sessions.reset();
        plan.reset();
        pool.waitForDone();
        TimelineStoreFixture::TearDown();
    }
    std::unique_ptr<SessionStore> makeSessions(QThreadPool& on)
    {
        SessionStore::Dependencies deps;
        deps.dataDirectory = dir.path();
        deps.clock = &clock;
        deps.ledger = ledger;
        deps.pool = &on;
        deps.colors = &colors;
        deps.moveToTrash = [](const QString&, QString*) { return false; };
        auto store = std::make_unique<SessionStore>(deps);
        if (!test::spinUntil([&] { return store->decisionCacheComplete(); }))
            return nullptr;
        store->rebuildInboxFromSnapshots(7);
        return store;
    }
    std::shared_ptr<AgentDatabase> openDatabase() const
    {
        return AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
    }
    // The change journalled as the chat made it, in a database closed again before the child opens it.
    QUuid journal(const OperationChange& change)
    {
        const std::shared_ptr<AgentDatabase> db = openDatabase();
        db->read([&](AgentSQLSession& s) {
            s.execute(QStringLiteral("INSERT OR IGNORE INTO conversation_sessions(id, title, created_at, updated_at) VALUES (?, 't', 0, 0)"),
                      {AgentSQLValue::uuid(session)});
        });
        const OperationBatch batch{session, QStringLiteral("B"), 1, OperationSource::model, clock.now(),
                                   {OperationEffect{QStringLiteral("edit"), QStringLiteral("写周报"), {change}}}};
        return OperationLog(db).record(batch).at(0).id;
    }
    bool undone(const QUuid& record) const
    {
        const std::optional<OperationRecord> read = OperationLog(openDatabase()).record(record);
        return read && read->undoneAt;
    }
    std::optional<QString> titleOf(const QString& id) const
    {
        const std::optional<TimelineItem> item = plan->workItem(id);
        return item ? std::optional(item->title) : std::nullopt;
    }
    std::optional<ActionStatus> statusOf(const QString& id) const
    {
        for (const PendingAction& c : sessions->visiblePendingActions()) {
            if (c.id == id)
                return c.status;
        }
        return std::nullopt;
    }

    QThreadPool pool;
    AppColors colors;
    std::unique_ptr<TimelineStore> plan;
    std::unique_ptr<SessionStore> sessions;
    QUuid session = QUuid::createUuid();
};

// A plan item's title edit and an ignored suggestion, each undone with its store's writer held
// back: the undo says done only once its write landed.
TEST_F(OperationUndoKillTest, AKillRightAfterAnUndoFindsItDoneOnDisk)
{
    {
        TimelineItem edited = test::planItem(QStringLiteral("a"), test::at(0, 14, 30));
        edited.title = QStringLiteral("改过的标题");
        writePlan({{edited}, {}, {}, {}, {}, {}, {}});
        PendingAction ignored;
        ignored.id = QStringLiteral("s1");
        ignored.title = QStringLiteral("回复邮件");
        ignored.actionType = ActionType::documentation;
        ignored.status = ActionStatus::skipped;
        PendingInboxPersistence(dir.filePath(PendingInboxPersistence::fileName)).save(SessionStore::snapshotItems({ignored}));
    }
    const QUuid planEdit = journal(test::oplogChange(OperationObjectKind::timelineItem, QStringLiteral("a"),
                                                     test::oplogFields(QStringLiteral("title"), "Task a"),
                                                     test::oplogFields(QStringLiteral("title"), "改过的标题")));
    const QUuid ignore = journal(test::oplogChange(OperationObjectKind::pendingSuggestion, QStringLiteral("s1"),
                                                   test::oplogFields(QStringLiteral("status"), "pending"),
                                                   test::oplogFields(QStringLiteral("status"), "skipped")));

    for (const QUuid& record : {planEdit, ignore}) {
        SCOPED_TRACE(record == planEdit ? "plan edit" : "suggestion");
        test::expectKilledIn([&] {
            QThreadPool childPool;
            auto timeline = makeStore();
            auto store = makeSessions(childPool);
            if (!store)
                ::_exit(1);
            const auto log = std::make_shared<OperationLog>(openDatabase());
            const auto registry = std::make_shared<OperationUndoRegistry>();
            registry->registerHandler(OperationObjectKind::timelineItem,
                                      std::make_shared<TimelineItemUndoHandler>(QPointer<TimelineStore>(timeline.get())));
            registry->registerHandler(OperationObjectKind::pendingSuggestion,
                                      std::make_shared<PendingSuggestionUndoHandler>(QPointer<SessionStore>(store.get())));
            OperationUndoService service(log, registry, [&] { return clock.now(); });
            // Both stores' writers lag behind.
            timeline->writer().hold();
            store->inboxPersistence().writer().hold();
            const std::optional<OperationRecord> journalled = log->record(record);
            if (!journalled || !service.undo(*journalled, OperationSource::user, QStringLiteral("U"), {}, {}).isSuccess())
                ::_exit(2);
            test::killNow();
        });
        EXPECT_TRUE(undone(record));
    }
    plan = makeStore();
    sessions = makeSessions(pool);
    ASSERT_TRUE(sessions);
    EXPECT_EQ(titleOf(QStringLiteral("a")), QStringLiteral("Task a")) << "the plan edit's undo was lost";
    EXPECT_EQ(statusOf(QStringLiteral("s1")), ActionStatus::pending) << "the suggestion's undo was lost";
}

// A plan or an inbox file that cannot be written: the undo fails and says what was not saved, in
// the window's language, the object stays as the edit left it, and the record can be undone again
// once the file can be written.
TEST_F(OperationUndoKillTest, AnUndoWhoseWriteFailsStaysUndoable)
{
    TimelineItem edited = test::planItem(QStringLiteral("a"), test::at(0, 14, 30));
    edited.title = QStringLiteral("改过的标题");
    writePlan({{edited}, {}, {}, {}, {}, {}, {}});
    PendingAction ignored;
    ignored.id = QStringLiteral("s1");
    ignored.title = QStringLiteral("回复邮件");
    ignored.actionType = ActionType::documentation;
    ignored.status = ActionStatus::skipped;
    PendingInboxPersistence(dir.filePath(PendingInboxPersistence::fileName)).save(SessionStore::snapshotItems({ignored}));
    plan = makeStore();
    sessions = makeSessions(pool);
    ASSERT_TRUE(sessions);
    const auto log = std::make_shared<OperationLog>(openDatabase());
    const auto registry = std::make_shared<OperationUndoRegistry>();
    registry->registerHandler(OperationObjectKind::timelineItem,
                              std::make_shared<TimelineItemUndoHandler>(QPointer<TimelineStore>(plan.get())));
    registry->registerHandler(OperationObjectKind::pendingSuggestion,
                              std::make_shared<PendingSuggestionUndoHandler>(QPointer<SessionStore>(sessions.get())));
    OperationUndoService service(log, registry, [&] { return clock.now(); });

    struct Case {
        const char* name;
        OperationChange change;
        QString file;
        QString says;   // in Chinese
        QString saysEn; // in an English window
        std::function<bool()> asEdited;
        std::function<bool()> asBefore;
    };
    const Case cases[] = {
        {"plan edit",
         test::oplogChange(OperationObjectKind::timelineItem, QStringLiteral("a"), test::oplogFields(QStringLiteral("title"), "Task a"),
                           test::oplogFields(QStringLiteral("title"), "改过的标题")),
         test::plan, QStringLiteral("「写周报」撤销失败：日程保存失败："), QStringLiteral("Undoing “写周报” failed: The plan could not be saved: "),
         [&] { return titleOf(QStringLiteral("a")) == QStringLiteral("改过的标题"); },
         [&] { return titleOf(QStringLiteral("a")) == QStringLiteral("Task a"); }},
        {"suggestion",
         test::oplogChange(OperationObjectKind::pendingSuggestion, QStringLiteral("s1"),
                           test::oplogFields(QStringLiteral("status"), "pending"), test::oplogFields(QStringLiteral("status"), "skipped")),
         PendingInboxPersistence::fileName, QStringLiteral("「写周报」撤销失败：建议保存失败："),
         QStringLiteral("Undoing “写周报” failed: The suggestions could not be saved: the file could not be written"),
         [&] { return statusOf(QStringLiteral("s1")) == ActionStatus::skipped; },
         [&] { return statusOf(QStringLiteral("s1")) == ActionStatus::pending; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid record = journal(c.change);
        // A folder where the file goes: its atomic replace fails.
        const QString blocked = path(c.file);
        ASSERT_TRUE(QFile::rename(blocked, blocked + QStringLiteral(".kept")));
        ASSERT_TRUE(QDir(dir.path()).mkdir(c.file));
        for (const VeskLanguage language : {VeskLanguage(VeskLanguage::en), VeskLanguage(VeskLanguage::zhHans)}) {
            VeskLanguage::setCurrent(language);
            const OperationUndoOutcome failed = service.undo(*log->record(record), OperationSource::user, QStringLiteral("U"), {}, {});
            EXPECT_EQ(failed.value, OperationUndoOutcome::Case::failed);
            EXPECT_TRUE(failed.text().startsWith(language.isEnglish() ? c.saysEn : c.says))
                << failed.text().toStdString() << TimelineStoreFixture::log.lines().join(QStringLiteral("\n")).toStdString();
            EXPECT_TRUE(c.asEdited());
            EXPECT_FALSE(undone(record));
            EXPECT_TRUE(service.availability(*log->record(record)).isUndoable());
        }

        ASSERT_TRUE(QDir(dir.path()).rmdir(c.file));
        ASSERT_TRUE(QFile::rename(blocked + QStringLiteral(".kept"), blocked));
        EXPECT_TRUE(service.undo(*log->record(record), OperationSource::user, QStringLiteral("U"), {}, {}).isSuccess());
        EXPECT_TRUE(c.asBefore());
        EXPECT_TRUE(undone(record));
    }
}

} // namespace
} // namespace vesk
