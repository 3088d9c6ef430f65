#include "sessions/session_store_fixture.h"

#include "core/base/log.h"
#include "core/sessions/observation_scope.h"

namespace vesk {
namespace {

using namespace test;

// A relationship memory of one person, one private project and one shared project.
class FakeBoundary final : public RelationshipBoundary {
public:
    std::optional<QString> projectID(const QString& matching) const override
    {
        if (matching.contains(u("机密")))
            return u("secret");
        if (matching.contains(u("公开")))
            return u("public");
        return std::nullopt;
    }
    std::optional<QString> personName(const QString& mentionedIn) const override
    {
        return mentionedIn.contains(u("张三")) ? std::optional<QString>(u("张三")) : std::nullopt;
    }
    RecipientPolicyDecision evaluateRecipient(const QString& person, const std::optional<QString>& project,
                                              RelationshipAction action) const override
    {
        asked.append({person, project.value_or(QString()), action});
        return project == u("secret") ? RecipientPolicyDecision{RecipientPolicyDecision::Kind::reject, u("私有")}
                                      : RecipientPolicyDecision{RecipientPolicyDecision::Kind::allowed, u("ok")};
    }
    std::optional<QString> personNamed(const QString& name) const override
    {
        return name == u("zhangsan") ? std::optional<QString>(u("张三")) : std::nullopt;
    }
    std::optional<QString> projectWithID(const QString& id) const override
    {
        return id == u("secret") || id == u("public") ? std::optional<QString>(id) : std::nullopt;
    }
    void add(const RelationshipInvalidation& invalidation) override { invalidations.append(invalidation); }
    QList<std::optional<QString>> peopleMentionedIn(const QStringList& texts) const override
    {
        peopleAsked.append(texts);
        return RelationshipBoundary::peopleMentionedIn(texts);
    }
    QList<std::optional<QString>> projectsMatching(const QStringList& texts) const override
    {
        projectsAsked.append(texts);
        return RelationshipBoundary::projectsMatching(texts);
    }

    struct Ask {
        QString person;
        QString project;
        RelationshipAction action;
    };
    mutable QList<Ask> asked;
    // The texts of each batched lookup, one entry a call.
    mutable QList<QStringList> peopleAsked;
    mutable QList<QStringList> projectsAsked;
    QList<RelationshipInvalidation> invalidations;
};

class BoundarySearchTest : public SessionStoreFixture {};

TEST_F(BoundarySearchTest, PendingSuggestionsThatTheMemoryForbidsAreWithdrawnOnce)
{
    SessionStore& s = makeStore();
    PendingAction byRecipient = card("r", "同步进度");
    byRecipient.recipientName = u("zhangsan");
    byRecipient.projectID = u("secret");
    PendingAction byText = card("t", "把机密项目的方案发给张三");
    PendingAction unknownProject = card("u", "告诉张三一个未知的事");
    unknownProject.projectID = u("nowhere");
    PendingAction allowed = card("a", "把公开项目的进展告诉张三");
    PendingAction decided = card("d", "把机密项目的方案发给张三", ActionStatus::done);
    s.setCurrentPendingActions({byRecipient, byText, unknownProject, allowed, decided});
    FakeBoundary memory;
    EXPECT_EQ(s.invalidateUnsafeSuggestions(memory), 2);
    QStringList statuses;
    for (const auto& a : s.currentPendingActions())
        statuses.append(toRaw(a.status));
    EXPECT_EQ(statuses, (QStringList{"skipped", "skipped", "pending", "pending", "done"}));
    ASSERT_EQ(memory.invalidations.size(), 2);
    EXPECT_EQ(memory.invalidations.first().recordKind, u("pendingAction"));
    EXPECT_EQ(memory.invalidations.first().reason, u("人物与项目边界冲突"));
    EXPECT_EQ(memory.asked.first().person, u("张三")) << "the stored name, not the card's recipient text";
    EXPECT_EQ(memory.asked.first().action, RelationshipAction::report);
    EXPECT_EQ(storedInbox().first().status, u("skipped"));
    // One reading of the memory for the whole inbox: the texts of the cards whose recipient is not
    // known by name, then the texts of those mentioning someone without a known project id.
    const auto text = [](const PendingAction& a) { return a.title + QLatin1Char(' ') + a.detail.value_or(QString()); };
    EXPECT_EQ(memory.peopleAsked, (QList<QStringList>{{text(byText), text(unknownProject), text(allowed)}}));
    EXPECT_EQ(memory.projectsAsked, (QList<QStringList>{{text(byText), text(unknownProject), text(allowed)}}));
    EXPECT_EQ(s.invalidateUnsafeSuggestions(memory), 0);
}

TEST_F(BoundarySearchTest, HistorySearchMatchesTaskNamesByKeywordAndPrefersMoreSteps)
{
    const QDateTime older = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    const QDateTime newer = QDateTime(QDate(2025, 3, 3), QTime(9, 0), Qt::UTC);
    SessionAnalysis first = analysis(sessionName(older));
    const TaskStep step{0, u("步骤"), 0, u("App"), u("type")};
    first.tasks = {TaskSegment{u("o1"), u("编写周报草稿"), {}, 0, 0, QList<TaskStep>(5, step), 0.5},
                   TaskSegment{u("o2"), u("Deploy API"), {}, 0, 0, {}, 0.5}};
    SessionAnalysis second = analysis(sessionName(newer));
    second.tasks = {TaskSegment{u("n1"), u("周报整理"), {}, 0, 0, QList<TaskStep>(2, step), 0.5},
                    TaskSegment{u("n2"), u("报草"), {}, 0, 0, {}, 0.5}};
    writeAnalysis(first);
    writeAnalysis(second);
    SessionStore& s = makeStore();
    s.setSessions({session(newer), session(older), session(older.addSecs(60), false)});
    LogCapture log;
    const auto ids = [](const QList<TaskSegment>& tasks) {
        QStringList out;
        for (const auto& t : tasks)
            out.append(t.taskId);
        return out;
    };
    EXPECT_EQ(ids(s.searchRelevantHistory(u("周报"), 5)), (QStringList{"o1", "n1"}));
    EXPECT_EQ(ids(s.searchRelevantHistory(u("写周报"), 5)), QStringList{"o1"}) << "one keyword, matched in a row";
    EXPECT_EQ(ids(s.searchRelevantHistory(u("deploy, API"), 5)), QStringList{"o2"});
    EXPECT_TRUE(s.searchRelevantHistory(u("a, b"), 5).isEmpty()) << "the whole query is the keyword";
    EXPECT_TRUE(s.searchRelevantHistory(u("  "), 5).isEmpty());
    EXPECT_EQ(ids(s.searchRelevantHistory(u("周报"), 1)), QStringList{"o1"});
    EXPECT_TRUE(log.contains(u("[SessionStore] searchRelevantHistory: found 0 segments for '  '")));
}

TEST(ObservationScopeTest, TheScopeReadsTolerantlyAndWritesAllThreeKeys)
{
    Preferences preferences;
    EXPECT_EQ(ObservationScope::read(preferences), ObservationScope{});
    preferences.setString(ObservationScope::coverageKey, u("部分应用"));
    preferences.setString(ObservationScope::captureModeKey, u("whatever"));
    preferences.setList(ObservationScope::selectedBundleIDsKey, {u("com.a"), u("com.b")});
    ObservationScope scope = ObservationScope::read(preferences);
    EXPECT_EQ(scope.coverage, ObservationScope::Coverage::selectedApps);
    EXPECT_EQ(scope.captureMode, ObservationScope::CaptureMode::textOnly);
    EXPECT_EQ(scope.selectedBundleIDs, (QSet<QString>{u("com.b"), u("com.a")}));
    preferences.setList(ObservationScope::selectedBundleIDsKey, {u("com.a"), 3});
    EXPECT_TRUE(ObservationScope::read(preferences).selectedBundleIDs.isEmpty());

    Preferences written;
    ObservationScope{ObservationScope::Coverage::allApps, ObservationScope::CaptureMode::includeScreenshots, {u("x")}, {}}.write(written);
    EXPECT_EQ(written.stringValue(ObservationScope::coverageKey), u("全量应用"));
    EXPECT_EQ(written.stringValue(ObservationScope::captureModeKey), u("含截屏"));
    EXPECT_EQ(ObservationScope::read(written).selectedBundleIDs, QSet<QString>{u("x")});
    ObservationScope remembered;
    remembered.switchedOffBundleIDs = {u("com.off")};
    remembered.write(written);
    EXPECT_EQ(ObservationScope::read(written), remembered);

    const ObservedAppOption a{u("com.a"), u("A"), {}, true, false};
    ObservedAppOption selected = a;
    selected.selected = true;
    EXPECT_NE(a, selected);
    EXPECT_EQ(a.id(), selected.id());
    EXPECT_EQ(observationCoverageFromRaw(u("全量应用")), ObservationScope::Coverage::allApps);
    EXPECT_FALSE(observationCaptureModeFromRaw(u("text")));
}

} // namespace
} // namespace vesk
