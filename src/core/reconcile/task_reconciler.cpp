#include "core/reconcile/task_reconciler.h"

#include "core/base/text_units.h"
#include "core/identity/action_text_rules.h"
#include "core/identity/task_group.h"
#include "core/identity/task_identity_rules.h"
#include "core/identity/text_equality.h"
#include "core/reconcile/task_catalog_index.h"
#include "core/reconcile/text_order.h"
#include "core/vision/task_identity_judge.h"

#include <algorithm>

namespace vesk {

namespace {

constexpr qsizetype relationCacheLimit = 512;

const QChar sep1(0x0001);
const QChar sep2(0x0002);
const QChar sep3(0x0003);

// The identity signature of one side of a relation question: its texts exactly as they are.
QString identitySignature(const QString& title, const std::optional<QString>& detail,
                          const std::optional<QString>& deliverable, const std::optional<QString>& projectID,
                          const std::optional<QString>& recipientName, const std::optional<QString>& sourceTaskName,
                          bool explicitNewInstance)
{
    return QStringList{title,
                       detail.value_or(QString()),
                       deliverable.value_or(QString()),
                       projectID.value_or(QString()),
                       recipientName.value_or(QString()),
                       sourceTaskName.value_or(QString()),
                       explicitNewInstance ? QStringLiteral("new-instance") : QStringLiteral("normal")}
        .join(sep1);
}

QString key(const std::optional<QString>& text)
{
    return ActionTextRules::dedupKey(text.value_or(QString()));
}

// The trimmed, non-empty values, each once, in order.
QStringList distinctTrimmed(const QList<std::optional<QString>>& values)
{
    QStringList out;
    for (const auto& value : values) {
        if (!value)
            continue;
        const QString trimmed = text::trimmed(*value);
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return orderedUnique(out);
}

} // namespace

TaskReconciler::TaskReconciler(Judge judge, std::shared_ptr<TaskReconciliationPersistence> persistence, Policy policy)
    : policy_(policy)
    , persistence_(std::move(persistence))
    , rankingFeatures_(std::make_unique<TaskRankingFeatureCache>())
    , judge_(std::move(judge))
{
    Q_ASSERT(persistence_);
}

TaskReconciler::~TaskReconciler() = default;

TaskReconciler::Judge TaskReconciler::judge() const
{
    std::lock_guard guard(lock_);
    return judge_;
}

void TaskReconciler::setJudge(Judge judge)
{
    std::lock_guard guard(lock_);
    judge_ = std::move(judge);
}

QString TaskReconciler::judgeModel() const
{
    std::lock_guard guard(lock_);
    return judgeModel_;
}

void TaskReconciler::setJudgeModel(const QString& model)
{
    std::lock_guard guard(lock_);
    if (model == judgeModel_)
        return;
    judgeModel_ = model;
    relationCache_.clear();
}

qsizetype TaskReconciler::cachedRelationCount() const
{
    std::lock_guard guard(lock_);
    return relationCache_.size();
}

void TaskReconciler::clearRelationCache()
{
    std::lock_guard guard(lock_);
    relationCache_.clear();
}

QString TaskReconciler::relationCacheKey(const TaskObservation& observation, const TaskCatalogItem& candidate,
                                         const QString& model) const
{
    const QString version = QStringList{TaskIdentityJudge::judgePromptVersion, TaskIdentityRules::version, model}.join(
        QLatin1Char('|'));
    QString a = identitySignature(observation.title, observation.detail, observation.deliverable, observation.projectID,
                                  observation.recipientName, observation.sourceTaskName, observation.explicitNewInstance);
    QString b = identitySignature(candidate.title, candidate.detail, candidate.deliverable, candidate.projectID,
                                  candidate.recipientName, candidate.sourceTaskName, candidate.explicitNewInstance);
    if (reconcile::composedLess(b, a))
        std::swap(a, b);
    return sha256(version + sep3 + a + sep2 + b);
}

QString TaskReconciler::relationCacheKey(const TaskObservation& observation, const TaskCatalogItem& candidate) const
{
    return relationCacheKey(observation, candidate, judgeModel());
}

void TaskReconciler::cacheRelation(TaskRelation relation, const TaskObservation& observation,
                                   const TaskCatalogItem& candidate)
{
    if (relation == TaskRelation::unsure)
        return;
    const QString cacheKey = relationCacheKey(observation, candidate);
    std::lock_guard guard(lock_);
    if (relationCache_.size() >= relationCacheLimit)
        relationCache_.clear();
    relationCache_.insert(cacheKey, relation);
}

std::optional<TaskRelation> TaskReconciler::cachedRelation(const TaskObservation& observation,
                                                           const TaskCatalogItem& candidate) const
{
    const QString cacheKey = relationCacheKey(observation, candidate);
    std::lock_guard guard(lock_);
    const auto it = relationCache_.constFind(cacheKey);
    if (it == relationCache_.constEnd())
        return std::nullopt;
    return *it;
}

QList<TaskCatalogItem> TaskReconciler::rankedCandidates(const TaskObservation& observation,
                                                        const TaskCatalogSnapshot& catalog,
                                                        const std::optional<QString>& sourceKey, qint64 limit)
{
    return TaskRelationClassifier::rankedCandidates(observation, catalog, sourceKey, limit);
}

QString TaskReconciler::sha256(const QString& text)
{
    return sha256Hex(text);
}

QString TaskReconciler::contentFingerprint(const TaskObservationBatch& batch)
{
    QStringList signatures;
    signatures.reserve(batch.observations.size());
    for (const TaskObservation& o : batch.observations) {
        signatures.append(QStringList{o.id, ActionTextRules::dedupKey(o.title), key(o.detail), key(o.deliverable),
                                      key(o.sourceTaskName), key(o.projectID), key(o.recipientName), key(o.account),
                                      key(o.environment), key(o.instanceDate),
                                      ActionTextRules::dedupKey(o.acceptanceCriteria.value_or(QStringList()).join(sep1)),
                                      o.userEdited ? QStringLiteral("edited") : QStringLiteral("system")}
                              .join(sep1));
    }
    std::sort(signatures.begin(), signatures.end(), reconcile::composedLess);
    return sha256(signatures.join(sep2));
}

QString TaskReconciler::receiptKey(const QString& sourceKey, const QString& fingerprint)
{
    return QStringLiteral("receipt:") + sha256(sourceKey + sep1 + fingerprint).left(16);
}

QStringList TaskReconciler::orderedUnique(const QStringList& texts)
{
    return vesk::orderedUnique(texts);
}

QString TaskReconciler::pairKey(const QString& a, const QString& b)
{
    return reconcile::scalarLess(b, a) ? b + sep1 + a : a + sep1 + b;
}

QString TaskReconciler::groupID(const QString& key)
{
    return QStringLiteral("group:live:") + sha256(key).left(16);
}

TaskReconciler::GroupDescriptor TaskReconciler::groupDescriptor(const QList<TaskObservation>& observations,
                                                                const QList<TaskCatalogItem>& catalogItems,
                                                                const TaskObservationSource& source)
{
    // 1. One common source task.
    QList<std::optional<QString>> sourceTasks;
    for (const auto& o : observations)
        sourceTasks.append(o.sourceTaskName);
    for (const auto& item : catalogItems)
        sourceTasks.append(item.sourceTaskName);
    if (const QStringList names = distinctTrimmed(sourceTasks); names.size() == 1)
        return {QStringLiteral("source:") + ActionTextRules::dedupKey(names.first()), names.first()};

    // 2. A shared Latin name.
    QStringList titles;
    for (const auto& o : observations)
        titles.append(o.title);
    for (const auto& item : catalogItems)
        titles.append(item.title);
    if (const auto names = TaskRelationClassifier::sharedLatinName(titles); names && !names->isEmpty()) {
        QStringList keys;
        for (const QString& name : *names)
            keys.append(ActionTextRules::dedupKey(name));
        return {QStringLiteral("token:") + keys.join(QLatin1Char('-')), names->join(QLatin1Char(' '))};
    }

    // 3. Latin tokens every member shares, longest first.
    QList<QHash<QString, QString>> maps;
    for (const auto& o : observations)
        maps.append(TaskRelationClassifier::tokenSet(TaskRelationClassifier::tokenText(o.title, o.sourceTaskName)).latin);
    for (const auto& item : catalogItems)
        maps.append(
            TaskRelationClassifier::tokenSet(TaskRelationClassifier::tokenText(item.title, item.sourceTaskName)).latin);
    if (!maps.isEmpty()) {
        QStringList shared;
        for (auto it = maps.first().constBegin(); it != maps.first().constEnd(); ++it) {
            const bool everywhere = std::all_of(maps.begin() + 1, maps.end(), [&](const auto& map) { return map.contains(it.key()); });
            if (everywhere)
                shared.append(it.key());
        }
        if (!shared.isEmpty()) {
            std::sort(shared.begin(), shared.end(), [](const QString& a, const QString& b) {
                const qsizetype la = text::graphemeCount(a);
                const qsizetype lb = text::graphemeCount(b);
                if (la != lb)
                    return la > lb;
                return reconcile::scalarLess(a, b);
            });
            QStringList shown;
            for (qsizetype i = 0; i < std::min<qsizetype>(2, shared.size()); ++i)
                shown.append(maps.first().value(shared[i]));
            return {QStringLiteral("token:") + shared.first(), shown.join(QLatin1Char(' '))};
        }
    }

    // 4. One common project.
    QList<std::optional<QString>> projects;
    for (const auto& o : observations)
        projects.append(o.projectID);
    for (const auto& item : catalogItems)
        projects.append(item.projectID);
    if (const QStringList names = distinctTrimmed(projects); names.size() == 1)
        return {QStringLiteral("project:") + ActionTextRules::dedupKey(names.first()), names.first()};

    // 5. The first catalog item; 6. the batch source.
    if (!catalogItems.isEmpty())
        return {QStringLiteral("catalog:") + catalogItems.first().id, catalogItems.first().title};
    return {QStringLiteral("source:") + source.key(), text::u("相关任务")};
}

} // namespace vesk
