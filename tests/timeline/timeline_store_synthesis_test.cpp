#include "core/sessions/session_seams.h"
#include "core/timeline/timeline_store.h"
#include "timeline/timeline_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::planItem;
using test::u;
using Source = TimelineItemSource;

using test::plan;

using test::idsOf;

PendingAction card(const QString& id, const QString& title, qint64 priority)
{
    PendingAction action;
    action.id = id;
    action.title = title;
    action.priority = priority;
    return action;
}

// People Li and Wang; projects p-open ("Atlas") and p-private ("Secret"); Li may be told about Atlas.
class FakeRelationshipMemory final : public RelationshipBoundary {
public:
    std::optional<QString> projectID(const QString& matching) const override
    {
        if (matching.contains(QStringLiteral("atlas"), Qt::CaseInsensitive))
            return QStringLiteral("p-open");
        if (matching.contains(QStringLiteral("secret"), Qt::CaseInsensitive))
            return QStringLiteral("p-private");
        return std::nullopt;
    }
    std::optional<QString> personName(const QString& mentionedIn) const override
    {
        for (const QString& name : people) {
            if (mentionedIn.contains(name, Qt::CaseInsensitive))
                return name;
        }
        return std::nullopt;
    }
    RecipientPolicyDecision evaluateRecipient(const QString& personName, const std::optional<QString>& projectID,
                                              RelationshipAction action) const override
    {
        asked.append(personName + QLatin1Char('/') + projectID.value_or(QString()) + QLatin1Char('/') + toRaw(action));
        if (personName == QStringLiteral("Li") && projectID == QStringLiteral("p-open"))
            return {RecipientPolicyDecision::Kind::allowed, QStringLiteral("ok")};
        return {RecipientPolicyDecision::Kind::reject, QStringLiteral("no")};
    }
    std::optional<QString> personNamed(const QString& name) const override
    {
        for (const QString& person : people) {
            if (person.compare(name.simplified().remove(QLatin1Char(' ')), Qt::CaseInsensitive) == 0)
                return person;
        }
        return std::nullopt;
    }
    std::optional<QString> projectWithID(const QString& id) const override
    {
        if (id == QStringLiteral("p-open") || id == QStringLiteral("p-private"))
            return id;
        return std::nullopt;
    }
    void add(const RelationshipInvalidation& invalidation) override { invalidations.append(invalidation); }

    QStringList people{QStringLiteral("Li"), QStringLiteral("Wang")};
    mutable QStringList asked;
    QList<RelationshipInvalidation> invalidations;
};

class TimelineStoreSynthesisTest : public test::TimelineStoreFixture {
protected:
    std::unique_ptr<TimelineStore> storeWith(const QList<QList<TimelineItem>>& days,
                                             const QList<MigrationSuggestion>& suggestions = {})
    {
        TimelineSnapshot snapshot;
        for (qsizetype k = 0; k < days.size(); ++k)
            snapshot.days.append(TimelineDay{QStringLiteral("d"), test::dayStart(int(k)), days[k]});
        snapshot.migrationSuggestions = suggestions;
        snapshot.savedAt = test::timelineT0;
        snapshot.unscheduledItems = QList<TimelineItem>{};
        EXPECT_TRUE(TimelinePersistence::save(dir.path(), snapshot));
        auto store = makeStore();
        forget(plan);
        log.clear();
        return store;
    }
    static MigrationSuggestion suggestion(const QString& id, const QString& title,
                                          MigrationDecision decision = MigrationDecision::pending)
    {
        MigrationSuggestion s;
        s.id = id;
        s.title = title;
        s.whyToday = QStringLiteral("why");
        s.decision = decision;
        return s;
    }
    static QStringList titles(const QList<MigrationSuggestion>& list)
    {
        QStringList out;
        for (const MigrationSuggestion& s : list)
            out.append(s.title);
        return out;
    }
};

TEST_F(TimelineStoreSynthesisTest, NarrativeNeedsBothTextsAndKeepsTwoHundredCharacters)
{
    auto store = storeWith({{}});
    store->updateFromSynthesis(QStringLiteral("only narrative"), std::nullopt, {});
    EXPECT_FALSE(store->currentNarrative());
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] updateFromSynthesis: narrative updated, 0 suggestions")));
    EXPECT_TRUE(exists(plan));

    const QString longText = u("长").repeated(500);
    store->updateFromSynthesis(longText, u("推进预算"), {});
    ASSERT_TRUE(store->currentNarrative());
    EXPECT_EQ(store->currentNarrative()->currentDoing, u("推进预算"));
    EXPECT_EQ(store->currentNarrative()->flowStatus, FlowStatus::flowing(u("长").repeated(200)));
    EXPECT_EQ(store->currentNarrative()->suggestion, u("基于刚才的工作记录生成"));
    store->updateFromSynthesis(QString(), QString(), {});
    EXPECT_EQ(store->currentNarrative()->flowStatus, FlowStatus::flowing(QString()));
}

TEST_F(TimelineStoreSynthesisTest, UpToThreeHighOrMediumCardsBecomeSuggestions)
{
    auto store = storeWith({{}});
    PendingAction first = card(QStringLiteral("c1"), QStringLiteral("one"), 1);
    first.detail = QStringLiteral("");
    first.sourceTaskName = QStringLiteral("src");
    first.deliverable = QStringLiteral("doc");
    first.confidence = 0.9;
    first.projectID = QStringLiteral("p");
    first.recipientName = QStringLiteral("Li");
    store->updateFromSynthesis(std::nullopt, std::nullopt,
                               {first, card("c2", "low", 3), card("c3", "three", 2), card("c4", "four", 2),
                                card("c5", "five", 1)});
    ASSERT_EQ(titles(store->migrationSuggestions()), (QStringList{"one", "three", "four"}));
    const MigrationSuggestion& made = store->migrationSuggestions().first();
    EXPECT_EQ(made.whyToday, QString()); // an empty detail stays empty
    EXPECT_EQ(store->migrationSuggestions()[1].whyToday, u("来自最近工作分析"));
    EXPECT_EQ(made.sourceContext, QStringLiteral("src"));
    EXPECT_EQ(made.sourceActionID, QStringLiteral("c1"));
    EXPECT_EQ(made.sourcePriority, 1);
    EXPECT_EQ(made.deliverable, QStringLiteral("doc"));
    EXPECT_EQ(made.suggestionConfidence, 0.9);
    EXPECT_EQ(made.projectID, QStringLiteral("p"));
    EXPECT_EQ(made.recipientName, QStringLiteral("Li"));
    EXPECT_EQ(made.decision, MigrationDecision::pending);
    EXPECT_EQ(made.id, made.id.toUpper());
    EXPECT_FALSE(made.suggestedTimeSlot);
}

TEST_F(TimelineStoreSynthesisTest, KnownTitlesAreDroppedAndTheNewestThreeKept)
{
    auto store = storeWith({{}}, {suggestion("a", "A", MigrationDecision::dismissed), suggestion("b", "B"),
                                  suggestion("c", "C"), suggestion("x", "X")});
    EXPECT_EQ(store->migrationSuggestions().size(), 4); // as stored
    store->updateFromSynthesis(std::nullopt, std::nullopt, {});
    EXPECT_EQ(titles(store->migrationSuggestions()), (QStringList{"B", "C", "X"}));
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] updateFromSynthesis: narrative updated, 3 suggestions")));

    store->updateFromSynthesis(std::nullopt, std::nullopt, {card("n1", "B", 1), card("n2", "D", 1), card("n3", "D", 2)});
    EXPECT_EQ(titles(store->migrationSuggestions()), (QStringList{"X", "D", "D"}));
    // Canonically equal titles are the same title.
    store->updateFromSynthesis(std::nullopt, std::nullopt, {card("n4", "X", 1)});
    EXPECT_EQ(titles(store->migrationSuggestions()), (QStringList{"X", "D", "D"}));
}

TEST_F(TimelineStoreSynthesisTest, BoundaryWithdrawsModelItemsAndPendingSuggestionsIntoTheBin)
{
    TimelineItem typed = planItem("typed", at(0, 11), Source::userInput);
    typed.recipientName = QStringLiteral("Wang");
    typed.projectID = QStringLiteral("p-private");
    TimelineItem calendar = planItem("cal", at(0, 12), Source::calendar);
    calendar.title = QStringLiteral("Wang on Secret");
    TimelineItem allowed = planItem("allowed", at(0, 13), Source::aiInferred);
    allowed.recipientName = QStringLiteral(" li ");
    allowed.projectID = QStringLiteral("p-open");
    TimelineItem refused = planItem("refused", at(0, 14), Source::aiInferred);
    refused.title = QStringLiteral("Report to Wang");
    refused.detail = QStringLiteral("status of Secret");
    refused.recipientName = QStringLiteral("Nobody");
    TimelineItem noProject = planItem("noproject", at(0, 15), Source::migration);
    noProject.recipientName = QStringLiteral("Wang");
    TimelineItem migrated = planItem("migrated", at(1, 9), Source::migration);
    migrated.title = QStringLiteral("Tell Li about Secret");
    MigrationSuggestion pending = suggestion("m1", "Send Wang the Atlas plan");
    MigrationSuggestion accepted = suggestion("m2", "Send Wang the Atlas plan", MigrationDecision::accepted);
    MigrationSuggestion personInWhy = suggestion("m3", "Atlas summary");
    personInWhy.whyToday = QStringLiteral("Wang asked");
    auto store = storeWith({{typed, calendar, allowed, refused, noProject}, {migrated}}, {pending, accepted, personInWhy});

    FakeRelationshipMemory memory;
    EXPECT_EQ(store->invalidateUnsafeRelationshipSuggestions(memory), 3);
    EXPECT_EQ(idsOf(store->days()[0].items), (QStringList{"typed", "cal", "allowed", "noproject"}));
    EXPECT_TRUE(store->days()[1].items.isEmpty());
    EXPECT_EQ(store->migrationSuggestions()[0].decision, MigrationDecision::dismissed);
    EXPECT_EQ(store->migrationSuggestions()[1].decision, MigrationDecision::accepted);
    EXPECT_EQ(store->migrationSuggestions()[2].decision, MigrationDecision::pending);
    EXPECT_TRUE(memory.asked.contains(QStringLiteral("Wang/p-private/report")));

    ASSERT_EQ(memory.invalidations.size(), 3);
    const RelationshipInvalidation& first = memory.invalidations[0];
    EXPECT_EQ(first.recordKind, QStringLiteral("timeline"));
    EXPECT_EQ(first.recordID, QStringLiteral("refused"));
    EXPECT_EQ(first.originalText, QStringLiteral("Report to Wang"));
    EXPECT_EQ(first.reason, u("人物与项目边界冲突"));
    EXPECT_EQ(first.createdAt, test::timelineT0);
    EXPECT_EQ(memory.invalidations[2].recordKind, QStringLiteral("migrationSuggestion"));
    EXPECT_EQ(memory.invalidations[2].recordID, QStringLiteral("m1"));
    EXPECT_TRUE(exists(plan));

    // A withdrawn item is deleted like any other: announced, and in the recycle bin for an undo.
    EXPECT_EQ(deleted, (QStringList{"refused", "migrated"}));
    EXPECT_TRUE(store->restoreDeletedItem(QStringLiteral("refused")));
    EXPECT_EQ(idsOf(store->days()[0].items), (QStringList{"typed", "cal", "allowed", "refused", "noproject"}));

    // Nothing left to withdraw but the restored item.
    forget(plan);
    memory.invalidations.clear();
    EXPECT_EQ(store->invalidateUnsafeRelationshipSuggestions(memory), 1);
    forget(plan);
    EXPECT_EQ(store->invalidateUnsafeRelationshipSuggestions(memory), 0);
    EXPECT_FALSE(exists(plan));
}

TEST_F(TimelineStoreSynthesisTest, BoundaryWithdrawsSeveralItemsOfOneDayInOrder)
{
    const auto inferred = [&](const char* id, int hour, const char* title) {
        TimelineItem item = planItem(id, at(0, hour), Source::aiInferred);
        item.title = QString::fromUtf8(title);
        return item;
    };
    auto store = storeWith({{inferred("w1", 9, "Wang: Secret"), inferred("keep", 10, "Li on Atlas"),
                             inferred("w2", 11, "Secret for Wang"), inferred("w3", 12, "Wang, Secret")}},
                           {});
    FakeRelationshipMemory memory;
    EXPECT_EQ(store->invalidateUnsafeRelationshipSuggestions(memory), 3);
    EXPECT_EQ(idsOf(store->days()[0].items), (QStringList{"keep"}));
    QStringList withdrawn;
    for (const RelationshipInvalidation& invalidation : std::as_const(memory.invalidations))
        withdrawn.append(invalidation.recordID);
    EXPECT_EQ(withdrawn, (QStringList{"w1", "w2", "w3"}));
    EXPECT_EQ(deleted, (QStringList{"w1", "w2", "w3"}));
}

} // namespace
} // namespace vesk
