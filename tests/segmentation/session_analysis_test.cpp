#include "core/base/json.h"
#include "core/base/json_tree.h"
#include "core/base/log.h"
#include "core/segmentation/app_colors.h"
#include "core/segmentation/session_analysis.h"
#include "segmentation/fake_text_rules.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <thread>

namespace vesk {
namespace {

const QDateTime kNine(QDate(2024, 3, 5), QTime(9, 0), QTimeZone::utc());

QJsonObject parseObject(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

QJsonObject fixture(const char* name)
{
    QFile file(QStringLiteral(VESK_TEST_DATA "/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QJsonDocument::fromJson(file.readAll()).object();
}

const QByteArray kRequired = R"("sessionId":"s1","tasks":[],"frameAnalyses":[],"appUsage":{},
    "analyzedAt":"2024-03-05T09:00:00Z","totalFrames":0)";

SessionAnalysis withRequired(const QByteArray& more = {})
{
    return SessionAnalysis::fromJson(parseObject("{" + kRequired + (more.isEmpty() ? QByteArray() : "," + more) + "}"));
}

TEST(SessionAnalysisTest, SixRequiredKeysReadAndWriteBackAlone)
{
    const SessionAnalysis a = withRequired();
    EXPECT_EQ(a.analyzedAt, kNine);
    EXPECT_FALSE(a.idleFrameCount || a.segmentationDiagnostics || a.pendingActions || a.decisions
                 || a.sessionNarrative || a.sessionCoreGoal || a.storylines || a.projectID || a.aiCompleted
                 || a.aiFailureMessage);
    EXPECT_EQ(a.toJson().keys(),
              (QStringList{"analyzedAt", "appUsage", "frameAnalyses", "sessionId", "tasks", "totalFrames"}));

    EXPECT_FALSE(withRequired(R"("aiCompleted":null)").aiCompleted);
    EXPECT_EQ(withRequired(R"("aiCompleted":false)").aiCompleted, false);
    EXPECT_EQ(withRequired(R"("pendingActions":[])").pendingActions, QList<PendingAction>{}); // empty, not absent

    for (const char* missing : {"sessionId", "tasks", "frameAnalyses", "appUsage", "analyzedAt", "totalFrames"}) {
        QJsonObject object = parseObject("{" + kRequired + "}");
        object.remove(QString::fromUtf8(missing));
        EXPECT_THROW(SessionAnalysis::fromJson(object), DecodeError) << missing;
    }
}

TEST(SessionAnalysisTest, OneUnreadableCardCostsNothingElse)
{
    LogCapture log;
    const SessionAnalysis a = SessionAnalysis::fromJson(fixture("session_with_bad_card.json"));
    ASSERT_EQ(a.tasks.size(), 1);
    EXPECT_EQ(a.tasks[0].taskName, QStringLiteral("准备季度汇报 📊"));
    ASSERT_EQ(a.frameAnalyses.size(), 2);
    EXPECT_EQ(a.frameAnalyses[1].analysis.confidence, 80);
    EXPECT_EQ(a.frameAnalyses[1].frameState, FrameState::activeWork);
    EXPECT_FALSE(a.frameAnalyses[0].frameState);
    EXPECT_EQ(a.appUsage, (QMap<QString, qint64>{{QString(), 1}, {QStringLiteral("Keynote"), 2}}));

    ASSERT_TRUE(a.pendingActions);
    ASSERT_EQ(a.pendingActions->size(), 2);
    EXPECT_EQ(a.pendingActions->at(0).id, QStringLiteral("C1"));
    EXPECT_EQ(a.pendingActions->at(0).status, ActionStatus::pending); // "archived" reads as pending
    EXPECT_EQ(a.pendingActions->at(0).actionType, ActionType::communication);
    EXPECT_EQ(a.pendingActions->at(0).priority, 2);
    EXPECT_EQ(a.pendingActions->at(1).id, QStringLiteral("C3"));
    EXPECT_EQ(a.pendingActions->at(1).status, ActionStatus::done);
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("(C2)")));

    ASSERT_TRUE(a.decisions);
    EXPECT_EQ(a.decisions->at(0).source, QStringLiteral("inbox"));
    ASSERT_TRUE(a.storylines);
    EXPECT_EQ(a.storylines->at(0).totalSeconds, 720.0);
    EXPECT_EQ(a.sessionNarrative, QStringLiteral("你上午主要在准备季度汇报。"));
    EXPECT_FALSE(a.aiCompleted);

    // What is written reads back the same, the empty application name included.
    EXPECT_EQ(SessionAnalysis::fromJson(a.toJson()), a);
    EXPECT_EQ(a.toJson().value(QStringLiteral("appUsage")).toObject().value(QString()).toInt(), 1);
}

TEST(SessionAnalysisTest, OtherListsStayStrict)
{
    const QJsonObject good = fixture("session_with_bad_card.json");
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
    };
    const auto editArray = [](QJsonObject& o, const char* key, int index, auto edit) {
        QJsonArray array = o.value(QString::fromUtf8(key)).toArray();
        QJsonObject element = array.at(index).toObject();
        edit(element);
        array.replace(index, element);
        o.insert(QString::fromUtf8(key), array);
    };
    const Case cases[] = {
        {"frame without inputEventCount",
         [&](QJsonObject& o) { editArray(o, "frameAnalyses", 0, [](QJsonObject& f) { f.remove(QStringLiteral("inputEventCount")); }); }},
        {"task without steps",
         [&](QJsonObject& o) { editArray(o, "tasks", 0, [](QJsonObject& t) { t.remove(QStringLiteral("steps")); }); }},
        {"decision rejected",
         [&](QJsonObject& o) { editArray(o, "decisions", 0, [](QJsonObject& d) { d.insert(QStringLiteral("decision"), QStringLiteral("rejected")); }); }},
        {"storyline without taskIds",
         [&](QJsonObject& o) { editArray(o, "storylines", 0, [](QJsonObject& s) { s.remove(QStringLiteral("taskIds")); }); }},
        {"app usage as text", [](QJsonObject& o) { o.insert(QStringLiteral("appUsage"), QJsonObject{{QStringLiteral("微信"), QStringLiteral("3")}}); }},
        {"narrative as number", [](QJsonObject& o) { o.insert(QStringLiteral("sessionNarrative"), 3); }},
        {"cards not a list", [](QJsonObject& o) { o.insert(QStringLiteral("pendingActions"), QStringLiteral("[]")); }},
    };
    for (const auto& c : cases) {
        QJsonObject object = good;
        c.change(object);
        EXPECT_THROW(SessionAnalysis::fromJson(object), DecodeError) << c.name;
    }

    QJsonObject emptyIds = good;
    editArray(emptyIds, "storylines", 0, [](QJsonObject& s) { s.insert(QStringLiteral("taskIds"), QJsonArray{}); });
    EXPECT_TRUE(SessionAnalysis::fromJson(emptyIds).storylines->at(0).taskIds.isEmpty());
}

// Opening an analysis for its tasks and cards leaves its frames as text: read later they are the
// frames a whole read gives, decoded once for every copy; a damaged frame costs the frames alone.
TEST(DeferredFrameAnalysesTest, FramesReadLaterAreTheWholeReadsAndADamagedOneCostsOnlyTheFrames)
{
    const auto readDeferring = [](const QJsonObject& object, DeferredFrameAnalyses* frames) {
        const QByteArray bytes = QJsonDocument(object).toJson();
        const jsontree::Tree tree(bytes);
        return SessionAnalysis::fromJsonDeferringFrames(tree.root(), DateEncoding::iso8601, frames);
    }; // the file's bytes are gone before the frames are read

    const QJsonObject good = fixture("session_with_bad_card.json");
    const SessionAnalysis whole = SessionAnalysis::fromJson(good);
    ASSERT_EQ(whole.frameAnalyses.size(), 2);
    DeferredFrameAnalyses frames;
    SessionAnalysis opened = readDeferring(good, &frames);
    EXPECT_TRUE(opened.frameAnalyses.isEmpty());
    opened.frameAnalyses = whole.frameAnalyses;
    EXPECT_EQ(opened, whole) << "everything else reads as a whole read does";
    EXPECT_EQ(frames.size(), 2);
    const DeferredFrameAnalyses copy = frames;
    EXPECT_EQ(copy.list(), whole.frameAnalyses);
    EXPECT_EQ(&frames.list(), &copy.list()) << "decoded once for both";
    EXPECT_FALSE(frames.decodeError());
    EXPECT_EQ(DeferredFrameAnalyses(whole.frameAnalyses), frames);

    QJsonObject damaged = good;
    QJsonArray list = damaged.value(QStringLiteral("frameAnalyses")).toArray();
    QJsonObject first = list.at(0).toObject();
    first.remove(QStringLiteral("inputEventCount"));
    list.replace(0, first);
    damaged.insert(QStringLiteral("frameAnalyses"), list);
    DeferredFrameAnalyses bad;
    opened = readDeferring(damaged, &bad);
    EXPECT_EQ(opened.tasks, whole.tasks);
    EXPECT_EQ(bad.size(), 2) << "what the file stores";
    LogCapture log;
    EXPECT_TRUE(bad.list().isEmpty());
    ASSERT_TRUE(bad.decodeError());
    EXPECT_TRUE(bad.decodeError()->contains(QStringLiteral("inputEventCount")));
    EXPECT_EQ(log.lines().filter(QStringLiteral("[WARN]")).size(), 1);

    QJsonObject noList = good;
    noList.insert(QStringLiteral("frameAnalyses"), QStringLiteral("[]"));
    EXPECT_THROW(readDeferring(noList, &frames), DecodeError) << "the list itself is still required";
}

// The timeline and the work metrics read the outline; anything else in it would be a frame's field
// shown empty.
TEST(DeferredFrameAnalysesTest, TheOutlineHoldsIndexTimeApplicationAndStatesOnly)
{
    QJsonObject object = fixture("session_with_bad_card.json");
    QJsonArray list = object.value(QStringLiteral("frameAnalyses")).toArray();
    QJsonObject first = list.at(0).toObject();
    first.insert(QStringLiteral("frameState"), QStringLiteral("system_idle"));
    QJsonObject answer = first.value(QStringLiteral("analysis")).toObject();
    answer.insert(QStringLiteral("stateType"), QStringLiteral("active_work"));
    first.insert(QStringLiteral("analysis"), answer);
    list.replace(0, first);
    object.insert(QStringLiteral("frameAnalyses"), list);
    const SessionAnalysis whole = SessionAnalysis::fromJson(object);
    const QByteArray bytes = QJsonDocument(object).toJson();
    DeferredFrameAnalyses frames;
    {
        const jsontree::Tree tree(bytes);
        SessionAnalysis::fromJsonDeferringFrames(tree.root(), DateEncoding::iso8601, &frames);
    }
    ASSERT_EQ(frames.outline().size(), whole.frameAnalyses.size());
    for (qsizetype i = 0; i < whole.frameAnalyses.size(); ++i) {
        FrameAnalysis expected;
        expected.frameIndex = whole.frameAnalyses.at(i).frameIndex;
        expected.appName = whole.frameAnalyses.at(i).appName;
        expected.timestamp = whole.frameAnalyses.at(i).timestamp;
        expected.frameState = whole.frameAnalyses.at(i).frameState;
        expected.analysis.stateType = whole.frameAnalyses.at(i).analysis.stateType;
        EXPECT_EQ(frames.outline().at(i), expected) << i;
    }
    ASSERT_TRUE(frames.outline().first().frameState);
    EXPECT_FALSE(frames.outline().first().isActive()) << "the frame's own state, as in the whole frame";
    EXPECT_EQ(frames.list(), whole.frameAnalyses);
    const DeferredFrameAnalyses built(whole.frameAnalyses);
    EXPECT_EQ(built.outline(), whole.frameAnalyses) << "a built list is its own outline";

    answer.insert(QStringLiteral("stateType"), QStringLiteral("napping"));
    first.insert(QStringLiteral("analysis"), answer);
    list.replace(0, first);
    object.insert(QStringLiteral("frameAnalyses"), list);
    const QByteArray badBytes = QJsonDocument(object).toJson();
    const jsontree::Tree bad(badBytes);
    DeferredFrameAnalyses damaged;
    const SessionAnalysis opened = SessionAnalysis::fromJsonDeferringFrames(bad.root(), DateEncoding::iso8601, &damaged);
    EXPECT_EQ(opened.tasks, whole.tasks);
    EXPECT_TRUE(damaged.outline().isEmpty()) << "a state the outline reads is read strictly, costing the frames alone";
    LogCapture log;
    EXPECT_TRUE(damaged.list().isEmpty());
    EXPECT_TRUE(damaged.decodeError());
}

// A reader that needs no outline leaves it to be read when first asked: the same outline whether it
// is asked before the frames, after them (once their text is let go) or beside their decode on
// another thread, and a damage outside its fields leaves it readable after the frames failed.
TEST(DeferredFrameAnalysesTest, AnOutlineReadWhenAskedIsTheSameInEveryOrder)
{
    QJsonObject good = fixture("session_with_bad_card.json");
    QJsonObject damaged = good;
    QJsonArray list = damaged.value(QStringLiteral("frameAnalyses")).toArray();
    QJsonObject first = list.at(0).toObject();
    first.remove(QStringLiteral("inputEventCount"));
    list.replace(0, first);
    damaged.insert(QStringLiteral("frameAnalyses"), list);
    const auto open = [](const QJsonObject& object, bool outlineNow) {
        const QByteArray bytes = QJsonDocument(object).toJson();
        const jsontree::Tree tree(bytes);
        DeferredFrameAnalyses frames;
        SessionAnalysis::fromJsonDeferringFrames(tree.root(), DateEncoding::iso8601, &frames, outlineNow);
        return frames;
    };
    enum class Order { outlineFirst, framesFirst, together };
    for (const QJsonObject& object : {good, damaged}) {
        const DeferredFrameAnalyses eager = open(object, true);
        const QList<FrameAnalysis> outline = eager.outline();
        ASSERT_EQ(outline.size(), 2);
        const QList<FrameAnalysis> whole = eager.list();
        for (const Order order : {Order::outlineFirst, Order::framesFirst, Order::together}) {
            const DeferredFrameAnalyses frames = open(object, false);
            LogCapture log;
            switch (order) {
            case Order::outlineFirst:
                EXPECT_EQ(frames.outline(), outline);
                EXPECT_EQ(frames.list(), whole);
                break;
            case Order::framesFirst:
                EXPECT_EQ(frames.list(), whole);
                EXPECT_EQ(frames.outline(), outline);
                break;
            case Order::together: {
                QList<FrameAnalysis> decoded;
                std::thread other([&] { decoded = frames.list(); });
                const QList<FrameAnalysis> outlined = frames.outline();
                other.join();
                EXPECT_EQ(outlined, outline);
                EXPECT_EQ(decoded, whole);
                break;
            }
            }
            EXPECT_EQ(frames.outline(), outline) << "read once";
        }
    }
}

TEST(SessionAnalysisSnapshotTest, DefaultsEmptyListsAndFiltersCardsUnderLoad)
{
    const test::FakeTextRules rules;
    SessionAnalysis a = withRequired(R"("sessionNarrative":"上午在写周报 ✍️","aiCompleted":true)");
    SessionAnalysisSnapshot snapshot = SessionAnalysisSnapshot::from(a, rules);
    EXPECT_TRUE(snapshot.pendingActions.isEmpty());
    EXPECT_TRUE(snapshot.storylines.isEmpty());
    EXPECT_EQ(snapshot.narrative, a.sessionNarrative);
    EXPECT_EQ(snapshot.aiCompleted, true);

    a = SessionAnalysis::fromJson(fixture("session_with_bad_card.json"));
    LogCapture log;
    snapshot = SessionAnalysisSnapshot::from(a, rules);
    ASSERT_EQ(snapshot.pendingActions.size(), 1); // C3 has no deliverable
    EXPECT_EQ(snapshot.pendingActions[0].id, QStringLiteral("C1"));
    EXPECT_EQ(a.pendingActions->size(), 2);
    EXPECT_EQ(snapshot.storylines, *a.storylines);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[Vesk][ACTION][load] 输入 2 → 保留 1（自指 0 / 无效标题 0 / 重复 0 / "
                                                      "低可信度 0 / 上下文不足 1 / detail 模板串清洗 0）")});
}

TEST(AppColorsTest, ColoursFollowTheOrderOfFirstRequest)
{
    AppColors colors;
    const auto& palette = AppColors::palette();
    ASSERT_EQ(palette.size(), 12);
    EXPECT_EQ(QSet<QRgb>({palette[0].rgb(), palette[1].rgb(), palette[2].rgb(), palette[3].rgb(), palette[4].rgb(),
                          palette[5].rgb(), palette[6].rgb(), palette[7].rgb(), palette[8].rgb(), palette[9].rgb(),
                          palette[10].rgb(), palette[11].rgb()})
                  .size(),
              12);
    EXPECT_EQ(colors.color(QStringLiteral("Mail")), palette[0]);
    EXPECT_EQ(colors.color(QStringLiteral("Notes")), palette[1]);
    EXPECT_EQ(colors.color(QStringLiteral("Mail")), palette[0]);
    EXPECT_EQ(colors.color(QStringLiteral("mail")), palette[2]);
    EXPECT_EQ(colors.color(QStringLiteral("微信")), palette[3]);
    EXPECT_EQ(colors.color(QStringLiteral("📝 备忘录")), palette[4]);
    EXPECT_EQ(colors.color(QStringLiteral("caf\u00e9")), palette[5]);
    EXPECT_EQ(colors.color(QStringLiteral("cafe\u0301")), palette[6]); // compared exactly
    for (int i = 7; i < 12; ++i)
        colors.color(QStringLiteral("app %1").arg(i));
    EXPECT_EQ(colors.color(QStringLiteral("13th")), palette[0]);
    EXPECT_EQ(colors.color(QStringLiteral("14th")), palette[1]);
    EXPECT_EQ(colors.color(QStringLiteral("微信")), palette[3]);
}

} // namespace
} // namespace vesk
