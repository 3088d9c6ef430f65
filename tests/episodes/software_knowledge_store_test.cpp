#include "core/episodes/software_knowledge_store.h"
#include "core/episodes/software_knowledge_shelf.h"

#include "core/base/text_units.h"
#include "core/segmentation/session_analysis.h"
#include "support/full_disk.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtEndian>

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vesk {
namespace software_knowledge_store_test {

using text::u;
namespace CatalogFile = SoftwareKnowledgeCatalogFile;

const QDateTime t0 = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

FrameAnalysis frame(qint64 index, const QString& app, const QDateTime& at = t0)
{
    FrameAnalysis f;
    f.frameIndex = index;
    f.appName = app;
    f.windowTitle = QStringLiteral("周报 - 飞书");
    f.timestamp = at;
    f.analysis.taskName = u("写周报");
    f.analysis.currentStep = u("整理本周进展");
    f.analysis.confidence = 80;
    return f;
}

SoftwareCapabilityObservation observation(const QString& id, const QDateTime& at)
{
    SoftwareCapabilityObservation o;
    o.id = id;
    o.sessionID = id.section(':', 0, 0);
    o.frameIndex = id.section(':', 1).toLongLong();
    o.appName = QStringLiteral("Feishu");
    o.windowTitle = QStringLiteral("title");
    o.taskName = QStringLiteral("task");
    o.currentStep = QStringLiteral("step");
    o.observedAt = at;
    return o;
}

SoftwareCapabilityProfile profile(const QString& id, const QDateTime& updated, QList<SoftwareCapabilityObservation> list)
{
    return {id, id, {}, std::move(list), updated, updated};
}

// --- The catalog file ---

TEST(SoftwareKnowledgeCatalogFile, RoundTripAndLayout)
{
    SoftwareCapabilityObservation full = observation(QStringLiteral("s:1"), t0.addMSecs(750));
    full.topic = QStringLiteral("表格");
    full.goal = QStringLiteral("goal");
    full.intent = QStringLiteral("intent");
    full.predictedNextStep = QStringLiteral("next");
    full.evidence = {QStringLiteral("e1")};
    full.contacts = {QStringLiteral("张三")};
    const SoftwareCapabilityObservation bare = observation(QStringLiteral("s:2"), t0.addMSecs(200));
    const QList<SoftwareCapabilityProfile> profiles{profile(QStringLiteral("old"), t0, {bare}),
                                                    profile(QStringLiteral("new"), t0.addSecs(60), {full}),
                                                    profile(QStringLiteral("old2"), t0, {})};
    const QByteArray bytes = CatalogFile::encode(profiles);

    // The same document Qt's reader sees: sorted keys, optional keys left out, whole seconds.
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(root.keys(), (QStringList{"profiles", "schemaVersion"}));
    EXPECT_EQ(root["schemaVersion"].toInt(), 1);
    const QJsonArray written = root["profiles"].toArray();
    QStringList order;
    for (const QJsonValue& p : written)
        order.append(p["id"].toString());
    EXPECT_EQ(order, (QStringList{"new", "old", "old2"})); // latest first, equal times in memory order
    const QJsonObject bareJson = written.at(1)["observations"].toArray().at(0).toObject();
    EXPECT_EQ(bareJson.keys().size(), 11);
    EXPECT_FALSE(bareJson.contains("topic"));
    EXPECT_EQ(bareJson["observedAt"].toString(), "2026-03-02T09:00:00Z");
    // Keys in the text are in ascending order too.
    const QString text = QString::fromUtf8(bytes);
    EXPECT_LT(text.indexOf("\"appName\""), text.indexOf("\"windowTitle\""));
    EXPECT_LT(text.indexOf("\"profiles\""), text.indexOf("\"schemaVersion\""));

    const auto read = CatalogFile::decode(bytes);
    ASSERT_EQ(read.status, CatalogFile::ReadResult::Status::ok);
    ASSERT_EQ(read.profiles.size(), 3);
    SoftwareCapabilityObservation expected = full;
    expected.observedAt = t0;
    EXPECT_EQ(read.profiles.at(0).observations.at(0), expected);
    EXPECT_EQ(read.profiles.at(1).observations.at(0).observedAt, read.profiles.at(0).observations.at(0).observedAt);
    EXPECT_FALSE(read.profiles.at(1).observations.at(0).topic);
}

TEST(SoftwareKnowledgeCatalogFile, DecodesProfileByProfile)
{
    const QByteArray good = CatalogFile::encode({profile(QStringLiteral("a"), t0, {observation("s:1", t0)}),
                                                 profile(QStringLiteral("b"), t0, {observation("s:2", t0)})});
    QJsonObject root = QJsonDocument::fromJson(good).object();
    QJsonArray profiles = root["profiles"].toArray();

    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> damage;
    };
    const QList<Case> cases{
        {"profile without aliases", [](QJsonObject& p) { p.remove("aliases"); }},
        {"observation without contacts",
         [](QJsonObject& p) {
             QJsonArray list = p["observations"].toArray();
             QJsonObject o = list[0].toObject();
             o.remove("contacts");
             list[0] = o;
             p["observations"] = list;
         }},
        {"fractional seconds", [](QJsonObject& p) { p["updatedAt"] = "2026-03-02T09:00:00.500Z"; }},
        {"wrong type", [](QJsonObject& p) { p["displayName"] = 3; }},
    };
    for (const Case& c : cases) {
        QJsonArray damaged = profiles;
        QJsonObject first = damaged[0].toObject();
        c.damage(first);
        damaged[0] = first;
        QJsonObject document = root;
        document["profiles"] = damaged;
        const auto read = CatalogFile::decode(QJsonDocument(document).toJson());
        EXPECT_EQ(read.status, CatalogFile::ReadResult::Status::partial) << c.name;
        EXPECT_EQ(read.skippedProfiles, 1) << c.name;
        ASSERT_EQ(read.profiles.size(), 1) << c.name;
        EXPECT_EQ(read.profiles.at(0).id, "b") << c.name;
    }

    root["schemaVersion"] = 2;
    EXPECT_EQ(CatalogFile::decode(QJsonDocument(root).toJson()).status, CatalogFile::ReadResult::Status::ok);
    EXPECT_EQ(CatalogFile::decode("{\"profiles\": 3, \"schemaVersion\": 1}").status, CatalogFile::ReadResult::Status::damaged);
    EXPECT_EQ(CatalogFile::decode("not json").status, CatalogFile::ReadResult::Status::damaged);
}

// --- The learning rules ---

TEST(SoftwareKnowledgeCatalog, WhichFramesCount)
{
    struct Case {
        const char* name;
        std::function<void(FrameAnalysis&)> change;
        bool counts;
        QString profileID;
    };
    const QList<Case> cases{
        {"plain", [](FrameAnalysis&) {}, true, "feishu"},
        {"unknown with spaces", [](FrameAnalysis& f) { f.appName = " Unknown "; }, false, {}},
        {"the assistant", [](FrameAnalysis& f) { f.appName = "VESK"; }, false, {}},
        {"system", [](FrameAnalysis& f) { f.appName = u("系统"); }, false, {}},
        {"unknown app is a name", [](FrameAnalysis& f) { f.appName = "Unknown App"; }, true, "unknownapp"},
        {"confidence 60", [](FrameAnalysis& f) { f.analysis.confidence = 60; }, true, "feishu"},
        {"confidence 59", [](FrameAnalysis& f) { f.analysis.confidence = 59; }, false, {}},
        {"idle", [](FrameAnalysis& f) { f.analysis.stateType = FrameState::systemIdle; f.analysis.confidence = 99; }, false, {}},
        {"other state", [](FrameAnalysis& f) { f.analysis.stateType = FrameState::browsing; }, true, "feishu"},
        {"recognised name wins", [](FrameAnalysis& f) { f.analysis.actualAppName = " Google Chrome "; }, true, "googlechrome"},
        {"blank recognised name", [](FrameAnalysis& f) { f.analysis.actualAppName = "  "; }, true, "feishu"},
        {"no name at all", [](FrameAnalysis& f) { f.appName = " "; f.analysis.actualAppName = ""; }, false, {}},
    };
    for (const Case& c : cases) {
        FrameAnalysis f = frame(1, QStringLiteral("Feishu"));
        c.change(f);
        SoftwareKnowledgeCatalog catalog;
        EXPECT_EQ(catalog.record(f, QStringLiteral("s")), c.counts) << c.name;
        if (c.counts) {
            ASSERT_EQ(catalog.profiles().size(), 1) << c.name;
            EXPECT_EQ(catalog.profiles().at(0).id, c.profileID) << c.name;
        }
        // A refused frame is not remembered as known.
        EXPECT_EQ(catalog.knows(QStringLiteral("s:1")), c.counts) << c.name;
    }
}

TEST(SoftwareKnowledgeCatalog, WhatAnObservationHolds)
{
    FrameAnalysis f = frame(7, QStringLiteral("Feishu"));
    f.windowTitle = QStringLiteral("  lead\r\nword") + QString(200, QLatin1Char('x'));
    f.analysis.topic = QStringLiteral("  ");
    f.analysis.predictedNextStep = QStringLiteral(" 发出 ");
    f.analysis.contacts = QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    AgentInsight modelInsight;
    modelInsight.goal = QStringLiteral("model goal");
    f.analysis.agentInsight = modelInsight;
    AgentInsight own;
    own.goal = QStringLiteral(" own goal ");
    own.intent = QStringLiteral("   ");
    own.evidenceRefs = {"a", "b", "c", "d", "e", "f", "g"};
    f.agentInsight = own;
    const auto o = SoftwareKnowledgeCatalog::observation(f, QStringLiteral("rec"));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->id, "rec:7");
    EXPECT_EQ(o->windowTitle, QStringLiteral("  leadword") + QString(170, QLatin1Char('x')));
    EXPECT_FALSE(o->topic);
    EXPECT_EQ(o->predictedNextStep, u("发出"));
    EXPECT_EQ(o->goal, "own goal");
    EXPECT_FALSE(o->intent);
    EXPECT_EQ(o->evidence, (QStringList{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(o->contacts.size(), 8);

    f.agentInsight.reset();
    own.evidenceRefs = {"a", "b", "c", "d", "e", "f"};
    f.analysis.agentInsight = own;
    f.analysis.contacts = QStringList{"1", "2", "3", "4", "5", "6", "7", "8"};
    const auto fromModel = SoftwareKnowledgeCatalog::observation(f, QStringLiteral("rec"));
    EXPECT_EQ(fromModel->evidence.size(), 6);
    EXPECT_EQ(fromModel->contacts.size(), 8);
    EXPECT_EQ(fromModel->goal, "own goal");

    // Grapheme count, not code units: 180 flags stay whole.
    f.windowTitle = QString::fromUtf8("🇨🇳").repeated(200);
    EXPECT_EQ(text::graphemeCount(SoftwareKnowledgeCatalog::observation(f, "rec")->windowTitle), 180);
}

TEST(SoftwareKnowledgeCatalog, ProfilesAndOrder)
{
    SoftwareKnowledgeCatalog catalog;
    EXPECT_FALSE(catalog.lastUpdatedAt());
    ASSERT_TRUE(catalog.record(frame(1, QStringLiteral("Google Chrome"), t0), "s"));
    ASSERT_TRUE(catalog.record(frame(2, QStringLiteral("google-chrome"), t0.addSecs(30)), "s"));
    // Older than the profile's latest: placed by its time, updatedAt stays.
    ASSERT_TRUE(catalog.record(frame(3, QStringLiteral("Google_Chrome"), t0.addSecs(10)), "s"));
    EXPECT_FALSE(catalog.record(frame(3, QStringLiteral("Google_Chrome"), t0.addSecs(10)), "s"));
    ASSERT_EQ(catalog.profiles().size(), 1);
    const SoftwareCapabilityProfile& chrome = catalog.profiles().at(0);
    EXPECT_EQ(chrome.id, "googlechrome");
    EXPECT_EQ(chrome.displayName, "Google Chrome");
    EXPECT_EQ(chrome.firstSeenAt, t0);
    EXPECT_EQ(chrome.updatedAt, t0.addSecs(30));
    QStringList ids, names;
    for (const auto& o : chrome.observations) {
        ids.append(o.id);
        names.append(o.appName);
    }
    EXPECT_EQ(ids, (QStringList{"s:2", "s:3", "s:1"}));
    EXPECT_EQ(names, (QStringList{"google-chrome", "Google_Chrome", "Google Chrome"}));
    EXPECT_EQ(catalog.observationCount(), 3);

    // A loaded profile keeps its file order until something is recorded into it; then it is
    // sorted newest first and repeated ids go.
    catalog.reset({profile("feishu", t0, {observation("x:1", t0.addSecs(-60)), observation("x:2", t0),
                                          observation("x:1", t0.addSecs(-120))})});
    EXPECT_EQ(catalog.observationCount(), 3);
    ASSERT_TRUE(catalog.record(frame(5, QStringLiteral("Feishu"), t0.addSecs(-90)), "x"));
    ids.clear();
    for (const auto& o : catalog.profiles().at(0).observations)
        ids.append(o.id);
    EXPECT_EQ(ids, (QStringList{"x:2", "x:1", "x:5"}));
    EXPECT_EQ(catalog.observationCount(), 3);
    EXPECT_EQ(catalog.lastUpdatedAt(), t0);
}

TEST(SoftwareKnowledgeCatalog, ABatchOrdersAsRecordingOneByOne)
{
    // A loaded profile out of order with a repeated id, one loaded in order, and a new application.
    const QList<SoftwareCapabilityProfile> loaded{
        profile("feishu", t0, {observation("x:1", t0.addSecs(-60)), observation("x:2", t0), observation("x:1", t0.addSecs(-120))}),
        profile("mail", t0, {observation("m:1", t0), observation("m:2", t0.addSecs(-5))}),
    };
    const QList<FrameAnalysis> frames{
        frame(5, QStringLiteral("Feishu"), t0.addSecs(-90)), frame(6, QStringLiteral("Terminal"), t0.addSecs(20)),
        frame(7, QStringLiteral("Terminal"), t0.addSecs(10)), frame(8, QStringLiteral("Feishu"), t0.addSecs(-60)),
        frame(9, QStringLiteral("Terminal"), t0.addSecs(10)),
    };
    SoftwareKnowledgeCatalog oneByOne;
    oneByOne.reset(loaded);
    SoftwareKnowledgeCatalog batch;
    batch.reset(loaded);
    batch.beginBatch();
    for (const FrameAnalysis& f : frames) {
        oneByOne.record(f, "x");
        batch.record(f, "x");
    }
    batch.endBatch();
    EXPECT_EQ(batch.profiles(), oneByOne.profiles());
    EXPECT_EQ(batch.observationCount(), oneByOne.observationCount());
    EXPECT_EQ(batch.observationCount(), 9);
}

// --- The store ---

class SoftwareKnowledgeStoreTest : public ::testing::Test {
protected:
    QString data() const { return home.path(); }
    QString catalogPath() const { return home.filePath("software-knowledge/catalog.json"); }
    QString analysisFolder() const { return home.filePath("analysis"); }

    std::unique_ptr<SoftwareKnowledgeStore> open()
    {
        auto store = std::make_unique<SoftwareKnowledgeStore>(data(), clock);
        // Counted from the start: the first write may end before the test looks.
        writes = std::make_unique<QSignalSpy>(store.get(), &SoftwareKnowledgeStore::written);
        writesSeen = 0;
        QSignalSpy loaded(store.get(), &SoftwareKnowledgeStore::loaded);
        EXPECT_TRUE(loaded.wait(int(test::waitGuard.count())));
        return store;
    }

    // A stored analysis with the given frames, its file time set.
    void writeAnalysis(const QString& sessionID, const QList<FrameAnalysis>& frames, const QDateTime& modified)
    {
        SessionAnalysis a;
        a.sessionId = sessionID;
        a.frameAnalyses = frames;
        a.analyzedAt = modified;
        QDir().mkpath(analysisFolder());
        QFile file(QDir(analysisFolder()).filePath("session_" + sessionID + ".json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(a.toJson()).toJson());
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    // Three observations of one application recorded and written: the profiles as written and the
    // index's bytes.
    void writeThreeObservations(QList<SoftwareCapabilityProfile>& written, QByteArray& index)
    {
        {
            auto store = open();
            for (int i = 0; i < 3; ++i)
                store->record(frame(i, "Feishu", t0.addSecs(i)), "live", i == 2);
            waitForWrite();
            written = store->profiles();
        }
        QFile file(home.filePath("software-knowledge/catalog-index.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        index = file.readAll();
    }

    // Waits for the next write since the last one waited for.
    void waitForWrite()
    {
        if (writes->count() <= writesSeen) {
            ASSERT_TRUE(writes->wait(int(test::waitGuard.count())));
        }
        ASSERT_GT(writes->count(), writesSeen);
        EXPECT_TRUE(writes->at(writesSeen).at(0).toBool());
        ++writesSeen;
    }

    QStringList logs() const { return QDir(home.filePath("software-knowledge")).entryList({"changes-*.log"}); }

    QList<SoftwareCapabilityProfile> onDisk() const
    {
        return CatalogFile::read(catalogPath()).profiles;
    }

    test::TempDir home;
    ManualClock clock;
    std::unique_ptr<QSignalSpy> writes;
    qsizetype writesSeen = 0;
};

TEST_F(SoftwareKnowledgeStoreTest, BackfillsStoredAnalysesOnceAndWritesOnlyWhatIsNew)
{
    FrameAnalysis idle = frame(2, "Feishu");
    idle.analysis.stateType = FrameState::systemIdle;
    writeAnalysis("2026-03-01_09-00-00", {frame(0, "Feishu"), frame(1, "Xcode"), idle}, t0.addDays(-1));
    writeAnalysis("2026-03-02_09-00-00", {frame(0, "Feishu", t0.addSecs(5))}, t0);
    QFile junk(QDir(analysisFolder()).filePath("session_broken.json"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("{");
    junk.close();
    {
        auto store = open();
        EXPECT_EQ(store->observationCount(), 3);
        EXPECT_EQ(store->lastUpdatedAt(), t0.addSecs(5));
        waitForWrite();
        EXPECT_EQ(onDisk().size(), 2);
    }
    // Files not written again keep the time set here.
    const QDateTime old = t0.addDays(-30);
    for (const QString& path : {catalogPath(), home.filePath("software-knowledge/backfilled-analyses.json")}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    {
        // Nothing new: the catalog is read, nothing is written.
        auto store = open();
        EXPECT_EQ(store->observationCount(), 3);
    }
    EXPECT_EQ(QFileInfo(catalogPath()).lastModified(), old);
    EXPECT_EQ(QFileInfo(home.filePath("software-knowledge/backfilled-analyses.json")).lastModified(), old);
    // A changed analysis (a re-analysis added a frame) is read again; known frames are skipped.
    writeAnalysis("2026-03-01_09-00-00", {frame(0, "Feishu"), frame(1, "Xcode"), idle, frame(3, "Mail")}, t0.addDays(-1).addSecs(1));
    {
        auto store = open();
        EXPECT_EQ(store->observationCount(), 4);
        waitForWrite();
    }
    EXPECT_EQ(onDisk().size(), 3);
}

TEST_F(SoftwareKnowledgeStoreTest, WritesAreCoalescedAndSpaced)
{
    auto store = open();
    store->record(frame(1, "Feishu"), "live", true);
    waitForWrite();
    EXPECT_EQ(onDisk().at(0).observations.size(), 1);

    // Within the spacing: the changes wait for one write.
    store->record(frame(2, "Feishu", t0.addSecs(1)), "live", true);
    store->record(frame(3, "Feishu", t0.addSecs(2)), "live", true);
    store->record(frame(3, "Feishu", t0.addSecs(2)), "live", true); // known: nothing asked
    store->record(frame(4, "Feishu", t0.addSecs(3)), "back", false); // not asked for, carried along
    EXPECT_EQ(store->observationCount(), 4);
    QCoreApplication::processEvents();
    clock.advance(SoftwareKnowledgeStore::writeSpacing - std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(writes->count(), 1);
    EXPECT_EQ(onDisk().at(0).observations.size(), 1);
    clock.advance(std::chrono::milliseconds(1));
    waitForWrite();
    EXPECT_EQ(writes->count(), 2);
    EXPECT_EQ(onDisk().at(0).observations.size(), 4);

    // What still waits is not written when the store goes: the change log holds it, and the next
    // launch adds it and writes the catalog.
    store->record(frame(5, "Mail", t0.addSecs(9)), "live", true);
    store.reset();
    EXPECT_EQ(onDisk().size(), 1);
    store = open();
    EXPECT_EQ(store->observationCount(), 5);
    waitForWrite();
    const auto disk = onDisk();
    ASSERT_EQ(disk.size(), 2);
    EXPECT_EQ(disk.at(0).id, "mail"); // latest first
    EXPECT_EQ(logs(), QStringList()); // folded into the catalog
}

TEST_F(SoftwareKnowledgeStoreTest, FramesRecordedWhileLoadingAreKept)
{
    writeAnalysis("2026-03-01_09-00-00", {frame(0, "Feishu")}, t0);
    auto store = std::make_unique<SoftwareKnowledgeStore>(data(), clock);
    store->record(frame(9, "Mail", t0.addSecs(60)), "live", true);
    store->record(frame(0, "Feishu"), "2026-03-01_09-00-00", true); // also in the stored analysis
    if (!store->isLoaded()) {
        QSignalSpy loaded(store.get(), &SoftwareKnowledgeStore::loaded);
        ASSERT_TRUE(loaded.wait(int(test::waitGuard.count())));
    }
    EXPECT_EQ(store->observationCount(), 2);
    EXPECT_EQ(store->allObservations().size(), 2);
    store.reset();
    store = open();
    EXPECT_EQ(store->observationCount(), 2);
}

// What a kill leaves is a copy of the folder as it is at that moment: the catalog from the last
// write and the change logs since, the last line possibly cut short.
TEST_F(SoftwareKnowledgeStoreTest, AKillAtAnyPointLosesNothingRecorded)
{
    auto store = open();
    store->record(frame(1, "Feishu"), "live", true);
    waitForWrite();
    // Within the spacing: held in memory and in the log only.
    store->record(frame(2, "Mail", t0.addSecs(1)), "live", true);
    store->record(frame(3, "Xcode", t0.addSecs(2)), "live", false);
    ASSERT_EQ(logs().size(), 1);

    const QString folder = home.filePath("software-knowledge");
    struct Case {
        const char* name;
        QByteArray tail;  // what a kill in the middle of an append leaves at the end of the log
    };
    for (const Case& c : {Case{"between appends", {}}, Case{"in an append", "{\"appName\":\"Mail\",\"conf"}}) {
        SCOPED_TRACE(c.name);
        test::TempDir copy;
        const QString copied = copy.filePath("software-knowledge");
        ASSERT_TRUE(QDir().mkpath(copied));
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(QDir(folder).filePath(name), QDir(copied).filePath(name)));
        QFile log(QDir(copied).filePath(logs().at(0)));
        ASSERT_TRUE(log.open(QIODevice::Append));
        log.write(c.tail);
        log.close();
        // The catalog alone reads whole, as a reader that knows no log reads it.
        const auto catalog = CatalogFile::read(QDir(copied).filePath("catalog.json"));
        EXPECT_EQ(catalog.status, CatalogFile::ReadResult::Status::ok);
        EXPECT_EQ(catalog.profiles.size(), 1);

        SoftwareKnowledgeStore reopened(copy.path(), clock);
        QSignalSpy loaded(&reopened, &SoftwareKnowledgeStore::loaded);
        QSignalSpy written(&reopened, &SoftwareKnowledgeStore::written);
        ASSERT_TRUE(loaded.wait(int(test::waitGuard.count())));
        EXPECT_EQ(reopened.observationCount(), 3);
        ASSERT_TRUE(written.wait(int(test::waitGuard.count())));
        EXPECT_EQ(CatalogFile::read(QDir(copied).filePath("catalog.json")).profiles.size(), 3);
        EXPECT_EQ(QDir(copied).entryList({"changes-*.log"}), QStringList());
    }
}

// A catalog write under way when the store goes is stopped, not waited for; the old catalog and the
// logs stay and the next launch has everything.
TEST_F(SoftwareKnowledgeStoreTest, AWriteUnderWayAtQuitIsStoppedAndNothingLost)
{
    for (int i = 0; i < 200; ++i)
        writeAnalysis(QStringLiteral("2026-03-01_09-%1-00").arg(i % 60, 2, 10, QLatin1Char('0')) + QString::number(i / 60),
                      {frame(0, "Feishu"), frame(1, "Xcode"), frame(2, "Mail")}, t0.addSecs(i));
    {
        auto store = open();
        EXPECT_EQ(store->observationCount(), 600);
        store->record(frame(7, "Numbers", t0.addSecs(900)), "live", true);
        // The write of the back-fill started when it was in place; whether it has ended by now or
        // not, what follows must hold.
    }
    auto store = open();
    EXPECT_EQ(store->observationCount(), 601);
    EXPECT_EQ(store->profiles().size(), 4);
}

TEST_F(SoftwareKnowledgeStoreTest, ADamagedCatalogIsSetAsideNotOverwritten)
{
    writeAnalysis("2026-03-01_09-00-00", {frame(0, "Feishu")}, t0);
    // One good and one broken profile: the good one is kept, the file kept aside whole.
    QJsonObject root = QJsonDocument::fromJson(CatalogFile::encode(
                                                   {profile("xcode", t0, {observation("old:1", t0)}),
                                                    profile("mail", t0, {observation("old:2", t0)})}))
                           .object();
    QJsonArray profiles = root["profiles"].toArray();
    QJsonObject broken = profiles[1].toObject();
    broken.remove("aliases");
    profiles[1] = broken;
    root["profiles"] = profiles;
    QDir().mkpath(QFileInfo(catalogPath()).absolutePath());
    QFile file(catalogPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray original = QJsonDocument(root).toJson();
    file.write(original);
    file.close();

    {
        auto store = open();
        EXPECT_EQ(store->profiles().size(), 2); // xcode from the file, feishu from the back-fill
        waitForWrite();
    }
    const QStringList aside = QDir(QFileInfo(catalogPath()).absolutePath()).entryList({"catalog.json.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(QFileInfo(catalogPath()).absolutePath()).filePath(aside.at(0)));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), original);
    QStringList ids;
    for (const auto& p : onDisk())
        ids.append(p.id);
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"feishu", "xcode"}));

    // Not JSON at all: set aside, rebuilt from the analyses.
    ASSERT_TRUE(QFile::remove(catalogPath()));
    QFile garbage(catalogPath());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("{ from a newer build");
    garbage.close();
    {
        auto store = open();
        EXPECT_EQ(store->observationCount(), 1);
        waitForWrite();
    }
    EXPECT_EQ(QDir(QFileInfo(catalogPath()).absolutePath()).entryList({"catalog.json.corrupt-*"}).size(), 2);
    EXPECT_EQ(onDisk().size(), 1);
}

// A first launch over many recordings moves what it learns to the spool part by part; the catalog
// it writes is the one recording every frame in one batch gives, and a launch reads it back from
// its index, each observation from the file when asked for.
TEST_F(SoftwareKnowledgeStoreTest, AFirstLaunchOverManyRecordingsWritesTheCatalogOneBatchGives)
{
    const char* const apps[] = {"Feishu", "Xcode", "Mail"};
    SoftwareKnowledgeCatalog oneBatch;
    oneBatch.beginBatch();
    QList<std::pair<QString, QList<FrameAnalysis>>> days;
    for (int day = 0; day < 12; ++day) {
        QList<FrameAnalysis> frames;
        // Times repeat across recordings, so that the order of equal times shows too.
        for (int i = 0; i < 800; ++i)
            frames.append(frame(i, QString::fromUtf8(apps[(i / 50 + day) % 3]), t0.addSecs((i * 7 + day * 13) % 900)));
        days.append({QStringLiteral("2026-03-%1_09-00-00").arg(day + 1, 2, 10, QLatin1Char('0')), frames});
    }
    // The back-fill reads the newest file first.
    for (qsizetype day = days.size() - 1; day >= 0; --day) {
        writeAnalysis(days.at(day).first, days.at(day).second, t0.addDays(day));
        for (const FrameAnalysis& f : days.at(day).second)
            oneBatch.record(f, days.at(day).first);
    }
    oneBatch.endBatch();
    ASSERT_GT(oneBatch.observationCount(), 8000) << "more than a launch keeps in memory";
    {
        auto store = open();
        EXPECT_EQ(store->profiles(), oneBatch.profiles());
        waitForWrite();
    }
    EXPECT_EQ(onDisk(), oneBatch.profiles());
    ASSERT_TRUE(QFile::exists(home.filePath("software-knowledge/catalog-index.json")));

    auto store = open();
    EXPECT_EQ(store->observationCount(), oneBatch.observationCount());
    const QList<SoftwareCapabilityProfile> latest = store->profiles(3);
    ASSERT_EQ(latest.size(), oneBatch.profiles().size());
    for (qsizetype i = 0; i < latest.size(); ++i)
        EXPECT_EQ(latest.at(i).observations, oneBatch.profiles().at(i).observations.mid(0, 3));
    const QString wanted = oneBatch.profiles().at(1).observations.at(5).id;
    const QList<SoftwareCapabilityObservation> one = store->observations({wanted});
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.first(), oneBatch.profiles().at(1).observations.at(5));
    EXPECT_EQ(store->observationIDs().size(), oneBatch.observationCount());
}

// The index speaks for the catalog only while the catalog is the one it was written with: one put
// in its place (a copy brought back, another build's) is read for what it holds.
TEST_F(SoftwareKnowledgeStoreTest, AnIndexOfAnotherCatalogIsNotBelieved)
{
    {
        auto store = open();
        store->record(frame(1, "Feishu"), "live", true);
        waitForWrite();
    }
    ASSERT_TRUE(QFile::exists(home.filePath("software-knowledge/catalog-index.json")));
    const QList<SoftwareCapabilityProfile> other{profile(QStringLiteral("mail"), t0, {observation("old:7", t0)}),
                                                 profile(QStringLiteral("xcode"), t0, {observation("old:8", t0)})};
    ASSERT_TRUE(QFile::remove(catalogPath()));
    QFile file(catalogPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(CatalogFile::encode(other));
    file.close();

    auto store = open();
    EXPECT_EQ(store->profiles(), other);
    EXPECT_EQ(store->observationCount(), 2);
}

// A relaunch knows every observation again from the index, whatever its id holds (a recording's
// id is any text): quotes and backslashes, which the index escapes, and characters beyond ASCII.
TEST_F(SoftwareKnowledgeStoreTest, ObservationsOfAnyIdAreKnownAgainFromTheIndex)
{
    const QStringList sessions{QStringLiteral("plain"), QStringLiteral("say \"hi\""), QStringLiteral("C:\\rec"),
                               u("周会纪要"), QStringLiteral("tab\there")};
    QStringList ids;
    {
        auto store = open();
        for (qsizetype i = 0; i < sessions.size(); ++i) {
            // One write once all are recorded, so that all of them are in the catalog and its index.
            store->record(frame(i, "Feishu", t0.addSecs(i)), sessions.at(i), i == sessions.size() - 1);
            ids.append(sessions.at(i) + QLatin1Char(':') + QString::number(i));
        }
        waitForWrite();
    }
    ASSERT_TRUE(QFile::exists(home.filePath("software-knowledge/catalog-index.json")));
    {
        // Read from the index itself, escapes and all, not from the catalog instead.
        SoftwareKnowledgeShelf shelf;
        ASSERT_TRUE(shelf.open(QFileInfo(catalogPath()).absolutePath()).fromIndex);
        EXPECT_EQ(shelf.observationCount(), sessions.size());
    }

    auto store = open();
    QStringList known = store->observationIDs();
    known.sort();
    ids.sort();
    EXPECT_EQ(known, ids);
    for (const QString& id : ids) {
        const QList<SoftwareCapabilityObservation> found = store->observations({id});
        ASSERT_EQ(found.size(), 1) << id.toStdString();
        EXPECT_EQ(found.first().id, id);
    }
    // The same frames again are known; another one is not.
    for (qsizetype i = 0; i < sessions.size(); ++i)
        store->record(frame(i, "Feishu", t0.addSecs(i)), sessions.at(i), false);
    EXPECT_EQ(store->observationCount(), sessions.size());
    store->record(frame(99, "Feishu"), sessions.at(1), false);
    EXPECT_EQ(store->observationCount(), sessions.size() + 1);
}

// An index whose places or ids do not read is not used: the catalog is read instead and nothing is
// lost.
TEST_F(SoftwareKnowledgeStoreTest, AnIndexWithUnreadablePlacesIsNotUsed)
{
    QList<SoftwareCapabilityProfile> written;
    QByteArray good;
    ASSERT_NO_FATAL_FAILURE(writeThreeObservations(written, good));
    QFile index(home.filePath("software-knowledge/catalog-index.json"));
    const auto noBase64 = [](QByteArray text) {
        const qsizetype places = text.indexOf("\"places\":\"");
        return places < 0 ? QByteArray() : text.replace(places + 10, 1, "*");
    };
    // The ids' text a byte short of what the places' lengths add up to.
    const auto idsCut = [](QByteArray text) {
        const qsizetype ids = text.indexOf("\"idText\":\"");
        return ids < 0 ? QByteArray() : text.remove(ids + 10, 1);
    };
    for (const auto& damage : {std::function<QByteArray(QByteArray)>(noBase64), std::function<QByteArray(QByteArray)>(idsCut)}) {
        const QByteArray damaged = damage(good);
        ASSERT_FALSE(damaged.isEmpty());
        ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        index.write(damaged);
        index.close();

        auto store = open();
        EXPECT_EQ(store->profiles(), written);
        EXPECT_EQ(store->observationIDs().size(), 3);
    }
}

// An index damaged in any part the launch reads (or with anything after it) is not used: the
// catalog is read instead, nothing is lost, and the index written after that launch is read again.
TEST_F(SoftwareKnowledgeStoreTest, ADamagedIndexIsRebuiltFromTheCatalog)
{
    QList<SoftwareCapabilityProfile> written;
    QByteArray good;
    ASSERT_NO_FATAL_FAILURE(writeThreeObservations(written, good));
    QFile index(home.filePath("software-knowledge/catalog-index.json"));
    // The first `from` after the first `after` (from the start when empty) replaced with `to`.
    const auto replaced = [](QByteArray text, const QByteArray& after, const QByteArray& from, const QByteArray& to) {
        const qsizetype start = after.isEmpty() ? 0 : text.indexOf(after);
        const qsizetype at = start < 0 ? -1 : text.indexOf(from, start + after.size());
        return at < 0 ? QByteArray() : text.replace(at, from.size(), to);
    };
    const std::pair<const char*, QByteArray> damages[] = {
        {"cut short", good.left(good.indexOf("\"places\":\"") + 14)},
        {"content after the document", good + " {}"},
        {"a list, not an object", "[" + good + "]"},
        {"the catalog's inode no number", replaced(good, "\"inode\":\"", "", "x")},
        {"the catalog's inode a number", replaced(good, "", "\"inode\":", "\"inode\":0,\"x\":")},
        {"no catalog", replaced(good, "", "\"catalog\"", "\"catalogue\"")},
        {"no profiles", replaced(good, "", "\"profiles\"", "\"profile_list\"")},
        {"a profile that is no object", replaced(good, "\"profiles\":", "[", "[1,")},
        {"no ordered", replaced(good, "", "\"ordered\"", "\"order\"")},
        {"ordered no boolean", replaced(good, "\"ordered\":", "true", "1")},
        {"the profile without its id", replaced(good, "\"profile\":", "\"id\"", "\"ident\"")},
        {"the profile no object", replaced(good, "", "\"profile\":{", "\"profile\":7,\"x\":{")},
        {"no idText", replaced(good, "", "\"idText\"", "\"ids\"")},
        {"an id one escaped byte longer", replaced(good, "\"idText\":\"", "l", "\\u006cl")},
        {"a raw control character in an id", replaced(good, "\"idText\":\"", "l", "\t")},
        {"the places escaped one byte longer", replaced(good, "\"places\":\"", "A", "\\u0041A")},
    };
    for (const auto& [name, damaged] : damages) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(damaged.isEmpty());
        ASSERT_NE(damaged, good);
        ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        index.write(damaged);
        index.close();
        {
            SoftwareKnowledgeShelf shelf;
            EXPECT_FALSE(shelf.open(QFileInfo(catalogPath()).absolutePath()).fromIndex);
        }
        {
            auto store = open();
            EXPECT_EQ(store->profiles(), written);
            QStringList ids = store->observationIDs();
            ids.sort();
            EXPECT_EQ(ids, (QStringList{"live:0", "live:1", "live:2"}));
            waitForWrite();
        }
        SoftwareKnowledgeShelf shelf;
        const SoftwareKnowledgeShelf::Opened rebuilt = shelf.open(QFileInfo(catalogPath()).absolutePath());
        EXPECT_TRUE(rebuilt.fromIndex);
        EXPECT_EQ(shelf.observationCount(), 3);
        EXPECT_GE(shelf.position(QStringLiteral("live:1")), 0);
        // The same index again, so that each damage is made to the index of this catalog.
        ASSERT_TRUE(index.open(QIODevice::ReadOnly));
        EXPECT_EQ(index.readAll(), good);
        index.close();
    }
}

// An index of the earlier form, each id a string of its own and places without the ids' lengths,
// is not read as this one: the catalog is read instead, nothing is lost, and the index written after
// that launch is of the present form.
TEST_F(SoftwareKnowledgeStoreTest, AnIndexOfTheEarlierFormIsRebuiltFromTheCatalog)
{
    // The catalog keeps its profiles latest first, the index in the order the store has them.
    const auto byID = [](QList<SoftwareCapabilityProfile> profiles) {
        std::sort(profiles.begin(), profiles.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return profiles;
    };
    QList<SoftwareCapabilityProfile> written;
    {
        auto store = open();
        for (int i = 0; i < 4; ++i)
            store->record(frame(i, i % 2 ? "Feishu" : "Mail", t0.addSecs(i)), u("周会 \"%1\"").arg(i), i == 3);
        waitForWrite();
    }
    {
        // As a launch reads them back from the present index.
        auto store = open();
        written = byID(store->profiles());
        ASSERT_EQ(store->observationCount(), 4);
    }
    const QString indexPath = home.filePath("software-knowledge/catalog-index.json");
    QFile index(indexPath);
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(index.readAll()).object();
    index.close();
    // The same index in the earlier form: 20 bytes a place and an array of ids.
    QJsonArray earlier;
    for (const QJsonValue& value : root["profiles"].toArray()) {
        QJsonObject entry = value.toObject();
        const QByteArray places = QByteArray::fromBase64(entry["places"].toString().toLatin1());
        const QByteArray idText = entry["idText"].toString().toUtf8();
        ASSERT_EQ(places.size() % 24, 0);
        QByteArray shortPlaces;
        QJsonArray ids;
        qsizetype from = 0;
        for (qsizetype at = 0; at < places.size(); at += 24) {
            shortPlaces.append(places.mid(at, 20));
            const quint32 length = qFromLittleEndian<quint32>(places.constData() + at + 20);
            ids.append(QString::fromUtf8(idText.mid(from, length)));
            from += length;
        }
        entry.remove("idText");
        entry["ids"] = ids;
        entry["places"] = QString::fromLatin1(shortPlaces.toBase64());
        earlier.append(entry);
    }
    root["profiles"] = earlier;
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    index.close();

    {
        auto store = open();
        EXPECT_EQ(byID(store->profiles()), written);
        QStringList ids = store->observationIDs();
        ids.sort();
        EXPECT_EQ(ids, (QStringList{u("周会 \"0\":0"), u("周会 \"1\":1"), u("周会 \"2\":2"), u("周会 \"3\":3")}));
        waitForWrite();
    }
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QJsonObject rebuilt = QJsonDocument::fromJson(index.readAll()).object();
    index.close();
    ASSERT_EQ(rebuilt["profiles"].toArray().size(), 2);
    for (const QJsonValue& value : rebuilt["profiles"].toArray()) {
        EXPECT_TRUE(value.toObject().contains("idText"));
        EXPECT_FALSE(value.toObject().contains("ids"));
    }
    auto store = open();
    EXPECT_EQ(byID(store->profiles()), written);
}

// A profile the catalog holds out of order with a repeated id, and an id two profiles share, read
// back from the index as the catalog gives them: each repeated id has one position, and frames
// recorded after it change the profiles as they change the catalog read directly.
TEST_F(SoftwareKnowledgeStoreTest, RepeatedIdsReadBackFromTheIndexAsFromTheCatalog)
{
    const auto byID = [](QList<SoftwareCapabilityProfile> profiles) {
        std::sort(profiles.begin(), profiles.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return profiles;
    };
    const QList<SoftwareCapabilityProfile> stored{
        profile("feishu", t0, {observation("x:1", t0.addSecs(-60)), observation("x:2", t0), observation("x:1", t0.addSecs(-120))}),
        profile("mail", t0, {observation("m:1", t0), observation("x:2", t0.addSecs(-5))}),
    };
    QDir().mkpath(QFileInfo(catalogPath()).absolutePath());
    QFile file(catalogPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(CatalogFile::encode(stored));
    file.close();
    {
        // Read from the catalog, which gets its index.
        auto store = open();
        waitForWrite();
    }
    {
        SoftwareKnowledgeShelf shelf;
        ASSERT_TRUE(shelf.open(QFileInfo(catalogPath()).absolutePath()).fromIndex);
        EXPECT_EQ(shelf.observationCount(), 5);
        // Each id at one position, whichever profile's place names it.
        QHash<QString, QSet<qint32>> positions;
        for (const SoftwareKnowledgeShelf::Profile& p : shelf.profiles())
            for (const SoftwareKnowledgeShelf::Place& place : p.places)
                positions[shelf.idTexts().text(place.id)].insert(place.id);
        EXPECT_EQ(positions.size(), 3);
        for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
            EXPECT_EQ(it->size(), 1) << it.key().toStdString();
            EXPECT_EQ(shelf.position(it.key()), *it->cbegin());
        }
        EXPECT_EQ(shelf.position(QStringLiteral("x:3")), -1);
    }
    SoftwareKnowledgeCatalog expected;
    expected.reset(stored);
    auto store = open();
    EXPECT_EQ(byID(store->profiles()), byID(expected.profiles()));
    EXPECT_EQ(store->observationCount(), 5);
    for (const FrameAnalysis& f : {frame(5, QStringLiteral("Feishu"), t0.addSecs(-90)), frame(2, QStringLiteral("Feishu"))}) {
        store->record(f, "x", false);
        expected.record(f, "x");
    }
    EXPECT_EQ(byID(store->profiles()), byID(expected.profiles()));
}

// --- A full disk ---

// Fills the disk that holds `path` with that file, to its last byte.
bool fillDisk(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::vector<char> block(1 << 16, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
    return true;
}

// In the child, on the small disk (see the test below). The disk fills while frames come in: the
// store says which it could not log, keeps them, and a quit right after room came back loses none
// of them; the first frame logged once there is room reads back whole, not swallowed by a line the
// full disk cut short.
TEST(SoftwareKnowledgeFullDiskChild, AQuitRightAfterTheDiskHadRoomAgainLosesNothing)
{
    const std::optional<QString> disk = test::smallTmpfsOfThisRun();
    if (!disk)
        GTEST_SKIP() << "runs in the child of SoftwareKnowledgeFullDiskTest, on a small disk of its own";
    const QString data = *disk + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(data));
    const QString filler = *disk + QStringLiteral("/filler");
    ManualClock clock;
    constexpr int frames = 120; // recorded while the disk is full
    {
        SoftwareKnowledgeStore store(data, clock);
        QSignalSpy loaded(&store, &SoftwareKnowledgeStore::loaded);
        QSignalSpy written(&store, &SoftwareKnowledgeStore::written);
        ASSERT_TRUE(loaded.wait(int(test::waitGuard.count())));
        EXPECT_EQ(store.record(frame(0, "Feishu"), "live", true), SoftwareKnowledgeStore::Recorded::logged);
        ASSERT_TRUE(written.wait(int(test::waitGuard.count()))) << "the first write, before the disk fills";
        // Logged with room to spare in the log's last page, which the full disk then cuts short.
        EXPECT_EQ(store.record(frame(1, "Mail"), "live", false), SoftwareKnowledgeStore::Recorded::logged);

        // The log's last page takes a few more lines; then a line is cut short, and none goes in.
        ASSERT_TRUE(fillDisk(filler));
        QList<SoftwareKnowledgeStore::Recorded> outcomes;
        for (int i = 2; i < 2 + frames; ++i)
            outcomes.append(store.record(frame(i, i % 2 ? "Xcode" : "Mail", t0.addSecs(i)), "live", true));
        const qsizetype firstUnlogged = outcomes.indexOf(SoftwareKnowledgeStore::Recorded::unlogged);
        ASSERT_GE(firstUnlogged, 0);
        EXPECT_EQ(outcomes.count(SoftwareKnowledgeStore::Recorded::unlogged), frames - firstUnlogged);
        EXPECT_EQ(store.record(frame(1, "Mail"), "live", true), SoftwareKnowledgeStore::Recorded::ignored) << "known";

        ASSERT_TRUE(QFile::remove(filler));
        EXPECT_EQ(store.record(frame(500, "Numbers", t0.addSecs(500)), "live", false), SoftwareKnowledgeStore::Recorded::logged);
    } // the quit: no write spacing has passed on this clock since the disk filled

    SoftwareKnowledgeStore reopened(data, clock);
    QSignalSpy loaded(&reopened, &SoftwareKnowledgeStore::loaded);
    ASSERT_TRUE(loaded.wait(int(test::waitGuard.count())));
    EXPECT_EQ(reopened.observationCount(), 2 + frames + 1);
    const QStringList ids = reopened.observationIDs();
    for (const int i : {0, 1, 2, 1 + frames, 500})
        EXPECT_TRUE(ids.contains(QStringLiteral("live:%1").arg(i))) << i;
}

// The parent: the child above on a 4 MB disk.
TEST(SoftwareKnowledgeFullDiskTest, ObservationsTheLogCouldNotTakeAreKeptAtQuit)
{
    test::TempDir tmp;
    ASSERT_TRUE(tmp.dir().mkdir(QStringLiteral("disk")));
    const std::optional<test::ChildRun> child =
        test::runTestOnSmallTmpfs(tmp.filePath("disk"), 4 << 20, QStringLiteral("SoftwareKnowledgeFullDiskChild.*"));
    if (!child)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(child->exitCode, 0) << child->output.toStdString();
    EXPECT_TRUE(child->output.contains("[  PASSED  ] 1 test")) << child->output.toStdString();
}

} // namespace software_knowledge_store_test
} // namespace vesk
