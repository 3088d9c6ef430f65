#include "core/inbox/pending_inbox_persistence.h"

#include "core/base/log.h"
#include "inbox/inbox_fixtures.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace vesk {
namespace {

using test::inboxItem;
using test::u;
using Item = PendingActionsSnapshotItem;
using Items = QList<PendingActionsSnapshotItem>;
using P = PendingInboxPersistence;

using test::inboxT0;
const QString version = u("suggestion-dedup-staleness-v1");

class PendingInboxPersistenceTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(P::fileName); }
    QByteArray bytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QJsonObject document() const { return QJsonDocument::fromJson(bytes()).object(); }
    void writeRaw(const QByteArray& text) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QStringList asideFiles() const
    {
        return dir.dir().entryList({P::fileName + u(".corrupt-*")}, QDir::Files);
    }
    // Commits one bulk change of `kind` that turns `before` into `after`.
    void commit(P& store, const Items& before, const Items& after, const QString& kind,
                const std::optional<QString>& source = std::nullopt, const QString& v = {},
                const QList<TaskMergeRecord>& records = {})
    {
        const auto token = store.takeSnapshot(before, v, inboxT0, kind, source);
        store.finish(after, records, {u("d1")}, token);
    }

    test::TempDir dir;
};

TEST_F(PendingInboxPersistenceTest, NoFileIsAFreshStart)
{
    P store(path());
    TaskMergeLedger ledger(dir.filePath(u("ledger.json")));
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(store.latestBatch(), std::nullopt);
    EXPECT_EQ(store.pendingBatch(), std::nullopt);
    EXPECT_EQ(store.loadBackfillState(), std::nullopt);
    EXPECT_TRUE(store.needsAutomaticBackfill(version));
    EXPECT_FALSE(store.hasUndoSnapshot(u("receipt:1"), P::finalKind));
    EXPECT_EQ(store.undo({inboxItem("a", "t")}), std::nullopt);
    EXPECT_EQ(store.undoFinal(u("receipt:1"), {}, {}), std::nullopt);
    store.reconcileMappings(ledger);
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_THROW(store.finish({inboxItem("a", "t")}, {}, {}, {u("token")}), PendingBatchMismatchError);
    EXPECT_FALSE(QFile::exists(path()));

    store.save({});
    const QJsonObject doc = document();
    EXPECT_EQ(doc.keys(), (QStringList{u("actions"), u("completedVersions"), u("undoneVersions")}));
    EXPECT_TRUE(doc.value(u("actions")).toArray().isEmpty());
    EXPECT_EQ(store.load(), Items{});
}

TEST_F(PendingInboxPersistenceTest, DocumentFormat)
{
    P store(path());
    Item read = inboxItem("a", "整理周报");
    read.userEdited.reset(); // as read from an older document
    Item dated = inboxItem("b", "回复张三");
    dated.createdAt = inboxT0.addMSecs(999);
    store.saveBackfillState({version + QChar(3) + u("a") + QChar(1) + u("x"), inboxT0.addMSecs(250)});
    commit(store, {read, dated}, {dated}, P::manualKind);
    store.takeSnapshot({dated}, {}, inboxT0, P::completionKind);

    const QByteArray text = bytes();
    EXPECT_TRUE(text.contains("\n    \"actions\": [\n        {\n")) << text.left(200).constData(); // pretty-printed
    // Keys ascend at every level (QJsonDocument would sort them anyway: check the text itself).
    const auto ascending = [&text](const QList<QByteArray>& keys) {
        qsizetype last = -1;
        for (const auto& key : keys) {
            const qsizetype at = text.indexOf("\"" + key + "\":", last + 1);
            if (at <= last)
                return false;
            last = at;
        }
        return true;
    };
    EXPECT_TRUE(ascending({"actions", "backfillState", "batch", "applied", "before", "actions", "takenAt", "decisionIDs", "kind",
                           "records", "source", "version", "completedVersions", "preparedBatch", "applied", "before",
                           "decisionIDs", "kind", "records", "source", "token", "version", "undoneVersions"}));
    const QJsonObject batch = document().value(u("batch")).toObject();
    EXPECT_EQ(batch.keys(), (QStringList{u("applied"), u("before"), u("decisionIDs"), u("kind"), u("records"), u("source"),
                                         u("version")}));
    EXPECT_EQ(batch.value(u("before")).toObject().value(u("takenAt")).toString(), u("2025-01-06T09:00:00Z"));
    EXPECT_FALSE(batch.value(u("before")).toObject().value(u("actions")).toArray().at(0).toObject().contains(u("userEdited")));

    // Read back by another object: dates lose their fraction, absent keys stay absent, the control
    // characters of the fingerprint survive.
    P other(path());
    const Items loaded = *other.load();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].createdAt, inboxT0);
    EXPECT_EQ(other.latestBatch()->before.actions[0], read);
    EXPECT_EQ(other.loadBackfillState(), (SuggestionBackfillPlanner::State{version + QChar(3) + u("a") + QChar(1) + u("x"), inboxT0}));
    EXPECT_FALSE(other.pendingBatch()->token.isNull());
}

// The items are written by the store's own writer: what it writes must read as the item's JSON
// form, whatever the texts hold.
TEST_F(PendingInboxPersistenceTest, WrittenItemsAreTheirJsonForm)
{
    Item full = inboxItem("id \"quoted\" \\ back", "标题 \t tab \n line \u0001 ctl 😀 / slash");
    full.sourceTaskName = u("源任务");
    full.relatedApp = u("Feishu");
    full.detail = u("");
    full.deliverable = u("交付物");
    full.confidence = 0.1 + 0.2;
    full.priority = -3;
    full.projectID = u("P");
    full.recipientName = u("张三");
    full.recipientReason = u("负责人");
    full.acceptanceCriteria = QStringList{};
    full.confirmationNotes = QStringList{u("一"), u("二")};
    full.userEdited = true;
    full.createdAt = inboxT0;
    full.lastActivityAt = inboxT0.addSecs(1);
    full.archivedAt = inboxT0.addSecs(2);
    full.resolvedBy = u("auto");
    full.suspectedCompleteAt = inboxT0.addSecs(3);
    full.suspectedCompleteEvidence = u("已发送");
    full.groupID = u("group:live:1");
    Item bare = inboxItem("b", "t");
    bare.userEdited.reset();
    bare.confidence = 1;

    P store(path());
    store.takeSnapshot({full, bare}, {}, inboxT0, P::manualKind);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonArray actions = doc.object().value(u("actions")).toArray();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0].toObject(), full.toJson(DateEncoding::iso8601));
    EXPECT_EQ(actions[1].toObject(), bare.toJson(DateEncoding::iso8601));
    const QJsonArray before = doc.object().value(u("preparedBatch")).toObject().value(u("before")).toObject().value(u("actions")).toArray();
    EXPECT_EQ(before, actions);
    EXPECT_EQ(P(path()).load(), (Items{full, bare}));
}

// The store writes its text by hand, so that unchanged items are copied between saves: the text
// must be the one Qt's writer gives the same document, but for empty lists and objects, which the
// store writes "[]" and "{}".
TEST_F(PendingInboxPersistenceTest, DocumentIsQtsIndentedText)
{
    Item a = inboxItem("a", "标题 \"q\" \\ \t\n\u0001 😀");
    a.acceptanceCriteria = QStringList{u("x"), u("y")};
    a.confidence = 0.1 + 0.2;
    a.createdAt = inboxT0;
    a.userEdited = true;
    a.groupID = u("g");
    Item b = inboxItem("b", "t");
    b.confidence = 1;
    b.userEdited.reset();

    P store(path());
    store.saveBackfillState({u("fp"), inboxT0});
    commit(store, {a, b}, {a}, P::backfillKind, std::nullopt, u("v1"),
           {TaskMergeRecord{u("b"), u("a"), u("s"), u("T"), std::nullopt, inboxT0}});
    store.takeSnapshot({a, b}, u("v2"), inboxT0, P::manualKind);

    const QByteArray text = bytes();
    QString qt = QString::fromUtf8(QJsonDocument::fromJson(text).toJson(QJsonDocument::Indented));
    qt.replace(QRegularExpression(u("\\[\\s*\\]")), u("[]")).replace(QRegularExpression(u("\\{\\s*\\}")), u("{}"));
    ASSERT_TRUE(text.contains("\"undoneVersions\": []")); // the case the replacement is for
    EXPECT_EQ(text.toStdString(), qt.toStdString());
}

TEST_F(PendingInboxPersistenceTest, LegacyBatchDefaults)
{
    writeRaw(R"({"actions":[],"completedVersions":[],"undoneVersions":[],
        "batch":{"version":"v1","source":"backfill:S","before":{"takenAt":"2025-01-06T09:00:00Z","actions":[]}},
        "preparedBatch":{"version":"","source":"final:R","before":{"takenAt":"2025-01-06T09:00:00Z","actions":[]},"kind":"final"}})");
    P store(path());
    const auto batch = store.latestBatch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->kind, u("backfill"));
    EXPECT_FALSE(batch->applied);
    EXPECT_TRUE(batch->records.isEmpty());
    EXPECT_TRUE(batch->decisionIDs.isEmpty());
    // A prepared batch from before tokens can no longer be finished by anyone.
    EXPECT_TRUE(store.pendingBatch()->token.isNull());
    EXPECT_THROW(store.finish({}, {}, {}, store.pendingBatch()->token), PendingBatchMismatchError);

    const QByteArray before = bytes();
    EXPECT_EQ(store.undo({inboxItem("a", "t")}), std::nullopt); // undone already
    EXPECT_EQ(bytes(), before);

    TaskMergeLedger ledger(dir.filePath(u("ledger.json")));
    ledger.record(u("x"), u("y"), u("backfill:S"), std::nullopt, std::nullopt, inboxT0);
    ledger.record(u("p"), u("q"), u("other"), std::nullopt, std::nullopt, inboxT0);
    store.reconcileMappings(ledger);
    EXPECT_EQ(ledger.primaryID(u("x")), u("x"));
    EXPECT_EQ(ledger.primaryID(u("p")), u("q"));
}

// A document that cannot be decoded is moved aside untouched, every operation reports it, and the
// next write starts a new document.
TEST_F(PendingInboxPersistenceTest, UndecodableDocumentIsSetAside)
{
    const QList<std::pair<const char*, QByteArray>> cases = {
        {"not JSON", "{\"actions\": ["},
        {"a malformed literal in an item",
         R"({"actions":[{"id":"a","title":"t","actionType":"action","priority":1,"confidence":0.5,"status":"pending","userEdited":tru}],"completedVersions":[],"undoneVersions":[]})"},
        {"a malformed literal in an item",
         R"({"actions":[{"id":"a","title":"t","actionType":"action","priority":1,"confidence":0.5,"status":"pending","userEdited":tru}],"completedVersions":[],"undoneVersions":[]})"},
        {"not an object", "[]"},
        {"no completedVersions", R"({"actions":[],"undoneVersions":[]})"},
        {"no undoneVersions", R"({"actions":[],"completedVersions":[]})"},
        {"no actions", R"({"completedVersions":[],"undoneVersions":[]})"},
        {"actions of another type", R"({"actions":{},"completedVersions":[],"undoneVersions":[]})"},
    };
    const std::function<void(P&)> operations[] = {
        [](P& s) { s.load(); },
        [](P& s) { s.save({inboxItem("n", "新")}); },
        [](P& s) { s.needsAutomaticBackfill(version); },
        [](P& s) { s.takeSnapshot({}, {}, inboxT0, P::manualKind); },
        [](P& s) { s.saveBackfillState({}); },
    };
    for (const auto& [name, text] : cases) {
        for (const auto& operation : operations) {
            test::TempDir fresh;
            const QString file = fresh.filePath(P::fileName);
            {
                QFile out(file);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(text);
            }
            LogCapture log;
            P store(file);
            try {
                operation(store);
                ADD_FAILURE() << name << ": no error";
            } catch (const PendingInboxError& error) {
                ASSERT_FALSE(error.keptAsidePath().isEmpty()) << name;
                QFile aside(error.keptAsidePath());
                ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << name;
                EXPECT_EQ(aside.readAll(), text) << name;
            }
            EXPECT_FALSE(QFile::exists(file)) << name;
            EXPECT_TRUE(log.contains(u("[PendingInbox][WARN]"))) << name;
            store.save({inboxItem("n", "新")});
            EXPECT_EQ(store.load(), Items{inboxItem("n", "新")}) << name;
            EXPECT_EQ(fresh.dir().entryList({P::fileName + u(".corrupt-*")}, QDir::Files).size(), 1) << name;
        }
    }
}

TEST_F(PendingInboxPersistenceTest, OneBadItemIsSkippedAndKept)
{
    writeRaw(R"({"actions":[{"id":"a","title":"留下","actionType":"action","priority":1,"confidence":0.5,"status":"pending"},
        {"id":"b","title":"坏","actionType":"action","priority":"high","confidence":0.5,"status":"pending"},
        7,
        {"id":"c","title":"也留下","actionType":"action","priority":1,"confidence":0.5,"status":"done"}],
        "completedVersions":["v0"],"undoneVersions":[]})");
    const QByteArray original = bytes();
    LogCapture log;
    P store(path());
    const Items items = *store.load();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].id, u("a"));
    EXPECT_EQ(items[1].id, u("c"));
    EXPECT_TRUE(log.contains(u("[PendingInbox][WARN] skipped item 1 of actions")));
    EXPECT_TRUE(log.contains(u("[PendingInbox][WARN] skipped item 2 of actions")));
    EXPECT_TRUE(asideFiles().isEmpty()); // reading alone keeps the file as it is
    EXPECT_EQ(bytes(), original);

    store.save(items);
    ASSERT_EQ(asideFiles().size(), 1);
    QFile aside(dir.filePath(asideFiles().front()));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), original);
    EXPECT_EQ(P(path()).load(), items);
    EXPECT_FALSE(P(path()).needsAutomaticBackfill(u("v0"))); // the rest of the document is kept
    store.save(items);
    EXPECT_EQ(asideFiles().size(), 1); // nothing left to keep
}

// A batch or planner state that cannot be read costs the user neither the inbox nor the rest of
// the document: it is left out with a log line, and kept in a copy before the first write.
TEST_F(PendingInboxPersistenceTest, UnreadableBatchOrStateIsLeftOut)
{
    const QByteArray item =
        R"({"id":"a","title":"留下","actionType":"action","priority":2,"confidence":0.7,"status":"pending","userEdited":false})";
    const QByteArray before = R"("before":{"takenAt":"2025-01-06T09:00:00Z","actions":[)" + item + "]}";
    const QList<std::tuple<const char*, QByteArray, const char*>> cases = {
        {"a bad merge record", R"("batch":{"version":"","source":"s","applied":true,)" + before + R"(,"records":[{"absorbedID":"a"}]})",
         "left out the unreadable batch"},
        {"a batch date that does not parse",
         R"("batch":{"version":"","source":"s","before":{"takenAt":"yesterday","actions":[]}})", "left out the unreadable batch"},
        {"a batch of another type", R"("batch":[])", "left out the unreadable batch"},
        {"a prepared batch without its snapshot", R"("preparedBatch":{"version":"","source":"s","token":"t"})",
         "left out the unreadable preparedBatch"},
        {"a planner state of the wrong type", R"("backfillState":{"lastAttemptAt":7})", "left out the unreadable backfillState"},
    };
    for (const auto& [name, part, line] : cases) {
        test::TempDir fresh;
        const QString file = fresh.filePath(P::fileName);
        const QByteArray text = R"({"actions":[)" + item + R"(],"completedVersions":["v0"],"undoneVersions":[],)" + part + "}";
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(text);
        }
        const auto asides = [&fresh] { return fresh.dir().entryList({P::fileName + u(".corrupt-*")}, QDir::Files); };
        LogCapture log;
        P store(file);
        EXPECT_EQ(store.load(), Items{inboxItem("a", "留下")}) << name;
        EXPECT_EQ(store.latestBatch(), std::nullopt) << name;
        EXPECT_FALSE(store.hasAppliedBatch()) << name;
        EXPECT_EQ(store.pendingBatch(), std::nullopt) << name;
        EXPECT_EQ(store.loadBackfillState(), std::nullopt) << name;
        EXPECT_FALSE(store.needsAutomaticBackfill(u("v0"))) << name;
        EXPECT_TRUE(log.contains(u("[PendingInbox][WARN] ") + QLatin1String(line))) << name;
        EXPECT_TRUE(asides().isEmpty()) << name;

        store.save({inboxItem("a", "改过")});
        ASSERT_EQ(asides().size(), 1) << name;
        QFile aside(fresh.dir().filePath(asides().front()));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), text) << name;
        EXPECT_EQ(P(file).load(), Items{inboxItem("a", "改过")}) << name;
        store.save({inboxItem("a", "再改")});
        EXPECT_EQ(asides().size(), 1) << name;
    }
}

// An item that fails part of the way through (inside a nested list) is skipped whole: the items
// and parts of the document after it read as they stand, and a snapshot's list is kept as its text.
TEST_F(PendingInboxPersistenceTest, AnItemThatFailsPartWayLeavesTheRestReadable)
{
    writeRaw(R"({"actions":[{"id":"a","title":"留下","actionType":"action","priority":1,"confidence":0.5,"status":"pending"},
        {"id":"b","title":"坏","acceptanceCriteria":["一",3,["深"]],"actionType":"action","priority":1,"confidence":0.5,"status":"pending","detail":"后"},
        {"id":"c","title":"也留下","actionType":"action","priority":1,"confidence":0.5,"status":"done"}],
        "batch":{"applied":true,"kind":"manual","source":"manual:S","version":"",
        "before":{"actions":[ {"id":"a","title":"留下","actionType":"action","priority":2,"confidence":0.7,"status":"pending","userEdited":false} ]  ,"takenAt":"2025-01-06T09:00:00Z"}},
        "completedVersions":["v0"],"undoneVersions":[]})");
    LogCapture log;
    P store(path());
    const auto items = store.load();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2);
    EXPECT_EQ((*items)[0].id, u("a"));
    EXPECT_EQ((*items)[1].id, u("c"));
    EXPECT_TRUE(log.contains(u("[PendingInbox][WARN] skipped item 1 of actions")));
    EXPECT_FALSE(store.needsAutomaticBackfill(u("v0")));
    const auto batch = store.latestBatch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->source, u("manual:S"));
    EXPECT_EQ(batch->before, (PendingActionsSnapshot{inboxT0, {inboxItem("a", "留下")}}));

    store.save(*items);
    // The list goes to the file as it was read, without the spaces after it.
    EXPECT_TRUE(bytes().contains(
        R"([ {"id":"a","title":"留下","actionType":"action","priority":2,"confidence":0.7,"status":"pending","userEdited":false} ],)"));
    EXPECT_EQ(P(path()).latestBatch(), batch);
}

// The items of a batch's snapshot are kept as the text they were read as and copied into every
// write unchanged; an undo long after, by another object, still restores them.
TEST_F(PendingInboxPersistenceTest, SnapshotItemsSurviveSavesAsText)
{
    Item dated = inboxItem("b", "回复 \"张三\"");
    dated.createdAt = inboxT0;
    dated.acceptanceCriteria = QStringList{u("已回复")};
    const Items before = {inboxItem("a", "整理周报"), dated};
    // Written by hand, compact: not the layout this store writes.
    writeRaw(R"({"actions":[{"id":"a","title":"整理周报","actionType":"action","priority":2,"confidence":0.7,"status":"done","resolvedBy":"auto","userEdited":false}],
        "completedVersions":[],"undoneVersions":[],
        "batch":{"applied":true,"kind":"completion","source":"completion:S","version":"","decisionIDs":["d1"],"records":[],
        "before":{"takenAt":"2025-01-06T09:00:00Z","actions":[{"id":"a","title":"整理周报","actionType":"action","priority":2,"confidence":0.7,"status":"pending","userEdited":false},
        {"id":"b","title":"回复 \"张三\"","actionType":"action","priority":2,"confidence":0.7,"status":"pending","userEdited":false,"createdAt":"2025-01-06T09:00:00Z","acceptanceCriteria":["已回复"]}]}}})");
    ASSERT_EQ(P(path()).latestBatch()->before.actions, before);

    Item done = inboxItem("a", "整理周报", "done");
    done.resolvedBy = u("auto");
    Items current = {done, inboxItem("c", "新的")};
    {
        P store(path());
        ASSERT_TRUE(store.hasAppliedBatch());
        store.save(current);
        current.append(inboxItem("d", "又一个"));
        store.save(current);
    }
    EXPECT_TRUE(bytes().contains(R"("before": {)")); // rewritten by this store
    P later(path());
    const auto batch = later.latestBatch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->before, (PendingActionsSnapshot{inboxT0, before}));
    EXPECT_EQ(batch->decisionIDs, QStringList{u("d1")});
    const Items restored = *later.undo(current);
    EXPECT_EQ(restored, P::restore(before, current, {}));
    EXPECT_EQ(P(path()).load(), restored);
    EXPECT_FALSE(P(path()).hasAppliedBatch());
    EXPECT_EQ(P(path()).latestBatch()->before.actions, before);
}

// The process that took a snapshot keeps its items for an undo: what that undo restores is what
// one after a restart restores from the file, the items as they were taken, whatever was saved since.
TEST_F(PendingInboxPersistenceTest, AnUndoInTheSameProcessRestoresWhatOneAfterARestartDoes)
{
    const Items taken = {inboxItem("a", "整理周报"), inboxItem("b", "回复邮件"), inboxItem("c", "提交报销")};
    P store(path());
    const auto token = store.takeSnapshot(taken, {}, inboxT0, P::completionKind);
    Items current = taken;
    current[1] = current[1].withStatus(QStringLiteral("done"));
    current[1].resolvedBy = QStringLiteral("auto");
    store.finish(current, {}, {}, token);
    current[0].title += u("（已改）");
    current.append(inboxItem("d", "新的"));
    store.save(current);
    const QString copy = dir.filePath(QStringLiteral("copy.json"));
    ASSERT_TRUE(QFile::copy(path(), copy));

    const auto here = store.undo(current);
    const auto afterRestart = P(copy).undo(current);
    ASSERT_TRUE(here && afterRestart);
    EXPECT_EQ(*here, *afterRestart);
    EXPECT_EQ(*here, P::restore(taken, current, {}));
    EXPECT_EQ(P(path()).load(), *here);
    // The snapshot kept as its items' texts is written as the one read from the file is.
    QFile restarted(copy);
    ASSERT_TRUE(restarted.open(QIODevice::ReadOnly));
    EXPECT_EQ(bytes(), restarted.readAll());
}

// Once written, the inbox's items are the file's: the store keeps no copy of their records (the
// caller's list is no longer shared) and reads them back when asked; a write that keeps the inbox
// as it is (the planner's state) keeps every item, and later writes still write only what changed.
TEST_F(PendingInboxPersistenceTest, AWrittenInboxIsHeldByTheFileAlone)
{
    Items items = {inboxItem("a", "整理周报"), inboxItem("b", "回复邮件"), inboxItem("c", "提交报销")};
    P store(path());
    store.save(items);
    EXPECT_TRUE(items.isDetached()) << "the store holds the records it wrote";
    EXPECT_EQ(store.load(), items);

    Items more = items;
    more.append(inboxItem("d", "新的"));
    store.saveInBackground(more);
    EXPECT_EQ(store.load(), more); // while its write may still be running
    store.flush();
    EXPECT_TRUE(more.isDetached()) << "the store holds the records it wrote in the background";
    store.saveBackfillState({u("fp"), inboxT0});
    EXPECT_EQ(store.load(), more);
    EXPECT_EQ(P(path()).load(), more);
    EXPECT_EQ(P(path()).loadBackfillState(), (SuggestionBackfillPlanner::State{u("fp"), inboxT0}));

    more[2].title = u("提交报销单");
    store.save(more);
    EXPECT_EQ(P(path()).load(), more);
    P fresh(dir.filePath(QStringLiteral("fresh.json")));
    fresh.save(more);
    fresh.saveBackfillState({u("fp"), inboxT0});
    QFile written(fresh.storePath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(bytes(), written.readAll());
}

// A committed snapshot is a second copy of the inbox held for the life of the process, read again
// only by an undo: once written it holds its items' texts alone (the caller's list is no longer
// shared), while the batch being prepared still hands its items back without a decode.
TEST_F(PendingInboxPersistenceTest, ACommittedSnapshotHoldsItsItemsAsTextOnly)
{
    Item dated = inboxItem("b", "回复 \"张三\"");
    dated.createdAt = inboxT0;
    dated.acceptanceCriteria = QStringList{u("已回复"), u("附上报价")};
    Items taken = {inboxItem("a", "整理周报"), dated, inboxItem("c", "提交报销")};
    P store(path());
    const auto token = store.takeSnapshot(taken, {}, inboxT0, P::completionKind);
    ASSERT_TRUE(store.pendingBatch()->before.actions.isSharedWith(taken));
    Items current = taken;
    current[1] = current[1].withStatus(QStringLiteral("done"));
    current[1].resolvedBy = QStringLiteral("auto");
    store.finish(current, {}, {}, token);
    EXPECT_TRUE(taken.isDetached()) << "the committed batch still holds the items it was taken with";

    const auto batch = store.latestBatch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->before.actions, taken);
    current.append(inboxItem("d", "新的"));
    store.save(current);
    const auto restored = store.undo(current);
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, P::restore(taken, current, {}));
    EXPECT_EQ(P(path()).load(), *restored);
    EXPECT_EQ(P(path()).latestBatch()->before.actions, taken);
}

// A save after a save writes only the items that changed, told by a check of each item rather than
// a copy of it: every kind of change to one field, in place on the same store, must reach the file.
TEST_F(PendingInboxPersistenceTest, EveryChangeOfAFieldReachesTheFile)
{
    Item base = inboxItem("a", "整理周报");
    base.sourceTaskName = u("ab");
    base.relatedApp = u("c");
    base.detail = u("");
    base.acceptanceCriteria = QStringList{u("ab"), u("c")};
    base.createdAt = inboxT0;
    base.groupID = u("g");
    const Item other = inboxItem("b", "回复邮件");
    const std::vector<std::pair<const char*, std::function<void(Item&)>>> changes = {
        {"id", [](Item& i) { i.id = u("a2"); }},
        {"title", [](Item& i) { i.title += u("（已改）"); }},
        {"priority", [](Item& i) { i.priority = 3; }},
        {"confidence", [](Item& i) { i.confidence = 0.71; }},
        {"status", [](Item& i) { i.status = u("done"); }},
        {"texts moved between fields", [](Item& i) { std::swap(i.sourceTaskName, i.relatedApp); }},
        {"a text's boundary moved", [](Item& i) { i.sourceTaskName = u("a"), i.relatedApp = u("bc"); }},
        {"an empty text absent", [](Item& i) { i.detail.reset(); }},
        {"an absent text empty", [](Item& i) { i.deliverable = u(""); }},
        {"a list's boundary moved", [](Item& i) { i.acceptanceCriteria = QStringList{u("a"), u("bc")}; }},
        {"a list emptied", [](Item& i) { i.acceptanceCriteria = QStringList{}; }},
        {"an empty list given", [](Item& i) { i.confirmationNotes = QStringList{}; }},
        {"userEdited", [](Item& i) { i.userEdited = true; }},
        {"userEdited absent", [](Item& i) { i.userEdited.reset(); }},
        {"a date a second later", [](Item& i) { i.createdAt = inboxT0.addSecs(1); }},
        {"a date given", [](Item& i) { i.archivedAt = inboxT0; }},
        {"resolvedBy", [](Item& i) { i.resolvedBy = u("auto"); }},
        {"suspectedCompleteAt", [](Item& i) { i.suspectedCompleteAt = inboxT0; }},
        {"groupID", [](Item& i) { i.groupID = u("h"); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        P store(path());
        store.save({base, other});
        Item changed = base;
        change(changed);
        ASSERT_NE(changed, base);
        store.save({changed, other});
        EXPECT_EQ(P(path()).load(), (Items{changed, other}));
        store.save({base, other});
        EXPECT_EQ(P(path()).load(), (Items{base, other}));
    }
}

TEST_F(PendingInboxPersistenceTest, SaveFailureIsReportedAndLogged)
{
    QFile blocker(dir.filePath(u("data")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    LogCapture log;
    P store(dir.filePath(u("data/") + P::fileName));
    EXPECT_THROW(store.save({inboxItem("a", "t")}), PendingInboxError);
    EXPECT_THROW(store.takeSnapshot({}, {}, inboxT0, P::manualKind), PendingInboxError);
    EXPECT_THROW(store.saveBackfillState({}), PendingInboxError);
    EXPECT_EQ(log.lines().filter(u("[PendingInbox][WARN] could not write")).size(), 3);
}

// A background save leaves the caller at once; what it saved is the inbox from then on, a later
// save asked for while it is outstanding lands after it, an operation that reports its own write
// waits for them, and the undo copy written with them stays readable.
TEST_F(PendingInboxPersistenceTest, BackgroundSavesKeepTheirOrderAndTheLastOneLands)
{
    const Items before = {inboxItem("a", "整理周报"), inboxItem("b", "回复邮件")};
    P store(path());
    commit(store, before, {inboxItem("a", "整理周报", "done"), inboxItem("b", "回复邮件")}, P::completionKind);
    const QByteArray committed = bytes();

    store.writer().hold();
    const Items first = {inboxItem("a", "整理周报", "done"), inboxItem("b", "回复邮件（已改）")};
    store.saveInBackground(first);
    EXPECT_EQ(bytes(), committed) << "the caller does not wait for the file";
    EXPECT_EQ(store.load(), first) << "the inbox is what was saved";
    const Items second = first + Items{inboxItem("c", "新的")};
    store.saveInBackground(second);
    EXPECT_EQ(store.load(), second);
    EXPECT_TRUE(store.hasAppliedBatch());

    const std::optional<Items> restored = store.undo(second); // waits for both saves first
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, P::restore(before, second, {}));
    P later(path());
    EXPECT_EQ(later.load(), restored);
    EXPECT_EQ(later.latestBatch()->before.actions, before);
}

// A save still being written when the inbox goes (the application quits) reaches the file.
TEST_F(PendingInboxPersistenceTest, ABackgroundSaveOutstandingAtQuitReachesTheFile)
{
    const Items items = {inboxItem("a", "退出前保存的建议")};
    {
        P store(path());
        store.save({});
        store.writer().hold();
        store.saveInBackground(items);
    }
    EXPECT_EQ(P(path()).load(), items);
}

// A background save that cannot be written (a full disk) is logged and handed to the owner once
// it has ended; the inbox is the file's again.
TEST_F(PendingInboxPersistenceTest, AFailedBackgroundSaveIsHandedToTheOwner)
{
    const Items kept = {inboxItem("a", "t")};
    P store(path());
    store.save(kept);
    QStringList failures;
    store.onSaveFailed = [&](const QString& why) { failures.append(why); };
    LogCapture log;
    {
        const test::ScopedFileSizeLimit diskFull(0);
        store.saveInBackground({inboxItem("b", "u")});
        store.flush();
    }
    ASSERT_EQ(failures.size(), 1);
    // The owner shows why to the user: the cause, with the file named in the log only.
    EXPECT_FALSE(failures.first().isEmpty());
    EXPECT_FALSE(failures.first().contains(path())) << failures.first().toStdString();
    EXPECT_EQ(log.lines().filter(u("[PendingInbox][WARN] could not write ") + path() + u(": ") + failures.first()).size(), 1);
    EXPECT_EQ(store.load(), kept);
}

// Another writer's change between two operations is seen: the kept document is only reused while
// the file is the one last read or written.
TEST_F(PendingInboxPersistenceTest, SeesChangesMadeBehindItsBack)
{
    P store(path());
    store.save({inboxItem("a", "t")});
    P(path()).save({inboxItem("b", "u")});
    EXPECT_EQ(store.load(), Items{inboxItem("b", "u")});
    writeRaw(R"({"actions":[],"completedVersions":["v"],"undoneVersions":[]})");
    EXPECT_FALSE(store.needsAutomaticBackfill(u("v")));
    QFile::remove(path());
    EXPECT_EQ(store.load(), std::nullopt);
}

TEST_F(PendingInboxPersistenceTest, SnapshotFinishAndVersions)
{
    P store(path());
    writeRaw(R"({"actions":[],"completedVersions":["v","v","w"],"undoneVersions":["x","v","v"]})");

    const auto manual = store.takeSnapshot({inboxItem("a", "t")}, {}, inboxT0, P::manualKind);
    const auto prepared = store.pendingBatch();
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(QRegularExpression(u("^manual:[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(prepared->source)
                    .hasMatch())
        << prepared->source.toStdString();
    EXPECT_EQ(prepared->token, manual);
    EXPECT_EQ(store.load(), Items{inboxItem("a", "t")});

    // A second snapshot replaces the first; only its token commits.
    const auto second = store.takeSnapshot({inboxItem("b", "u")}, u("v"), inboxT0.addSecs(5), P::backfillKind, u("backfill:given"));
    EXPECT_THROW(store.finish({}, {}, {}, manual), PendingBatchMismatchError);
    store.finish({inboxItem("c", "w")}, {}, {u("d1")}, second);
    const auto batch = store.latestBatch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->source, u("backfill:given"));
    EXPECT_EQ(batch->before, (PendingActionsSnapshot{inboxT0.addSecs(5), {inboxItem("b", "u")}}));
    EXPECT_TRUE(batch->applied);
    EXPECT_TRUE(store.hasAppliedBatch());
    EXPECT_EQ(batch->decisionIDs, QStringList{u("d1")});
    EXPECT_EQ(store.pendingBatch(), std::nullopt);
    EXPECT_EQ(store.load(), Items{inboxItem("c", "w")});
    EXPECT_EQ(document().value(u("completedVersions")).toArray(), (QJsonArray{u("v"), u("w")}));
    EXPECT_EQ(document().value(u("undoneVersions")).toArray(), QJsonArray{u("x")});
    EXPECT_FALSE(store.needsAutomaticBackfill(u("v")));
    EXPECT_TRUE(store.needsAutomaticBackfill(u("z")));

    // finish without a prepared batch fails and leaves the file as it is.
    const QByteArray committed = bytes();
    EXPECT_THROW(store.finish({inboxItem("z", "z")}, {}, {}, second), PendingBatchMismatchError);
    EXPECT_EQ(bytes(), committed);

    EXPECT_EQ(store.undo({inboxItem("c", "w")}), (Items{inboxItem("b", "u"), inboxItem("c", "w")}));
    EXPECT_FALSE(store.latestBatch()->applied);
    EXPECT_FALSE(store.hasAppliedBatch());
    EXPECT_EQ(document().value(u("undoneVersions")).toArray(), (QJsonArray{u("x"), u("v")}));
    EXPECT_EQ(document().value(u("completedVersions")).toArray(), (QJsonArray{u("v"), u("w")}));
    EXPECT_FALSE(store.needsAutomaticBackfill(u("v")));
    const QByteArray undone = bytes();
    EXPECT_EQ(store.undo({}), std::nullopt);
    EXPECT_EQ(bytes(), undone);

    // Another backfill of v completes it again; a "completion" batch is undone without touching the lists.
    commit(store, {}, {}, P::backfillKind, std::nullopt, u("v"));
    EXPECT_EQ(document().value(u("undoneVersions")).toArray(), QJsonArray{u("x")});
    Item completed = inboxItem("p", "p", "done");
    completed.resolvedBy = u("auto");
    commit(store, {inboxItem("p", "p")}, {completed}, P::completionKind);
    EXPECT_EQ(store.undo({completed}), Items{inboxItem("p", "p")});
    EXPECT_EQ(document().value(u("undoneVersions")).toArray(), QJsonArray{u("x")});
}

TEST_F(PendingInboxPersistenceTest, RestoreRule)
{
    Item autoDone = inboxItem("auto", "自动完成", "done");
    autoDone.resolvedBy = u("auto");
    Item userDone = inboxItem("user", "用户完成", "done");
    userDone.resolvedBy = u("plan");
    Item edited = inboxItem("edited", "改过").applying(inboxItem("edited", "用户改的标题").content(), true);
    Item mergedByBackfill = inboxItem("merged", "合并后").applying(test::body("合并后"), false);
    const Items snapshot = {inboxItem("auto", "自动完成"), inboxItem("user", "用户完成"), inboxItem("gone", "已删除"),
                            inboxItem("pending", "仍待处理"), inboxItem("edited", "改过"), inboxItem("merged", "合并前")};
    const Items current = {inboxItem("new2", "之后新增"), userDone, autoDone, inboxItem("pending", "仍待处理 新文案"),
                           edited,   mergedByBackfill, inboxItem("new1", "重复"), inboxItem("new1", "重复二"),
                           inboxItem("dropped", "撤销时去掉")};

    const Items restored = P::restore(snapshot, current, {u("dropped")});
    const Items expected = {inboxItem("auto", "自动完成"), userDone, inboxItem("gone", "已删除"), inboxItem("pending", "仍待处理"),
                            edited, inboxItem("merged", "合并前"), inboxItem("new2", "之后新增"), inboxItem("new1", "重复"),
                            inboxItem("new1", "重复二")};
    EXPECT_EQ(restored, expected);

    // The first current item of an id decides.
    EXPECT_EQ(P::restore({inboxItem("a", "t")}, {inboxItem("a", "t"), inboxItem("a", "t", "done")}, {}),
              Items{inboxItem("a", "t")});
    EXPECT_EQ(P::restore({inboxItem("a", "t")}, {inboxItem("a", "t", "skipped"), inboxItem("a", "t")}, {}),
              Items{inboxItem("a", "t", "skipped")});
}

TEST_F(PendingInboxPersistenceTest, ReceiptKeyedUndo)
{
    P store(path());
    const Items before = {inboxItem("a", "旧")};
    const Items after = {inboxItem("a", "旧"), inboxItem("r1", "对账新增")};
    commit(store, before, after, P::finalKind, u("receipt:1"));
    EXPECT_TRUE(store.hasUndoSnapshot(u("receipt:1"), P::finalKind));
    EXPECT_FALSE(store.hasUndoSnapshot(u("receipt:1"), P::crossSessionKind));
    EXPECT_FALSE(store.hasUndoSnapshot(u("receipt:2"), P::finalKind));
    EXPECT_EQ(store.undoCrossSession(u("receipt:1"), after, {}), std::nullopt);
    EXPECT_EQ(store.undoFinal(u("receipt:2"), after, {}), std::nullopt);

    // A later bulk change overwrites the undo snapshot of the reconciliation.
    const Items crossed = {inboxItem("a", "旧"), inboxItem("r1", "对账新增"), inboxItem("r2", "跨会话新增")};
    commit(store, after, crossed, P::crossSessionKind, u("receipt:2"));
    EXPECT_FALSE(store.hasUndoSnapshot(u("receipt:1"), P::finalKind));
    EXPECT_EQ(store.undoFinal(u("receipt:1"), crossed, {u("r1")}), std::nullopt);
    Items current = crossed;
    current.append(inboxItem("later", "后来"));
    const Items restored = {inboxItem("a", "旧"), inboxItem("r1", "对账新增"), inboxItem("later", "后来")};
    EXPECT_EQ(store.undoCrossSession(u("receipt:2"), current, {u("r2")}), restored);
    EXPECT_FALSE(store.hasUndoSnapshot(u("receipt:2"), P::crossSessionKind));
    EXPECT_EQ(store.load(), restored);
    EXPECT_TRUE(document().value(u("completedVersions")).toArray().isEmpty());

    // undo() takes whatever is committed, a "final" batch included.
    commit(store, before, after, P::finalKind, u("receipt:3"));
    EXPECT_EQ(store.undo(after), after); // r1 arrived after the snapshot and stays
    EXPECT_FALSE(store.hasUndoSnapshot(u("receipt:3"), P::finalKind));
}

TEST_F(PendingInboxPersistenceTest, ReconcileMappings)
{
    P store(path());
    TaskMergeLedger ledger(dir.filePath(u("ledger.json")));
    ledger.record(u("x"), u("elsewhere"), u("organizer"), std::nullopt, std::nullopt, inboxT0);
    const QList<TaskMergeRecord> records = {
        {u("x"), u("p"), u("backfill:S"), u("旧标题"), std::nullopt, inboxT0},
        {u("y"), u("p"), u("backfill:S"), std::nullopt, std::nullopt, inboxT0},
        {u(""), u("p"), u("backfill:S"), std::nullopt, std::nullopt, inboxT0},
        {u("z"), u("z"), u("backfill:S"), std::nullopt, std::nullopt, inboxT0},
    };
    commit(store, {}, {}, P::backfillKind, u("backfill:S"), version, records);
    store.reconcileMappings(ledger);
    EXPECT_EQ(ledger.primaryID(u("x")), u("p")); // the batch's mapping is now the newest
    EXPECT_EQ(ledger.primaryID(u("y")), u("p"));
    EXPECT_EQ(ledger.recordCount(), 3);
    store.reconcileMappings(ledger);
    EXPECT_EQ(ledger.recordCount(), 3);

    ledger.record(u("w"), u("p"), u("backfill:S"), std::nullopt, std::nullopt, inboxT0); // someone else, same source
    store.undo({});
    store.reconcileMappings(ledger);
    EXPECT_EQ(ledger.primaryID(u("x")), u("elsewhere"));
    EXPECT_EQ(ledger.primaryID(u("w")), u("w"));
    EXPECT_EQ(ledger.recordCount(), 1);
}

} // namespace
} // namespace vesk
