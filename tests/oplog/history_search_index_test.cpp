#include "oplog_test_support.h"

#include "core/base/uuid.h"
#include "core/oplog/history_search_index.h"

#include <functional>

using namespace vesk;
using namespace vesk::test;

namespace {

class HistorySearchTest : public OplogDatabaseTest {
protected:
    // seconds after the fixture's epoch
    QString message(const QString& text, qint64 at, std::optional<qint64> turn = std::nullopt,
                    const QString& role = QStringLiteral("user"), const QUuid& in = {})
    {
        const QString id = newUUIDString();
        sql(QStringLiteral("INSERT INTO conversation_messages(id, session_id, role, text, created_at, turn) VALUES (?, ?, ?, ?, ?, ?)"),
            {id, AgentSQLValue::uuid(in.isNull() ? session : in), role, text, AgentSQLValue::date(oplogTime(at)),
             AgentSQLValue::integer(turn)});
        return id;
    }
    HistoryRecognitionDocument record(const QString& key, const QString& title, const QString& text, qint64 at)
    {
        return {key, HistoryRecognitionDocument::Kind::frame, title, text, oplogTime(at)};
    }
    QStringList found(HistorySearchIndex& index, const QString& query, QSet<HistorySource> sources = {HistorySource::conversation, HistorySource::recognition},
                      std::optional<HistorySearchRequest::TurnExclusion> excluding = std::nullopt)
    {
        QStringList ids;
        for (const HistorySearchHit& hit : index.search({query, sources, 20, excluding}).hits)
            ids.append(hit.recordID);
        return ids;
    }
};

} // namespace

TEST(HistorySearchTerms, SplitDeduplicateAndCut)
{
    EXPECT_EQ(HistorySearchIndex::terms(QStringLiteral(" Login\tlogin\nLOGIN  报表 ")), (QStringList{"Login", "报表"}));
    EXPECT_EQ(HistorySearchIndex::terms(QStringLiteral("a b c d e f g h")), (QStringList{"a", "b", "c", "d", "e", "f"}));
    const QString emoji = QString::fromUcs4(U"👍🏽");
    EXPECT_EQ(HistorySearchIndex::terms(emoji.repeated(150)), QStringList{emoji.repeated(100)});
    EXPECT_TRUE(HistorySearchIndex::terms(QStringLiteral(" \n ")).isEmpty());
}

TEST(HistorySearchExcerpt, WindowOfSixHundredCharactersAroundTheFirstMatch)
{
    struct Case {
        qsizetype matchAt; // -1: no match
        qsizetype from;
        bool leading;
        bool trailing;
    };
    const Case cases[] = {{900, 400, true, false}, {50, 0, false, true}, {500, 300, true, true}, {-1, 0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.matchAt);
        // Two code units a character, so a window counted in code units would be cut wrong.
        QStringList characters;
        for (int i = 0; i < 1000; ++i)
            characters.append(QString::fromUcs4(U"\U0001F600"));
        if (c.matchAt >= 0)
            characters[c.matchAt] = QStringLiteral("Z");
        const HistorySearchIndex::Excerpt shown = HistorySearchIndex::excerpt(characters.join(QString()), {QStringLiteral("z")});
        EXPECT_TRUE(shown.truncated);
        const QString expected = (c.leading ? QString(QChar(0x2026)) : QString()) + characters.mid(c.from, 600).join(QString())
            + (c.trailing ? QString(QChar(0x2026)) : QString());
        EXPECT_EQ(shown.text, expected);
    }
    EXPECT_EQ(HistorySearchIndex::excerpt(QStringLiteral("短"), {}).text, QStringLiteral("短"));
    // Six hundred characters of four code units each stay whole; one more is cut.
    const QString thumbs = QString::fromUcs4(U"\U0001F44D\U0001F3FD").repeated(600);
    const HistorySearchIndex::Excerpt whole = HistorySearchIndex::excerpt(thumbs, {});
    EXPECT_EQ(whole.text, thumbs);
    EXPECT_FALSE(whole.truncated);
    const HistorySearchIndex::Excerpt cut = HistorySearchIndex::excerpt(thumbs + QStringLiteral("a"), {QStringLiteral("A")});
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.text, QString(QChar(0x2026)) + thumbs.mid(4) + QStringLiteral("a"));
}

TEST_F(HistorySearchTest, BothModesFindTheSameWithLiteralTerms)
{
    const QString quoted = message(QStringLiteral(R"(he said "deploy" now)"), 1);
    const QString percent = message(QStringLiteral("进度 50%_done\\x"), 2);
    const QString plain = message(QStringLiteral("进度 50 done"), 3);
    const QString later = message(QStringLiteral("登录页面修复"), 4);
    HistorySearchIndex trigram(db);
    ASSERT_EQ(trigram.mode(), HistorySearchIndex::Mode::trigram);
    trigram.replaceRecognition(QStringLiteral("S1"), {record(QStringLiteral("S1#f0"), QStringLiteral("登录页面"), QStringLiteral("看代码"), 4),
                                                      record(QStringLiteral("S1#f1"), QStringLiteral("邮件"), QStringLiteral("回复"), 5)});
    HistorySearchIndex like(db, true);
    EXPECT_EQ(like.mode(), HistorySearchIndex::Mode::like);

    for (HistorySearchIndex* index : {&trigram, &like}) {
        SCOPED_TRACE(index == &like ? "like" : "trigram");
        EXPECT_EQ(found(*index, QStringLiteral(R"("deploy")")), QStringList{quoted});
        EXPECT_EQ(found(*index, QStringLiteral("50%_done\\x")), QStringList{percent});
        EXPECT_EQ(found(*index, QStringLiteral("%")), QStringList{percent});
        EXPECT_EQ(found(*index, QStringLiteral("进度 DONE")), (QStringList{plain, percent}));
        // Equal times: the conversation hit first.
        EXPECT_EQ(found(*index, QStringLiteral("登录页面")), (QStringList{later, QStringLiteral("S1#f0")}));
        EXPECT_EQ(found(*index, QStringLiteral("登录页面"), {HistorySource::recognition}), QStringList{QStringLiteral("S1#f0")});
    }
    EXPECT_EQ(trigram.search({QStringLiteral("进度"), {HistorySource::conversation}, 5, {}}).mode, HistorySearchIndex::Mode::like);
    EXPECT_EQ(trigram.search({QStringLiteral("进度 done"), {HistorySource::conversation}, 5, {}}).mode, HistorySearchIndex::Mode::trigram);
    EXPECT_EQ(trigram.search({QStringLiteral(" "), {HistorySource::conversation}, 5, {}}).mode, HistorySearchIndex::Mode::trigram);
    EXPECT_EQ(trigram.search({QStringLiteral("done"), {}, 5, {}}).hits.size(), 0);

    const HistorySearchHit hit = trigram.search({QStringLiteral("回复"), {HistorySource::recognition}, 5, {}}).hits.at(0);
    EXPECT_EQ(hit, (HistorySearchHit{HistorySource::recognition, QStringLiteral("回复"), false, oplogTime(5),
                                     QStringLiteral("识别记录 · 邮件"), QStringLiteral("S1"), QStringLiteral("S1#f1"), std::nullopt}));
}

TEST_F(HistorySearchTest, LimitHasMoreTurnExclusionAndOrigins)
{
    for (int i = 0; i < 21; ++i)
        message(QStringLiteral("周报 第") + QString::number(i), i);
    HistorySearchIndex index(db);
    struct Case {
        qint64 limit;
        qsizetype hits;
        bool hasMore;
    };
    for (const Case& c : {Case{0, 1, true}, Case{-3, 1, true}, Case{50, 20, true}, Case{21, 20, true}}) {
        const auto result = index.search({QStringLiteral("周报"), {HistorySource::conversation}, c.limit, {}});
        EXPECT_EQ(result.hits.size(), c.hits) << c.limit;
        EXPECT_EQ(result.hasMore, c.hasMore) << c.limit;
    }
    sql(QStringLiteral("DELETE FROM conversation_messages WHERE text = '周报 第0'"));
    EXPECT_FALSE(index.search({QStringLiteral("周报"), {HistorySource::conversation}, 20, {}}).hasMore);

    const QUuid other = QUuid::createUuid();
    sql(QStringLiteral("INSERT INTO conversation_sessions(id, title, created_at, updated_at) VALUES (?, '', 0, 0)"),
        {AgentSQLValue::uuid(other)});
    const QString six = message(QStringLiteral("turnword six"), 100, 6);
    const QString seven = message(QStringLiteral("turnword seven"), 101, 7, QStringLiteral("assistant"));
    const QString none = message(QStringLiteral("turnword none"), 102);
    const QString elsewhere = message(QStringLiteral("turnword elsewhere"), 103, 9, QStringLiteral("assistant"), other);
    const HistorySearchRequest::TurnExclusion exclusion{session, 7};
    EXPECT_EQ(found(index, QStringLiteral("turnword"), {HistorySource::conversation}, exclusion), (QStringList{elsewhere, none, six}));

    const auto hits = index.search({QStringLiteral("turnword"), {HistorySource::conversation}, 20, {}}).hits;
    EXPECT_EQ(hits[0].origin, QStringLiteral("对话 · Vesk"));
    EXPECT_EQ(hits[0].role, QStringLiteral("assistant"));
    EXPECT_EQ(hits[0].containerID, uuidString(other));
    EXPECT_EQ(hits[1].origin, QStringLiteral("对话「t」· 你"));
}

TEST_F(HistorySearchTest, RecognitionRecordsAreReplacedPerSession)
{
    HistorySearchIndex index(db);
    const auto doc = record(QStringLiteral("S1#f0"), QStringLiteral("编辑器"), QStringLiteral("写代码"), 1);
    index.replaceRecognition(QStringLiteral("S1"), {doc, doc});
    index.replaceRecognition(QStringLiteral("S1"), {doc});
    index.replaceRecognition(QStringLiteral("S2"), {record(QStringLiteral("S2#f0"), QStringLiteral("浏览器"), QStringLiteral("写代码"), 2)});
    EXPECT_EQ(index.indexedRecognitionSessions(), (QSet<QString>{"S1", "S2"}));
    EXPECT_EQ(found(index, QStringLiteral("写代码")), (QStringList{"S2#f0", "S1#f0"}));
    index.replaceRecognition(QStringLiteral("S1"), {});
    index.removeRecognition(QStringLiteral("S2"));
    EXPECT_TRUE(index.indexedRecognitionSessions().isEmpty());
    EXPECT_TRUE(found(index, QStringLiteral("写代码")).isEmpty());
}

TEST_F(HistorySearchTest, SessionsReplacedAsAWholeStoreAndFindWhatARecordByRecordWriteDoes)
{
    // The reference writes each record with its own upsert after the session's delete, the plain
    // form of a replacement, into a database of its own.
    const auto referenceDb = AgentDatabase::open(dir.filePath(QStringLiteral("reference.sqlite")), AgentSchema::migrations());
    HistorySearchIndex reference(referenceDb);
    HistorySearchIndex index(db);
    const auto replaceRecordByRecord = [&](const QString& sessionKey, const QList<HistoryRecognitionDocument>& documents) {
        referenceDb->transaction([&](AgentSQLSession& s) {
            s.execute(QStringLiteral("DELETE FROM recognition_records WHERE session_key = ?"), {sessionKey});
            for (const HistoryRecognitionDocument& d : documents)
                s.execute(QStringLiteral("INSERT INTO recognition_records(session_key, record_key, kind, title, text, occurred_at) "
                                         "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(record_key) DO UPDATE SET "
                                         "session_key = excluded.session_key, kind = excluded.kind, title = excluded.title, "
                                         "text = excluded.text, occurred_at = excluded.occurred_at"),
                          {sessionKey, d.recordKey, HistoryRecognitionDocument::toRaw(d.kind), d.title, d.text,
                           AgentSQLValue::date(d.occurredAt)});
        });
    };
    const auto frames = [&](const QString& session, int count, const QString& step, qint64 from) {
        QList<HistoryRecognitionDocument> documents;
        for (int i = 0; i < count; ++i)
            documents.append(record(session + QStringLiteral("#f%1").arg(i), QStringLiteral("编辑器 · 方案 v%1").arg(i % 3),
                                    QStringLiteral("%1 第 %2 行\n张经理").arg(step).arg(i), from + i));
        return documents;
    };
    QList<HistoryRecognitionDocument> repeated = frames(QStringLiteral("S1"), 6, QStringLiteral("写代码"), 10);
    repeated.append(record(QStringLiteral("S1#f2"), QStringLiteral("邮件"), QStringLiteral("回复客户的邮件"), 30)); // the last one wins
    repeated.append({QStringLiteral("S1#summary"), HistoryRecognitionDocument::Kind::summary, QStringLiteral("识别会话小结"),
                     QStringLiteral("写代码、回复邮件"), oplogTime(9)});
    QList<HistoryRecognitionDocument> taking = frames(QStringLiteral("S2"), 4, QStringLiteral("核对预算"), 40);
    taking.insert(2, record(QStringLiteral("S1#f4"), QStringLiteral("表格"), QStringLiteral("核对预算 从 S1 移来"), 41)); // moves to S2
    const struct {
        QString session;
        QList<HistoryRecognitionDocument> documents;
    } steps[] = {
        {QStringLiteral("S1"), repeated},
        {QStringLiteral("S2"), taking},
        {QStringLiteral("S3"), frames(QStringLiteral("S3"), 300, QStringLiteral("整理周报"), 100)},
        {QStringLiteral("S1"), frames(QStringLiteral("S1"), 3, QStringLiteral("改代码"), 60)},
        {QStringLiteral("S4"), {}},
        {QStringLiteral("S3"), {}},
        {QStringLiteral("S5"), frames(QStringLiteral("S5"), 5, QStringLiteral("写代码"), 500)},
    };
    const auto stored = [](AgentDatabase& database) {
        return database.read([](AgentSQLSession& s) {
            QList<QMap<QString, AgentSQLValue>> rows;
            for (const AgentSQLRow& row : s.query(QStringLiteral("SELECT id, session_key, record_key, kind, title, text, occurred_at "
                                                                 "FROM recognition_records ORDER BY id")))
                rows.append(row.values());
            for (const AgentSQLRow& row : s.query(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'recognition_records'")))
                rows.append(row.values());
            return rows;
        });
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.session.toStdString() + " with " + std::to_string(step.documents.size()) + " records");
        index.replaceRecognition(step.session, step.documents);
        replaceRecordByRecord(step.session, step.documents);
        EXPECT_EQ(stored(*db), stored(*referenceDb));
        EXPECT_EQ(index.indexedRecognitionSessions(), reference.indexedRecognitionSessions());
        for (const QString& query : {QStringLiteral("写代码"), QStringLiteral("核对预算"), QStringLiteral("编辑器 v1"), QStringLiteral("周报 第 2"),
                                     QStringLiteral("张经理"), QStringLiteral("回复客户"), QStringLiteral("行")}) {
            SCOPED_TRACE(query.toStdString());
            EXPECT_EQ(index.search({query, {HistorySource::recognition}, 20, {}}), reference.search({query, {HistorySource::recognition}, 20, {}}));
        }
        // The full-text index holds exactly the stored rows' terms.
        EXPECT_NO_THROW(sql(QStringLiteral("INSERT INTO recognition_records_fts(recognition_records_fts, rank) VALUES ('integrity-check', 1)")));
    }
    EXPECT_EQ(found(index, QStringLiteral("写代码")), (QStringList{"S5#f4", "S5#f3", "S5#f2", "S5#f1", "S5#f0"}));
}

TEST_F(HistorySearchTest, ASessionsRecordsReachTheFullTextIndexInOneWrite)
{
    // FTS5 writes the terms it holds as a segment of its own each time a statement's savepoint
    // opens or closes; records written one statement each became a segment each, merged again later.
    HistorySearchIndex index(db);
    QList<HistoryRecognitionDocument> documents;
    for (int i = 0; i < 40; ++i)
        documents.append(record(QStringLiteral("S1#f%1").arg(i), QStringLiteral("编辑器"), QStringLiteral("写代码 第 %1 行").arg(i), i));
    index.replaceRecognition(QStringLiteral("S1"), documents);
    const qint64 segments = db->read([](AgentSQLSession& s) {
        return *s.query(QStringLiteral("SELECT COUNT(DISTINCT segid) AS n FROM recognition_records_fts_idx")).value(0).integer(QStringLiteral("n"));
    });
    EXPECT_EQ(segments, 1);
    EXPECT_EQ(found(index, QStringLiteral("写代码 第 39 行")), QStringList{"S1#f39"});
}

TEST_F(HistorySearchTest, AnIndexThatCannotBeInstalledLeavesScansWorking)
{
    // A table in the way of the full-text table's own storage makes the install fail.
    sql(QStringLiteral("CREATE TABLE recognition_records_fts_config(k, v)"));
    const QString id = message(QStringLiteral("季度报告"), 1);
    HistorySearchIndex index(db);
    EXPECT_EQ(index.mode(), HistorySearchIndex::Mode::like);
    const QStringList leftOver = db->read([](AgentSQLSession& s) {
        QStringList names;
        for (const AgentSQLRow& row : s.query(QStringLiteral("SELECT name FROM sqlite_master WHERE name GLOB '*_fts*'")))
            names.append(*row.string(QStringLiteral("name")));
        return names;
    });
    EXPECT_EQ(leftOver, QStringList{QStringLiteral("recognition_records_fts_config")});
    const auto result = index.search({QStringLiteral("季度报告"), {HistorySource::conversation}, 5, {}});
    EXPECT_EQ(result.mode, HistorySearchIndex::Mode::like);
    ASSERT_EQ(result.hits.size(), 1);
    EXPECT_EQ(result.hits[0].recordID, id);
}

TEST_F(HistorySearchTest, ATermMatchingManyRowsFindsWhatAScanFinds)
{
    // The index reads matches from the newest stored row down and stops once no older row can
    // enter the page; rows stored out of time order must not change the page or its order.
    struct Order {
        const char* name;
        std::function<qint64(int)> at; // seconds for the i-th stored row
    };
    const Order orders[] = {
        {"stored in time order", [](int i) { return qint64(i); }},
        {"stored newest first", [](int i) { return qint64(5000 - i); }},
        {"cycling times", [](int i) { return qint64(i % 50); }},
        {"all at one time", [](int) { return qint64(7); }},
        {"one old row dated newest", [](int i) { return i == 3 ? qint64(9000) : qint64(i); }},
    };
    HistorySearchIndex trigram(db);
    HistorySearchIndex like(db, true);
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        sql(QStringLiteral("DELETE FROM conversation_messages"));
        sql(QStringLiteral("DELETE FROM recognition_records"));
        db->transaction([&](AgentSQLSession& s) {
            for (int i = 0; i < 2100; ++i) {
                s.execute(QStringLiteral("INSERT INTO conversation_messages(id, session_id, role, text, created_at, turn) VALUES (?, ?, 'user', ?, ?, ?)"),
                          {newUUIDString(), AgentSQLValue::uuid(session), QStringLiteral("meeting note %1").arg(i % 7),
                           AgentSQLValue::date(oplogTime(order.at(i))), qint64(i % 9)});
                s.execute(QStringLiteral("INSERT INTO recognition_records(session_key, record_key, kind, title, text, occurred_at) "
                                         "VALUES ('S', ?, 'frame', 'meeting', ?, ?)"),
                          {QStringLiteral("S#f%1").arg(i), QStringLiteral("note %1").arg(i % 5), AgentSQLValue::date(oplogTime(order.at(i) + 1))});
            }
        });
        for (const QString& query : {QStringLiteral("meeting"), QStringLiteral("meeting note 3"), QStringLiteral("note 4")}) {
            SCOPED_TRACE(query.toStdString());
            for (const qint64 limit : {qint64(1), qint64(20)}) {
                const HistorySearchRequest request{query, {HistorySource::conversation, HistorySource::recognition}, limit,
                                                   HistorySearchRequest::TurnExclusion{session, 4}};
                const auto indexed = trigram.search(request);
                EXPECT_EQ(indexed.mode, HistorySearchIndex::Mode::trigram);
                const auto scanned = like.search(request);
                EXPECT_EQ(indexed.hits, scanned.hits);
                EXPECT_EQ(indexed.hits.size(), limit);
                EXPECT_TRUE(indexed.hasMore);
            }
        }
        // The old row dated newest leads the page although it is read last.
        if (order.at(3) == 9000) {
            EXPECT_EQ(trigram.search({QStringLiteral("meeting note 3"), {HistorySource::conversation}, 1, {}}).hits.at(0).occurredAt,
                      oplogTime(9000));
        }
    }
}
