#include "core/relationships/relationship_memory_store.h"

#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_conversation_store.h"
#include "core/agentdb/agent_schema.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/relationships/recipient_policy.h"
#include "core/relationships/relationship_snapshot_document.h"
#include "core/relationships/relationship_sql_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace vesk {

namespace {

const QString relationshipLogTag = QStringLiteral("Relationship");

QString relationshipFailureText(const std::exception& error)
{
    if (const auto* database = dynamic_cast<const AgentDatabaseError*>(&error))
        return database->description();
    return QString::fromUtf8(error.what());
}

void logRelationshipWriteFailure(const QString& description)
{
    logLine(relationshipLogTag, QStringLiteral("关系库写入失败：") + description);
}

// One write counter per database connection, shared by every store over it, so that a store sees
// the writes of another store on the same connection (which SQLite's data_version does not show).
std::shared_ptr<std::atomic<quint64>> relationshipWritesCounter(const AgentDatabase* database)
{
    static std::mutex mutex;
    static std::map<const AgentDatabase*, std::weak_ptr<std::atomic<quint64>>> counters;
    std::lock_guard guard(mutex);
    std::erase_if(counters, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<std::atomic<quint64>>& slot = counters[database];
    std::shared_ptr<std::atomic<quint64>> counter = slot.lock();
    if (!counter) {
        counter = std::make_shared<std::atomic<quint64>>(0);
        slot = counter;
    }
    return counter;
}

// Changes when another connection commits to the database.
qint64 relationshipDataVersion(AgentSQLSession& session)
{
    const QList<AgentSQLRow> rows = session.query(QStringLiteral("PRAGMA data_version"));
    return rows.isEmpty() ? -1 : rows.first().integer(QStringLiteral("data_version")).value_or(-1);
}

// For each text, the position of the project it speaks of most (the earlier one on a tie), -1 for none.
QList<qsizetype> bestProjects(const QList<ProjectRecord>& projects, const QStringList& texts)
{
    QList<QList<ProjectRecord::RelevanceTerm>> terms;
    terms.reserve(projects.size());
    for (const ProjectRecord& project : projects)
        terms.append(project.relevanceTerms());
    QList<qsizetype> best;
    best.reserve(texts.size());
    for (const QString& text : texts) {
        const QString lowered = text.toLower();
        qsizetype found = -1;
        int bestScore = 0;
        for (qsizetype i = 0; i < terms.size(); ++i) {
            const int score = ProjectRecord::relevance(terms[i], lowered);
            if (score > bestScore) { // strictly greater: the earlier project wins a tie
                found = i;
                bestScore = score;
            }
        }
        best.append(found);
    }
    return best;
}

// For each text, the position of the first person (in the graph's order, not the longest mention)
// whose name or alias it mentions, case ignored; -1 for none.
QList<qsizetype> firstPeopleMentioned(const QList<PersonRecord>& people, const QStringList& texts)
{
    QList<std::pair<qsizetype, QString>> terms;
    for (qsizetype i = 0; i < people.size(); ++i) {
        for (QString& term : people[i].mentionTerms())
            terms.append({i, std::move(term)});
    }
    QList<qsizetype> first;
    first.reserve(texts.size());
    for (const QString& text : texts) {
        const auto mentioned = std::find_if(terms.cbegin(), terms.cend(), [&](const auto& term) {
            return text.contains(term.second, Qt::CaseInsensitive);
        });
        first.append(mentioned == terms.cend() ? -1 : mentioned->first);
    }
    return first;
}

} // namespace

RelationshipUpdateAbort::RelationshipUpdateAbort(QString reason)
    : reason_(std::move(reason))
    , what_(reason_.toUtf8())
{
}

RelationshipMemoryStore::RelationshipMemoryStore(const QString& directory, Clock& clock)
    : fileURL_(QDir(directory).filePath(QStringLiteral("graph.json")))
    , clock_(clock)
{
    QDir().mkpath(directory); // a failure shows as the open failure below
    try {
        database_ = AgentDatabase::open(QDir(directory).filePath(QStringLiteral("agent.sqlite")),
                                        AgentSchema::migrations());
    } catch (const std::exception& error) {
        logLine(relationshipLogTag, QStringLiteral("agent.sqlite 无法打开，关系库本次只在内存里工作：")
                                        + relationshipFailureText(error));
        openFailure_ = QStringLiteral("关系记忆不会被保存：agent.sqlite 打不开（") + databaseFailureReason(error)
            + QStringLiteral("），本次的改动只留到退出");
    }
    if (database_)
        writes_ = relationshipWritesCounter(database_.get());
    importLegacyFile();
    if (database_) {
        seedDefaultsIfNeeded();
    } else if (memory_.people.isEmpty() && memory_.projects.isEmpty()) {
        memory_ = seededSnapshot(clock_.now());
    }
}

RelationshipMemoryStore::RelationshipMemoryStore(std::shared_ptr<AgentDatabase> database,
                                                 std::optional<QString> legacyFile, Clock& clock)
    : database_(std::move(database))
    , clock_(clock)
{
    fileURL_ = legacyFile ? *legacyFile
                          : QFileInfo(database_->url()).dir().filePath(QStringLiteral("relationship-memory/graph.json"));
    writes_ = relationshipWritesCounter(database_.get());
    importLegacyFile();
}

void RelationshipMemoryStore::importLegacyFile()
{
    const std::optional<QByteArray> bytes = JsonFile::readFile(fileURL_);
    if (!bytes)
        return;
    RelationshipMemorySnapshot graph;
    try {
        graph = RelationshipSnapshotDocument::decode(*bytes);
    } catch (const DecodeError&) {
        return; // tried again, silently, at the next start
    }
    if (!database_) {
        memory_ = std::move(graph);
        return;
    }
    try {
        RelationshipSQLStorage::importLegacy(graph, AgentConversationStore::fingerprint(*bytes), *database_,
                                             clock_.now());
    } catch (const std::exception& error) {
        logLine(relationshipLogTag, QStringLiteral("旧关系文件迁移失败，保持原样：") + relationshipFailureText(error));
        return;
    }
    tablesChangedElsewhere();
    // Imported now or before: either way the file has done its work and is kept aside.
    QString backup = fileURL_ + QStringLiteral(".pre-agent-db.bak");
    for (int counter = 2; QFileInfo::exists(backup); ++counter)
        backup = fileURL_ + QStringLiteral(".pre-agent-db.bak.") + QString::number(counter);
    QFile file(fileURL_);
    if (!file.rename(backup))
        logLine(relationshipLogTag, QStringLiteral("旧关系文件改名备份失败：") + file.errorString());
}

void RelationshipMemoryStore::seedDefaultsIfNeeded()
{
    if (!database_)
        return;
    std::lock_guard guard(lock_);
    try {
        if (RelationshipSQLStorage::seedOnce(seededSnapshot(clock_.now()), *database_))
            tablesChangedElsewhere();
    } catch (const std::exception&) {
        // No marker was written, so the next start seeds again.
    }
}

void RelationshipMemoryStore::tablesChangedElsewhere()
{
    cached_ = false;
    ++*writes_;
}

bool RelationshipMemoryStore::isCurrent(AgentSQLSession& session) const
{
    return cached_ && cachedWrites_ == writes_->load() && cachedDataVersion_ == relationshipDataVersion(session);
}

RelationshipMemorySnapshot RelationshipMemoryStore::seededSnapshot(const QDateTime& now)
{
    RelationshipMemorySnapshot seed;
    seed.people = {PersonRecord{QStringLiteral("person-lanchuan"), QStringLiteral("岚川"),
                                {QStringLiteral("季桐"), QStringLiteral("季桐(岚川)")}, QStringLiteral("所支持业务方的老板"),
                                now, now}};
    seed.projects = {
        ProjectRecord{QStringLiteral("project-vesk"), QStringLiteral("Vesk"),
                      {QStringLiteral("vesk"), QStringLiteral("Vesk.app")}, QStringLiteral("personal_tool"),
                      InformationVisibility::privateOnly, QStringLiteral("用户"), now, now},
        ProjectRecord{QStringLiteral("project-world-model-evaluation"), QStringLiteral("世界模型评测"),
                      {QStringLiteral("世界模型"), QStringLiteral("GPT-6 调研"), QStringLiteral("MarbleTradeTrial"),
                       QStringLiteral("数字人评测")},
                      QStringLiteral("supported_business"), InformationVisibility::namedStakeholders, std::nullopt, now,
                      now}};
    seed.relationships = {PersonProjectRelationship::make(
        {QStringLiteral("relation-lanchuan-world-model"), QStringLiteral("person-lanchuan"),
         QStringLiteral("project-world-model-evaluation"), QStringLiteral("supported_business_owner"),
         {RelationshipAction::report, RelationshipAction::align}, RelationshipFactSource::userConfirmed, 1.0,
         RelationshipStatus::active, QStringLiteral("用户明确说明：岚川是所支持业务方的老板，仅适用于相关业务，不涉及 Vesk"),
         std::nullopt, now, now})};
    return seed;
}

RelationshipMemorySnapshot RelationshipMemoryStore::current() const
{
    if (database_) {
        try {
            database_->read([this](AgentSQLSession& session) {
                if (isCurrent(session))
                    return;
                cached_ = false;
                // Marks taken before the load: a write that ends after them makes the graph stale.
                const quint64 writes = writes_->load();
                const qint64 dataVersion = relationshipDataVersion(session);
                memory_ = RelationshipSQLStorage::load(session);
                cached_ = true;
                cachedWrites_ = writes;
                cachedDataVersion_ = dataVersion;
            });
        } catch (const std::exception&) {
            // A read that cannot load answers from the last graph read or written.
        }
    }
    return memory_;
}

RelationshipMemorySnapshot RelationshipMemoryStore::snapshot() const
{
    std::lock_guard guard(lock_);
    return current();
}

QList<PersonRecord> RelationshipMemoryStore::people() const { return snapshot().people; }
QList<ProjectRecord> RelationshipMemoryStore::projects() const { return snapshot().projects; }
QList<PersonProjectRelationship> RelationshipMemoryStore::relationships() const { return snapshot().relationships; }
QList<RelationshipCorrection> RelationshipMemoryStore::corrections() const { return snapshot().corrections; }
QList<RelationshipInvalidation> RelationshipMemoryStore::invalidations() const { return snapshot().invalidations; }

std::optional<ProjectRecord> RelationshipMemoryStore::projectMatching(const QString& text) const
{
    const RelationshipMemorySnapshot graph = snapshot();
    const qsizetype best = bestProjects(graph.projects, {text}).first();
    return best >= 0 ? std::optional<ProjectRecord>(graph.projects[best]) : std::nullopt;
}

std::optional<ProjectRecord> RelationshipMemoryStore::project(const std::optional<QString>& id) const
{
    if (!id)
        return std::nullopt;
    const RelationshipMemorySnapshot graph = snapshot(); // const: reading never copies the lists
    for (const ProjectRecord& project : graph.projects) {
        if (project.id == *id)
            return project;
    }
    return std::nullopt;
}

std::optional<PersonRecord> RelationshipMemoryStore::person(const QString& name) const
{
    const QString wanted = normalizedPersonName(name);
    const RelationshipMemorySnapshot graph = snapshot();
    for (const PersonRecord& person : graph.people) {
        if (person.matchesNormalized(wanted))
            return person;
    }
    return std::nullopt;
}

std::optional<PersonRecord> RelationshipMemoryStore::personMentionedIn(const QString& text) const
{
    const RelationshipMemorySnapshot graph = snapshot();
    const qsizetype first = firstPeopleMentioned(graph.people, {text}).first();
    return first >= 0 ? std::optional<PersonRecord>(graph.people[first]) : std::nullopt;
}

std::pair<RelationshipMemorySnapshot, RelationshipMemorySnapshot> RelationshipMemoryStore::transact(const Body& body)
{
    if (!database_) {
        RelationshipMemorySnapshot after = memory_;
        body(after);
        RelationshipMemorySnapshot before = std::exchange(memory_, after);
        return {std::move(before), std::move(after)};
    }
    try {
        quint64 writes = 0;
        qint64 dataVersion = 0;
        auto graphs = database_->transaction([&](AgentSQLSession& session) {
            RelationshipMemorySnapshot before = isCurrent(session) ? memory_ : RelationshipSQLStorage::load(session);
            RelationshipMemorySnapshot after = before;
            body(after);
            RelationshipSQLStorage::persist(after, before, session);
            // Counted under the database's lock, before COMMIT: any later write by anyone moves a
            // mark, so the graph kept below is never taken for current after someone else wrote.
            writes = ++*writes_;
            dataVersion = relationshipDataVersion(session);
            return std::make_pair(std::move(before), std::move(after));
        });
        memory_ = graphs.second;
        cached_ = true;
        cachedWrites_ = writes;
        cachedDataVersion_ = dataVersion;
        return graphs;
    } catch (const RelationshipUpdateAbort&) {
        throw;
    } catch (const std::exception& error) {
        logRelationshipWriteFailure(relationshipFailureText(error));
        throw;
    }
}

RelationshipWriteResult RelationshipMemoryStore::mutate(const Body& body)
{
    std::lock_guard guard(lock_);
    try {
        transact(body);
        return {};
    } catch (const std::exception& error) {
        // The log has the whole failure; the page names the reason only.
        return {databaseFailureReason(error)};
    }
}

RelationshipWriteResult RelationshipMemoryStore::upsert(const ProjectRecord& project)
{
    return mutate([&](RelationshipMemorySnapshot& graph) { replace(project, graph.projects); });
}

RelationshipWriteResult RelationshipMemoryStore::upsert(const PersonRecord& person)
{
    return mutate([&](RelationshipMemorySnapshot& graph) { replace(person, graph.people); });
}

RelationshipWriteResult RelationshipMemoryStore::upsert(const PersonProjectRelationship& relation)
{
    return mutate([&](RelationshipMemorySnapshot& graph) {
        for (PersonProjectRelationship& existing : graph.relationships) {
            if (existing.personID == relation.personID && existing.projectID == relation.projectID
                && existing.status == RelationshipStatus::active && rank(existing.source) < rank(relation.source)) {
                existing.status = RelationshipStatus::invalidated;
                existing.updatedAt = relation.updatedAt;
            }
        }
        replace(relation, graph.relationships);
    });
}

RelationshipWriteResult RelationshipMemoryStore::add(const RelationshipCorrection& correction)
{
    return mutate([&](RelationshipMemorySnapshot& graph) { graph.corrections.append(correction); });
}

void RelationshipMemoryStore::add(const RelationshipInvalidation& invalidation)
{
    mutate([&](RelationshipMemorySnapshot& graph) {
        for (const RelationshipInvalidation& existing : graph.invalidations) {
            if (existing.recordKind == invalidation.recordKind && existing.recordID == invalidation.recordID)
                return;
        }
        graph.invalidations.append(invalidation);
    });
}

RelationshipWriteResult RelationshipMemoryStore::setRelationshipStatus(const QString& id, RelationshipStatus status)
{
    const QDateTime now = clock_.now();
    return mutate([&](RelationshipMemorySnapshot& graph) {
        for (PersonProjectRelationship& relation : graph.relationships) {
            if (relation.id == id) {
                relation.status = status;
                relation.updatedAt = now;
                return;
            }
        }
    });
}

RelationshipWriteResult RelationshipMemoryStore::setProjectVisibility(const QString& id,
                                                                      InformationVisibility visibility)
{
    const QDateTime now = clock_.now();
    return mutate([&](RelationshipMemorySnapshot& graph) {
        for (ProjectRecord& project : graph.projects) {
            if (project.id == id) {
                project.visibility = visibility;
                project.updatedAt = now;
                return;
            }
        }
    });
}

RelationshipWriteResult RelationshipMemoryStore::removePerson(const QString& id)
{
    const QDateTime now = clock_.now();
    return mutate([&](RelationshipMemorySnapshot& graph) {
        graph.people.removeIf([&](const PersonRecord& person) { return person.id == id; });
        for (PersonProjectRelationship& relation : graph.relationships) {
            if (relation.personID == id) {
                relation.status = RelationshipStatus::invalidated;
                relation.updatedAt = now;
            }
        }
    });
}

std::optional<PersonProjectRelationship> RelationshipMemoryStore::relationship(const QString& personID,
                                                                              const QString& projectID,
                                                                              RelationshipAction action,
                                                                              const QDateTime& at) const
{
    const RelationshipMemorySnapshot graph = snapshot();
    const PersonProjectRelationship* best = nullptr;
    for (const PersonProjectRelationship& relation : graph.relationships) {
        if (relation.personID != personID || relation.projectID != projectID || !relation.allowedActions.contains(action)
            || !relation.isUsable(at))
            continue;
        // Strictly stronger only, so that ties keep the graph's order.
        if (!best || rank(relation.source) > rank(best->source)
            || (relation.source == best->source && relation.confidence > best->confidence))
            best = &relation;
    }
    return best ? std::optional<PersonProjectRelationship>(*best) : std::nullopt;
}

std::optional<PersonProjectRelationship> RelationshipMemoryStore::proposeRelationship(const QString& personName,
                                                                                     const QString& projectID,
                                                                                     const QStringList& evidence,
                                                                                     const QDateTime& now)
{
    QStringList distinct;
    for (const QString& text : evidence) {
        const QString trimmed = text::trimmed(text);
        if (!trimmed.isEmpty() && !distinct.contains(trimmed))
            distinct.append(trimmed);
    }
    if (distinct.size() < 2 || !project(projectID))
        return std::nullopt;

    PersonRecord person = this->person(personName).value_or(
        PersonRecord{newUUIDString(), personName, {}, std::nullopt, now, now});
    person.updatedAt = now;
    if (!upsert(person).ok())
        return std::nullopt;

    for (const PersonProjectRelationship& relation : relationships()) {
        if (relation.personID == person.id && relation.projectID == projectID
            && (relation.status == RelationshipStatus::proposed || relation.status == RelationshipStatus::active))
            return relation;
    }
    const PersonProjectRelationship candidate = PersonProjectRelationship::make(
        {newUUIDString(), person.id, projectID, QStringLiteral("candidate_collaborator"), {},
         RelationshipFactSource::repeatedDirectEvidence, std::min(0.5 + 0.08 * distinct.size(), 0.78),
         RelationshipStatus::proposed, distinct.mid(0, 3).join(QStringLiteral("；")), std::nullopt, now, now});
    if (!upsert(candidate).ok())
        return std::nullopt;
    return candidate;
}

RelationshipWriteResult RelationshipMemoryStore::confirmRelationship(const QString& id,
                                                                     const std::set<RelationshipAction>& allowedActions)
{
    const QDateTime now = clock_.now();
    return mutate([&](RelationshipMemorySnapshot& graph) {
        for (PersonProjectRelationship& relation : graph.relationships) {
            if (relation.id == id) {
                relation.allowedActions = allowedActions;
                relation.source = RelationshipFactSource::userConfirmed;
                relation.confidence = 1.0;
                relation.status = RelationshipStatus::active;
                relation.updatedAt = now;
                return;
            }
        }
    });
}

RelationshipMemoryStore::CorrectionOutcome RelationshipMemoryStore::recordCorrection(
    const RelationshipCorrection& correction)
{
    CorrectionOutcome outcome{add(correction), std::nullopt};
    const bool concernsRecipient = correction.reason == RelationshipCorrectionReason::wrongPerson
        || correction.reason == RelationshipCorrectionReason::unrelatedProject
        || correction.reason == RelationshipCorrectionReason::noNeedToReport
        || correction.reason == RelationshipCorrectionReason::informationNotShareable;
    if (!outcome.write.ok() || !concernsRecipient || !correction.personID || !correction.projectID)
        return outcome;

    const QDateTime now = clock_.now();
    const PersonProjectRelationship rejected = PersonProjectRelationship::make(
        {newUUIDString(), *correction.personID, *correction.projectID, QStringLiteral("user_rejected_recipient"), {},
         RelationshipFactSource::userConfirmed, 1.0, RelationshipStatus::rejected,
         correction.note.value_or(toRaw(correction.reason)), std::nullopt, now, now});
    outcome.write = mutate([&](RelationshipMemorySnapshot& graph) {
        for (PersonProjectRelationship& relation : graph.relationships) {
            if (relation.personID == rejected.personID && relation.projectID == rejected.projectID
                && relation.status == RelationshipStatus::active) {
                relation.status = RelationshipStatus::invalidated;
                relation.updatedAt = correction.createdAt;
            }
        }
        graph.relationships.append(rejected);
    });
    if (outcome.write.ok())
        outcome.rejected = rejected;
    return outcome;
}

std::optional<QString> RelationshipMemoryStore::context(const std::optional<QString>& projectID) const
{
    const std::optional<ProjectRecord> found = project(projectID);
    if (!found)
        return std::nullopt;
    const QDateTime now = clock_.now();
    const RelationshipMemorySnapshot graph = snapshot();
    QStringList lines;
    for (const PersonProjectRelationship& relation : graph.relationships) {
        if (relation.projectID != found->id || !relation.isUsable(now))
            continue;
        const auto person = std::find_if(graph.people.cbegin(), graph.people.cend(),
                                         [&](const PersonRecord& p) { return p.id == relation.personID; });
        if (person == graph.people.cend())
            continue;
        QStringList actions;
        for (const RelationshipAction action : relation.allowedActions)
            actions.append(toRaw(action));
        actions.sort();
        lines.append(QStringLiteral("- ") + person->name + QStringLiteral("：") + relation.relation
                     + QStringLiteral("；允许动作：") + actions.join(QLatin1Char(',')) + QStringLiteral("；来源：")
                     + toRaw(relation.source));
    }
    static const QString boundaryLabels[] = {QStringLiteral("私有，不得向第三方同步"), QStringLiteral("团队内"),
                                             QStringLiteral("仅限已确认相关方"), QStringLiteral("可公开")};
    QStringList parts{QStringLiteral("【当前项目】") + found->name + QStringLiteral("（") + found->kind + QStringLiteral("）"),
                      QStringLiteral("【信息边界】") + boundaryLabels[static_cast<int>(found->visibility)]};
    if (!lines.isEmpty())
        parts.append(QStringLiteral("【已确认人物关系】\n") + lines.join(QLatin1Char('\n')));
    return parts.join(QLatin1Char('\n'));
}

std::optional<QString> RelationshipMemoryStore::projectID(const QString& matching) const
{
    const std::optional<ProjectRecord> found = projectMatching(matching);
    return found ? std::optional<QString>(found->id) : std::nullopt;
}

std::optional<QString> RelationshipMemoryStore::personName(const QString& mentionedIn) const
{
    const std::optional<PersonRecord> found = personMentionedIn(mentionedIn);
    return found ? std::optional<QString>(found->name) : std::nullopt;
}

RecipientPolicyDecision RelationshipMemoryStore::evaluateRecipient(const QString& personName,
                                                                   const std::optional<QString>& projectID,
                                                                   RelationshipAction action) const
{
    return RecipientPolicy::evaluate(personName, projectID, action, *this);
}

std::optional<QString> RelationshipMemoryStore::personNamed(const QString& name) const
{
    const std::optional<PersonRecord> found = person(name);
    return found ? std::optional<QString>(found->name) : std::nullopt;
}

std::optional<QString> RelationshipMemoryStore::projectWithID(const QString& id) const
{
    const std::optional<ProjectRecord> found = project(id);
    return found ? std::optional<QString>(found->id) : std::nullopt;
}

QList<std::optional<QString>> RelationshipMemoryStore::peopleMentionedIn(const QStringList& texts) const
{
    const RelationshipMemorySnapshot graph = snapshot();
    QList<std::optional<QString>> names;
    names.reserve(texts.size());
    for (const qsizetype first : firstPeopleMentioned(graph.people, texts))
        names.append(first >= 0 ? std::optional<QString>(graph.people[first].name) : std::nullopt);
    return names;
}

QList<std::optional<QString>> RelationshipMemoryStore::projectsMatching(const QStringList& texts) const
{
    const RelationshipMemorySnapshot graph = snapshot();
    QList<std::optional<QString>> ids;
    ids.reserve(texts.size());
    for (const qsizetype best : bestProjects(graph.projects, texts))
        ids.append(best >= 0 ? std::optional<QString>(graph.projects[best].id) : std::nullopt);
    return ids;
}

std::optional<QByteArray> RelationshipMemoryStore::exportData() const
{
    return RelationshipSnapshotDocument::encode(snapshot());
}

} // namespace vesk
