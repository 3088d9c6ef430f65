#include "core/identity/task_catalog_item.h"
#include "core/identity/task_observation.h"
#include "core/identity/task_relation.h"

#include "core/base/json.h"
#include "core/base/text_units.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using SourceKind = TaskObservationSource::Kind;

using text::u;

TaskObservation observation(const char* id, const char* title)
{
    TaskObservation o;
    o.id = u(id);
    o.title = u(title);
    return o;
}

TEST(TaskObservationSourceTest, Keys)
{
    struct Case {
        TaskObservationSource source;
        const char* key;
    };
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const Case cases[] = {
        {{SourceKind::live, u("S1"), 3, std::nullopt, t}, "live:S1:w3"},
        {{SourceKind::live, u(""), 3, std::nullopt, std::nullopt}, "live:w3"},
        {{SourceKind::final, u("S1"), std::nullopt, std::pair<qint64, qint64>{0, 41}, t}, "final:S1:f0-41"},
        {{SourceKind::regenerate, u("S1"), std::nullopt, std::nullopt, std::nullopt}, "regenerate:S1"},
        {{SourceKind::crossSession, u("S2"), std::nullopt, std::pair<qint64, qint64>{5, 5}, std::nullopt}, "cross-session:S2:f5-5"},
        {{SourceKind::manual, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "manual"},
        {{SourceKind::history, u("S3"), -1, std::nullopt, std::nullopt}, "history:S3:w-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.source.key(), u(c.key));

    TaskObservationSource a{SourceKind::live, u("S1"), 3, std::nullopt, t};
    TaskObservationSource b = a;
    b.capturedAt = t.addSecs(5);
    EXPECT_EQ(a.key(), b.key());
    EXPECT_NE(a, b);
    EXPECT_EQ((TaskObservationBatch{a, {}, {}}.sourceKey()), u("live:S1:w3"));
}

TEST(TaskObservationSourceTest, LiveSessionOfAKey)
{
    struct Case {
        std::optional<QString> key;
        std::optional<QString> session;
    };
    const Case cases[] = {
        {u("live:S1"), u("S1")},  {u("live:S1:w2:f0-9"), u("S1")}, {std::nullopt, std::nullopt}, {u("live"), std::nullopt},
        {u("live:w2"), std::nullopt}, {u("live::w1"), std::nullopt}, {u("final:S1"), std::nullopt},
        {u("Live:S1"), std::nullopt}, {u("live:fab"), std::nullopt}, {u("live:Fab"), u("Fab")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TaskObservationSource::liveSessionID(c.key), c.session) << c.key.value_or(u("<none>")).toStdString();
}

TEST(TaskObservationSourceTest, Json)
{
    const auto decode = [](const char* text) {
        return TaskObservationSource::fromJson(QJsonDocument::fromJson(text).object(), DateEncoding::iso8601);
    };
    EXPECT_EQ(decode(R"({"kind":"cross-session"})").kind, SourceKind::crossSession);
    EXPECT_THROW(decode(R"({"kind":"crossSession"})"), DecodeError);
    EXPECT_THROW(decode(R"({"kind":"Live"})"), DecodeError);
    EXPECT_THROW(decode(R"({"kind":"live","frameRange":[7,3]})"), DecodeError);
    EXPECT_THROW(decode(R"({"kind":"live","frameRange":[3]})"), DecodeError);
    EXPECT_THROW(decode(R"({"kind":"live","frameRange":[3,"7"]})"), DecodeError);
    EXPECT_EQ(decode(R"({"kind":"live","frameRange":[3,7]})").frameRange, (std::pair<qint64, qint64>{3, 7}));
    EXPECT_EQ(decode(R"({"kind":"live","sessionID":null,"windowIndex":null})"), (TaskObservationSource{}));

    const TaskObservationSource source{SourceKind::final, u("S1"), 2, std::pair<qint64, qint64>{0, 9},
                                       QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)};
    EXPECT_EQ(TaskObservationSource::fromJson(source.toJson(DateEncoding::iso8601), DateEncoding::iso8601), source);
}

TEST(TaskObservationTest, JsonDefaultsAndStrictTypes)
{
    const auto decode = [](const char* text) {
        return TaskObservation::fromJson(QJsonDocument::fromJson(text).object(), DateEncoding::iso8601);
    };
    const TaskObservation minimal = decode(R"({"id":"o1","title":"整理周报","userEdited":null,"extra":1})");
    EXPECT_EQ(minimal, observation("o1", "整理周报"));
    EXPECT_EQ(minimal.acceptanceCriteria, std::nullopt);
    const QJsonObject encoded = minimal.toJson(DateEncoding::iso8601);
    EXPECT_EQ(encoded.keys(), (QStringList{u("explicitNewInstance"), u("id"), u("title"), u("userEdited")}));

    EXPECT_EQ(decode(R"({"id":"o1","title":"t","acceptanceCriteria":[]})").acceptanceCriteria, QStringList());
    for (const char* bad : {R"({"id":"o1","title":"t","priority":"2"})", R"({"id":"o1","title":"t","priority":1.5})",
                            R"({"id":"o1"})", R"({"id":null,"title":"t"})", R"({"id":"o1","title":"t","detail":3})",
                            R"({"id":"o1","title":"t","acceptanceCriteria":["a",1]})", R"({"id":"o1","title":"t","userEdited":"yes"})"})
        EXPECT_THROW(decode(bad), DecodeError) << bad;

    TaskObservation full{u("o2"), u("上线"), u("细节"), u("报告"), u("写周报"), u("P1"), u("老王"), u("ops"), u("prod"), u("2024-03-05"),
                         u("action"), 2, 0.8, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), QStringList{u("a")}, true, true};
    EXPECT_EQ(TaskObservation::fromJson(full.toJson(DateEncoding::iso8601), DateEncoding::iso8601), full);
}

TEST(TaskObservationTest, IdentityFactsMatchTheCatalogItemMadeFromIt)
{
    TaskObservation o = observation("o1", "2024-03-05 上线");
    o.detail = u("账号：ops_admin，3/5 前");
    o.account = u("");
    TaskIdentityFields facts = o.identityFields();
    EXPECT_EQ(facts.accounts, (QSet<QString>{u("opsadmin")})); // an empty explicit account reads the text
    EXPECT_EQ(facts.instanceDates, (QSet<QString>{u("20240305")})); // the detail's 3/5 is not a date here
    o.instanceDate = u("W12");
    EXPECT_EQ(o.identityFields().instanceDates, (QSet<QString>{u("W12")}));

    const TaskCatalogItem item = TaskCatalogItem::fromObservation(o, u("pending"), u("g1"), u("live:S1"),
                                                                  TaskCatalogProvenance::openPending, std::nullopt);
    EXPECT_EQ(item.identityFields(), o.identityFields());
}

TEST(TaskObservationTest, SourceLinksAndRelations)
{
    const TaskObservationSourceLink link{u("o1"), u("live:S1:w1"), std::nullopt, std::nullopt, TaskReconciliationAction::unsure};
    const QJsonObject object = link.toJson();
    EXPECT_FALSE(object.contains(u("targetID")));
    EXPECT_FALSE(object.contains(u("groupID")));
    EXPECT_EQ(TaskObservationSourceLink::fromJson(object), link);
    QJsonObject bad = object;
    bad.insert(u("action"), u("Add"));
    EXPECT_THROW(TaskObservationSourceLink::fromJson(bad), DecodeError);

    EXPECT_EQ(taskRelationFromRaw(u("unsure")), TaskRelation::unsure);
    EXPECT_EQ(taskRelationFromRaw(u("uncertain")), std::nullopt);
    EXPECT_EQ(taskRelationFromRaw(u("Same")), std::nullopt);
    EXPECT_EQ(toRaw(TaskRelation::unsure), u("unsure"));
    const TaskRelationQuery absent{observation("o", "t"), TaskCatalogItem{}, std::nullopt};
    TaskRelationQuery empty = absent;
    empty.groupHint = QString();
    EXPECT_NE(absent, empty);
}

} // namespace
} // namespace vesk
