// The relationship page's model over a real store on a migrated agent database: search, labels,
// the writes of its controls, forgetting a person with its undo window, and the export.
#include "relationships/relationship_test_support.h"
#include "core/base/log.h"
#include "support/test_helpers.h"
#include "ui/relationships/relationship_memory_model.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using test::relationshipLink;
using test::relationshipPerson;
using test::relationshipProject;
using test::relationshipTime;

class RelationshipMemoryModelTest : public test::RelationshipDatabaseTest {
protected:
    void SetUp() override
    {
        test::RelationshipDatabaseTest::SetUp();
        RelationshipMemoryModel::Dependencies d;
        d.store = store.get();
        d.clock = &clock;
        d.actions.chooseExportPath = [this](const QString& proposed) -> std::optional<QString> {
            proposedNames.append(proposed);
            return exportPath;
        };
        model = std::make_unique<RelationshipMemoryModel>(d);
        model->appear();
    }

    // Two people, two projects; 王芳 owns Atlas (active), stakeholder of Beacon (rejected), and a
    // proposed link; 李雷 has a name only.
    void furnish()
    {
        PersonRecord wang = relationshipPerson(QStringLiteral("p1"), QStringLiteral("王芳"), {QStringLiteral("Fang")});
        wang.organizationRole = QStringLiteral("产品经理");
        ASSERT_TRUE(store->upsert(wang).ok());
        ASSERT_TRUE(store->upsert(relationshipPerson(QStringLiteral("p2"), QStringLiteral("李雷"))).ok());
        ProjectRecord atlas = relationshipProject(QStringLiteral("j1"), QStringLiteral("Atlas 客户门户"));
        atlas.kind = QStringLiteral("client_project");
        atlas.ownerName = QStringLiteral("陈总");
        ASSERT_TRUE(store->upsert(atlas).ok());
        ProjectRecord beacon = relationshipProject(QStringLiteral("j2"), QStringLiteral("Beacon"));
        beacon.kind = QStringLiteral("personal_tool");
        ASSERT_TRUE(store->upsert(beacon).ok());
        PersonProjectRelationship owner = relationshipLink(QStringLiteral("r1"), QStringLiteral("p1"), QStringLiteral("j1"),
                                                           RelationshipFactSource::authoritativeDirectory,
                                                           RelationshipStatus::active);
        owner.relation = QStringLiteral("owner");
        ASSERT_TRUE(store->upsert(owner).ok());
        PersonProjectRelationship stakeholder = relationshipLink(
            QStringLiteral("r2"), QStringLiteral("p1"), QStringLiteral("j2"), RelationshipFactSource::singleObservation,
            RelationshipStatus::rejected);
        stakeholder.relation = QStringLiteral("stakeholder");
        ASSERT_TRUE(store->upsert(stakeholder).ok());
        PersonProjectRelationship proposed = relationshipLink(
            QStringLiteral("r3"), QStringLiteral("p1"), QStringLiteral("j2"), RelationshipFactSource::modelInference,
            RelationshipStatus::proposed, {RelationshipAction::send});
        proposed.relation = QStringLiteral("Owner");
        ASSERT_TRUE(store->upsert(proposed).ok());
    }

    static QStringList ids(const QList<PersonRecord>& people)
    {
        QStringList list;
        for (const PersonRecord& person : people)
            list.append(person.id);
        return list;
    }
    static QStringList ids(const QList<ProjectRecord>& projects)
    {
        QStringList list;
        for (const ProjectRecord& project : projects)
            list.append(project.id);
        return list;
    }
    std::optional<PersonProjectRelationship> link(const QString& id) const
    {
        for (const PersonProjectRelationship& relation : store->relationships())
            if (relation.id == id)
                return relation;
        return std::nullopt;
    }

    std::optional<QString> exportPath;
    QStringList proposedNames;
    std::unique_ptr<RelationshipMemoryModel> model;
};

TEST_F(RelationshipMemoryModelTest, SearchKeepsStoreOrderAndMatchesNamesRolesRelationsAndKinds)
{
    furnish();
    struct Case {
        QString query;
        QStringList people;
        QStringList projects;
    };
    const QList<Case> cases{
        {QString(), {u"p1"_s, u"p2"_s}, {u"j1"_s, u"j2"_s}},
        {u" \n "_s, {u"p1"_s, u"p2"_s}, {u"j1"_s, u"j2"_s}},
        {u" FANG"_s, {u"p1"_s}, {}},                 // alias, case ignored, the term trimmed
        {u"产品"_s, {u"p1"_s}, {}},                   // role
        {u"业务相关"_s, {u"p1"_s}, {}},                 // the label of a rejected relation's kind
        {u"beac"_s, {u"p1"_s}, {u"j2"_s}},            // a related project's name, whatever the status
        {u"客户"_s, {u"p1"_s}, {u"j1"_s}},              // the kind label "客户项目" and the name
        {u"陈总"_s, {}, {u"j1"_s}},                    // owner
        {u"项目负责"_s, {u"p1"_s}, {}},                 // "owner" is labelled; "Owner" is not
        {u"nobody"_s, {}, {}},
    };
    for (const Case& c : cases) {
        model->setQuery(c.query);
        EXPECT_EQ(ids(model->people()), c.people) << c.query.toStdString();
        EXPECT_EQ(ids(model->projects()), c.projects) << c.query.toStdString();
        EXPECT_EQ(model->proposedCount(), 1) << "the proposed relations ignore the search";
    }
    model->setQuery(u"nobody"_s);
    EXPECT_EQ(model->peopleEmptyTitle(), u"没有匹配的联系人"_s);
    EXPECT_EQ(model->projectsEmptyTitle(), u"没有匹配的项目"_s);
}

TEST_F(RelationshipMemoryModelTest, LabelAndTintTables)
{
    const QList<std::pair<QString, QString>> relations{
        {u"owner"_s, u"项目负责人"_s}, {u" stakeholder\n"_s, u"业务相关方"_s}, {u"  "_s, u"关联联系人"_s},
        {u"Owner"_s, u"Owner"_s},      {u" mentor "_s, u" mentor "_s},
    };
    for (const auto& [kind, label] : relations)
        EXPECT_EQ(RelationshipMemoryModel::relationKindLabel(kind), label) << kind.toStdString();
    const QList<std::tuple<QString, QString, QString>> projects{
        {u"research "_s, u"调研课题"_s, u"textSecondary"_s},
        {QString(), u"通用项目"_s, u"textSecondary"_s},
        // The kind a project gets when the agent names none is shown as a label, not as its raw value.
        {u"other"_s, u"通用项目"_s, u"textSecondary"_s},
        {u"personal_tool"_s, u"个人工具"_s, u"info"_s},
        {u"个人工具"_s, u"个人工具"_s, u"info"_s},
        {u"supported_business"_s, u"支持的业务"_s, u"accent"_s},
    };
    for (const auto& [kind, label, tint] : projects) {
        EXPECT_EQ(RelationshipMemoryModel::projectKindLabel(kind), label) << kind.toStdString();
        EXPECT_EQ(RelationshipMemoryModel::projectKindTint(kind), tint) << kind.toStdString();
    }
}

TEST_F(RelationshipMemoryModelTest, RowsShowStatusSourceConfidenceAndAllowedActions)
{
    furnish();
    const QVariantList people = model->personRows();
    ASSERT_EQ(people.size(), 2);
    const QVariantMap wang = people.at(0).toMap();
    EXPECT_EQ(wang.value(u"initial"_s).toString(), u"王"_s);
    EXPECT_EQ(wang.value(u"aliasesText"_s).toString(), u"别名：Fang"_s);
    const QVariantList relations = wang.value(u"relations"_s).toList();
    ASSERT_EQ(relations.size(), 3);
    EXPECT_EQ(relations.at(0).toMap().value(u"statusText"_s).toString(), u"已确认"_s);
    EXPECT_EQ(relations.at(0).toMap().value(u"detailLine"_s).toString(), u"来源：权威资料 · 可信度 90% · 允许：汇报"_s);
    EXPECT_EQ(relations.at(1).toMap().value(u"statusTint"_s).toString(), u"textMuted"_s);
    EXPECT_EQ(people.at(1).toMap().value(u"role"_s).toString(), u"未标注职务"_s);
    EXPECT_TRUE(people.at(1).toMap().value(u"relations"_s).toList().isEmpty());

    const QVariantList projects = model->projectRows();
    // Rejected relations leave the project's people line; proposed ones stay.
    EXPECT_EQ(projects.at(0).toMap().value(u"peopleText"_s).toString(), u"关联：王芳（项目负责人）"_s);
    EXPECT_EQ(projects.at(1).toMap().value(u"peopleText"_s).toString(), u"关联：王芳（Owner）"_s);
    EXPECT_EQ(model->proposedHeader(), u"有 1 条新识别的候选关系等待你核实"_s);

    QSignalSpy changed(model.get(), &RelationshipMemoryModel::changed);
    model->confirmRelationship(u"r3"_s);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model->revision(), 1);
    ASSERT_TRUE(link(u"r3"_s));
    EXPECT_EQ(link(u"r3"_s)->allowedActions, (std::set{RelationshipAction::report, RelationshipAction::align}));
    EXPECT_EQ(model->proposedCount(), 0);
    const QVariantMap confirmed = model->personRows().at(0).toMap().value(u"relations"_s).toList().at(2).toMap();
    EXPECT_EQ(confirmed.value(u"detailLine"_s).toString(), u"来源：用户确认 · 可信度 100% · 允许：对齐、汇报"_s);

    model->setProjectVisibility(u"j2"_s, 3);
    EXPECT_EQ(store->project(u"j2"_s)->visibility, InformationVisibility::publicInformation);
    EXPECT_EQ(model->projectRows().at(1).toMap().value(u"visibilitySymbol"_s).toString(), u"globe"_s);
}

// The columns hold a row for every match, built when asked for; a search filters them in the
// model, a write that keeps the same cards updates them in place, one that removes a card removes
// that row alone.
TEST_F(RelationshipMemoryModelTest, TheColumnsHoldEveryMatchAndUpdateInPlace)
{
    const int count = 25;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(store->upsert(relationshipPerson(u"p%1"_s.arg(i), u"联系人 %1"_s.arg(i))).ok());
    model->appear();
    CardRowList& people = *model->peopleList();
    EXPECT_EQ(people.rowCount(), count);
    EXPECT_EQ(model->peopleCount(), count);
    EXPECT_EQ(people.row(count - 1).value(u"name"_s).toString(), u"联系人 %1"_s.arg(count - 1));
    EXPECT_TRUE(people.row(count).isEmpty());

    // Shown again with nothing changed, and searched with a term every card passes: the cards on
    // screen are left as they are, not told to bind their rows again.
    {
        QSignalSpy untouched(&people, &QAbstractItemModel::dataChanged);
        model->appear();
        model->setQuery(u"联系人"_s);
        model->setQuery(QString());
        EXPECT_EQ(untouched.count(), 0);
        EXPECT_EQ(people.rowCount(), count);
    }

    QSignalSpy updated(&people, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&people, &QAbstractItemModel::modelReset);
    ASSERT_TRUE(store->upsert(relationshipPerson(u"p4"_s, u"联系人 4 改名"_s)).ok());
    model->appear(); // reads the store again
    EXPECT_EQ(reset.count(), 0);
    EXPECT_GE(updated.count(), 1);
    EXPECT_EQ(people.row(4).value(u"name"_s).toString(), u"联系人 4 改名"_s);

    // A removed card is removed alone: the list is not replaced, so a view keeps its place.
    QSignalSpy removed(&people, &QAbstractItemModel::rowsRemoved);
    model->forget(u"p3"_s);
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.first().at(1).toInt(), 3);
    EXPECT_EQ(removed.first().at(2).toInt(), 3);
    EXPECT_EQ(people.rowCount(), count - 1);
    EXPECT_FALSE(people.ids().contains(u"p3"_s));
    EXPECT_EQ(people.row(3).value(u"name"_s).toString(), u"联系人 4 改名"_s);

    model->setQuery(u"联系人 1"_s);
    EXPECT_EQ(model->peopleCount(), 11); // 1 and 10 to 19
    EXPECT_EQ(people.rowCount(), 11);
    EXPECT_EQ(people.ids().first(), u"p1"_s);
    model->setQuery(QString());
    EXPECT_EQ(people.rowCount(), count - 1);
}

TEST_F(RelationshipMemoryModelTest, ForgetRemovesThePersonAndTheUndoRestoresEveryRelation)
{
    furnish();
    const PersonRecord saved = store->people().at(0);
    model->forget(u"p1"_s);
    EXPECT_EQ(ids(store->people()), QStringList{u"p2"_s});
    for (const QString& id : {u"r1"_s, u"r2"_s, u"r3"_s})
        EXPECT_EQ(link(id)->status, RelationshipStatus::invalidated) << id.toStdString();
    ASSERT_TRUE(model->hasUndo());
    EXPECT_EQ(model->undoText(), u"已忘记「王芳」"_s);
    EXPECT_EQ(ids(model->people()), QStringList{u"p2"_s});

    // Meanwhile one relation is deleted and the person is stored again under the same id.
    {
        std::lock_guard guard(store->lock());
        store->transact([](RelationshipMemorySnapshot& graph) {
            graph.relationships.removeIf([](const PersonProjectRelationship& r) { return r.id == u"r2"_s; });
        });
    }
    ASSERT_TRUE(store->upsert(relationshipPerson(u"p1"_s, u"Someone else"_s)).ok());
    clock.advance(3s);
    model->undoForget();
    EXPECT_FALSE(model->hasUndo());
    // Back as it was saved (the record stored meanwhile is replaced), after the people kept.
    EXPECT_EQ(store->people().size(), 2);
    EXPECT_EQ(store->people().at(1), saved);
    EXPECT_EQ(link(u"r1"_s)->status, RelationshipStatus::active);
    EXPECT_EQ(link(u"r3"_s)->status, RelationshipStatus::proposed);
    EXPECT_EQ(link(u"r1"_s)->updatedAt, clock.now());
    EXPECT_FALSE(link(u"r2"_s));
    EXPECT_TRUE(model->errorText().isEmpty());

    // A second press finds nothing to undo.
    model->forget(u"p2"_s);
    model->undoForget();
    const QList<PersonRecord> before = store->people();
    model->undoForget();
    EXPECT_EQ(store->people(), before);
}

// A relation changed while its person was forgotten (a confirm reaching the forgotten card, a
// tool's unlink) comes back whole: status, source, confidence and allowed actions as they were,
// and its row draws that state, not a proposed relation "confirmed by you".
TEST_F(RelationshipMemoryModelTest, TheUndoBringsEveryRelationBackWhole)
{
    furnish();
    const auto before = [this] {
        QList<PersonProjectRelationship> links;
        for (const QString& id : {u"r1"_s, u"r3"_s})
            links.append(*link(id));
        return links;
    }();
    const QVariantList rowsBefore = model->personRows().at(0).toMap().value(u"relations"_s).toList();
    model->forget(u"p1"_s);
    model->confirmRelationship(u"r3"_s);
    ASSERT_TRUE(store->setRelationshipStatus(u"r1"_s, RelationshipStatus::rejected).ok());
    ASSERT_EQ(link(u"r3"_s)->source, RelationshipFactSource::userConfirmed);
    clock.advance(2s);
    model->undoForget();

    for (PersonProjectRelationship expected : before) {
        expected.updatedAt = clock.now();
        EXPECT_EQ(link(expected.id), expected) << expected.id.toStdString();
    }
    QVariantList rows;
    for (const QVariant& person : model->personRows()) {
        if (person.toMap().value(u"id"_s) == u"p1"_s)
            rows = person.toMap().value(u"relations"_s).toList();
    }
    ASSERT_EQ(rows.size(), rowsBefore.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        for (const QString& key : {u"status"_s, u"statusText"_s, u"detailLine"_s})
            EXPECT_EQ(rows.at(i).toMap().value(key), rowsBefore.at(i).toMap().value(key)) << key.toStdString();
    }
    // The relation confirmed before the forget reads confirmed again; the proposed one proposed.
    EXPECT_EQ(rows.at(0).toMap().value(u"statusText"_s).toString(), u"已确认"_s);
    EXPECT_EQ(rows.at(2).toMap().value(u"status"_s).toString(), u"proposed"_s);
}

// The undo stays offered however long the user takes to reach it; a newer forget takes its place,
// and leaving the page ends it (the removal stands).
TEST_F(RelationshipMemoryModelTest, TheUndoStaysOfferedUntilANewerForgetOrThePageGoes)
{
    furnish();
    model->forget(u"p1"_s);
    clock.advance(3s);
    model->forget(u"p2"_s);
    EXPECT_EQ(model->undoText(), u"已忘记「李雷」"_s);
    clock.advance(10min);
    QCoreApplication::processEvents();
    ASSERT_TRUE(model->hasUndo());
    model->undoForget();
    ASSERT_EQ(store->people().size(), 1) << "only the latest forget comes back";
    EXPECT_EQ(store->people().first().id, u"p2"_s);

    model->forget(u"p2"_s);
    model->disappear();
    EXPECT_FALSE(model->hasUndo());
    model->undoForget();
    EXPECT_TRUE(store->people().isEmpty());
    model->appear();
    EXPECT_FALSE(model->hasUndo());
}

// A write the store refused is said on the page; a forget that did not happen offers no undo.
TEST_F(RelationshipMemoryModelTest, FailedWritesSaySoOnThePage)
{
    furnish();
    refuseWrites(u"relationship_links"_s);
    model->confirmRelationship(u"r3"_s);
    EXPECT_TRUE(model->errorText().startsWith(u"关系库没有保存这次修改："_s)) << model->errorText().toStdString();
    EXPECT_EQ(link(u"r3"_s)->status, RelationshipStatus::proposed);
    model->dismissError();

    model->forget(u"p1"_s);
    EXPECT_FALSE(model->hasUndo());
    EXPECT_FALSE(model->errorText().isEmpty());
    EXPECT_EQ(store->people().size(), 2);
}

TEST_F(RelationshipMemoryModelTest, ExportWritesTheGraphAndAFailedOneIsShownAndLogged)
{
    furnish();
    exportPath = dir.filePath(u"out.data"_s);
    model->exportJSON();
    EXPECT_EQ(proposedNames, QStringList{u"vesk-relationship-memory.json"_s});
    QFile file(*exportPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(document.value(u"people"_s).toArray().size(), 2);
    EXPECT_TRUE(document.contains(u"schemaVersion"_s));
    EXPECT_TRUE(model->errorText().isEmpty());

    // Cancelled: nothing written, nothing shown.
    exportPath.reset();
    model->exportJSON();
    EXPECT_TRUE(model->errorText().isEmpty());

    LogCapture log;
    exportPath = dir.filePath(u"gone/folder/out.json"_s);
    model->exportJSON();
    EXPECT_TRUE(model->errorText().startsWith(u"导出失败："_s)) << model->errorText().toStdString();
    EXPECT_TRUE(log.contains(u"export to "_s));
    EXPECT_FALSE(QFile::exists(*exportPath));
}

} // namespace
} // namespace vesk
