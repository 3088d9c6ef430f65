// Times the relationship store over a graph of 2,000 people, 500 projects, 5,000 relations and
// 1,000 corrections in a real agent database: a whole-graph read (`current()`), the cold load of
// the five tables, a query_relationships call, an update_relationships call of three operations
// (one store transaction), and the recipient policy for a known person. Prints the median
// microseconds per case over the runs, one line per case, and the floor of the load (the five
// table queries stepped, nothing built).
//
//   bench_relationships [runs]

#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "core/relationships/recipient_policy.h"
#include "core/relationships/relationship_memory_store.h"
#include "core/relationships/relationship_sql_storage.h"
#include "core/relationships/relationship_tool_host.h"
#include "core/memory/memory_safety_scanner.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <vector>

using namespace vesk;

namespace {

RelationshipMemorySnapshot largeGraph(const QDateTime& now)
{
    RelationshipMemorySnapshot graph;
    for (int i = 0; i < 2000; ++i)
        graph.people.append(PersonRecord{QStringLiteral("person-%1").arg(i), QStringLiteral("Person %1").arg(i),
                                         {QStringLiteral("P%1").arg(i), QStringLiteral("人物%1").arg(i)},
                                         QStringLiteral("engineer"), now, now});
    for (int i = 0; i < 500; ++i)
        graph.projects.append(ProjectRecord{QStringLiteral("project-%1").arg(i), QStringLiteral("Project %1").arg(i),
                                            {QStringLiteral("项目%1").arg(i)}, QStringLiteral("internal"),
                                            i % 4 == 0 ? InformationVisibility::privateOnly : InformationVisibility::team,
                                            std::nullopt, now, now});
    for (int i = 0; i < 5000; ++i)
        graph.relationships.append(PersonProjectRelationship::make(
            {QStringLiteral("link-%1").arg(i), QStringLiteral("person-%1").arg(i % 2000),
             QStringLiteral("project-%1").arg(i % 500), QStringLiteral("collaborator"),
             {RelationshipAction::report, RelationshipAction::align}, RelationshipFactSource::userConfirmed, 0.9,
             RelationshipStatus::active, QStringLiteral("weekly sync"), std::nullopt, now, now}));
    for (int i = 0; i < 1000; ++i)
        graph.corrections.append(RelationshipCorrection{QStringLiteral("correction-%1").arg(i), QStringLiteral("action-%1").arg(i),
                                                        QStringLiteral("Report to Person %1").arg(i),
                                                        RelationshipCorrectionReason::lowValue, std::nullopt,
                                                        std::nullopt, std::nullopt, now});
    return graph;
}

// The end of the tool chain: no tools of its own.
class BenchEmptyToolHost : public ConversationToolHost {
public:
    QList<ConversationToolDescriptor> listTools() override { return {}; }
    ConversationToolExecution execute(const ConversationToolCall& call) override
    {
        return ConversationToolExecution::done(ConversationToolResult::failed(call.callID, QStringLiteral("unknown")));
    }
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return std::nullopt; }
    QList<AgentTarget> installedAgentTargets() override { return {}; }
    QList<AgentExecutionRun> executionRuns() override { return {}; }
    QString contextBrief(const QUuid&) override { return {}; }
};

double medianMicroseconds(int runs, const std::function<void()>& work)
{
    std::vector<double> samples;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        samples.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    return bench::median(samples);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 21;
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto database = AgentDatabase::open(dir.filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
    database->transaction([&](AgentSQLSession& session) {
        RelationshipSQLStorage::persist(largeGraph(now), RelationshipMemorySnapshot{}, session);
    });
    auto shared = std::make_shared<RelationshipMemoryStore>(database);
    RelationshipMemoryStore& store = *shared;

    qsizetype loaded = 0;
    const double readTime = medianMicroseconds(runs, [&] {
        std::lock_guard guard(store.lock());
        loaded = store.current().relationships.size();
    });
    std::printf("current() (the kept graph) over 2000 people, 500 projects, 5000 relations, 1000 corrections (%lld relations "
                "loaded): median %.0f us\n",
                static_cast<long long>(loaded), readTime);

    const double floorTime = medianMicroseconds(runs, [&] {
        database->read([](AgentSQLSession& session) {
            for (const char* table : {"relationship_people", "relationship_projects", "relationship_links",
                                      "relationship_corrections", "relationship_invalidations"})
                session.forEachRow(QStringLiteral("SELECT * FROM %1 ORDER BY seq").arg(QString::fromLatin1(table)), {},
                                   [](const AgentSQLRow&) {});
        });
    });
    std::printf("floor: the five table queries stepped, nothing built: median %.0f us\n", floorTime);

    const double loadTime = medianMicroseconds(runs, [&] {
        RelationshipMemoryStore cold(database);
        std::lock_guard guard(cold.lock());
        loaded = cold.current().relationships.size();
    });
    std::printf("cold load of the five tables by a new store: median %.0f us\n", loadTime);

    RelationshipToolHost host(std::make_shared<BenchEmptyToolHost>(), shared, std::nullopt,
                              [] { return QDateTime::currentDateTimeUtc(); },
                              [] { return std::make_shared<MemorySafetyScreener>(); });
    qsizetype listed = 0;
    const double queryTime = medianMicroseconds(runs, [&] {
        const ConversationToolResult result = *host.execute(ConversationToolCall{
            QStringLiteral("q"), QStringLiteral("query_relationships"),
            ConversationJSON::object({{QStringLiteral("query"), ConversationJSON(QStringLiteral("请把 Project 42 的周报发给 Person 1999"))}}),
            QUuid(), ConversationToolOrigin::model}).doneResult();
        listed = result.data->objectValue()->value(QStringLiteral("relationships")).arrayValue()->size();
    });
    std::printf("query_relationships for a sentence naming a person and a project (%lld relations listed): median %.0f us\n",
                static_cast<long long>(listed), queryTime);

    int call = 0;
    QString code;
    const double toolUpdateTime = medianMicroseconds(runs, [&] {
        ++call;
        const QByteArray arguments = QStringLiteral(
            R"({"operations":[{"action":"upsert_person","name":"Tool Person %1","role":"analyst"},
                {"action":"upsert_project","name":"Project %2","aliases":["tool alias %1"]},
                {"action":"link","person":"Tool Person %1","project":"Project %2","relation":"reviewer","source":"conversation"}]})")
                                         .arg(call)
                                         .arg(call % 500)
                                         .toUtf8();
        const ConversationToolResult result = *host.execute(ConversationToolCall{
            QStringLiteral("u"), QStringLiteral("update_relationships"), ConversationJSON::fromJsonText(arguments), QUuid(),
            ConversationToolOrigin::model}).doneResult();
        code = result.items.value(0).code;
    });
    std::printf("update_relationships of 3 operations (%s): median %.0f us\n", qPrintable(code), toolUpdateTime);

    int round = 0;
    const double updateTime = medianMicroseconds(runs, [&] {
        ++round;
        std::lock_guard guard(store.lock());
        store.transact([&](RelationshipMemorySnapshot& graph) {
            graph.people.append(PersonRecord{QStringLiteral("new-person-%1").arg(round), QStringLiteral("New %1").arg(round),
                                             {}, std::nullopt, now, now});
            graph.projects[round % 500].aliases.append(QStringLiteral("alias %1").arg(round));
            graph.relationships[round % 5000].status = RelationshipStatus::invalidated;
        });
    });
    std::printf("change of 3 records in one transaction (diff, 3 upserts): median %.0f us\n", updateTime);

    RecipientPolicyDecision decision;
    const double evaluateTime = medianMicroseconds(runs, [&] {
        decision = RecipientPolicy::evaluate(QStringLiteral("Person 1999"), QStringLiteral("project-499"),
                                             RelationshipAction::report, store);
    });
    std::printf("RecipientPolicy::evaluate for a known person (decision %d): median %.0f us\n",
                static_cast<int>(decision.kind), evaluateTime);
    return 0;
}
