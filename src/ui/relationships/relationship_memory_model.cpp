#include "ui/relationships/relationship_memory_model.h"

#include "core/agentdb/agent_privacy_copy.h"
#include "core/base/background.h"
#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/relationships/relationship_memory_store.h"

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vesk {

namespace {

const QString kLogTag = QStringLiteral("Relationship");

QString statusPill(RelationshipStatus status)
{
    switch (status) {
    case RelationshipStatus::proposed: return QStringLiteral("候选关系");
    case RelationshipStatus::active: return QStringLiteral("已确认");
    case RelationshipStatus::rejected: return QStringLiteral("已拒绝");
    case RelationshipStatus::invalidated: return QStringLiteral("已失效");
    }
    return {};
}

QString statusTint(RelationshipStatus status)
{
    switch (status) {
    case RelationshipStatus::proposed: return QStringLiteral("warning");
    case RelationshipStatus::active: return QStringLiteral("success");
    case RelationshipStatus::rejected:
    case RelationshipStatus::invalidated: break;
    }
    return QStringLiteral("textMuted");
}

QString sourceLabel(RelationshipFactSource source)
{
    switch (source) {
    case RelationshipFactSource::userConfirmed: return QStringLiteral("用户确认");
    case RelationshipFactSource::authoritativeDirectory: return QStringLiteral("权威资料");
    case RelationshipFactSource::repeatedDirectEvidence: return QStringLiteral("多次直接证据");
    case RelationshipFactSource::singleObservation: return QStringLiteral("单次观察");
    case RelationshipFactSource::modelInference: return QStringLiteral("模型推断");
    }
    return {};
}

QString actionLabel(RelationshipAction action)
{
    switch (action) {
    case RelationshipAction::send: return QStringLiteral("发送");
    case RelationshipAction::report: return QStringLiteral("汇报");
    case RelationshipAction::notify: return QStringLiteral("通知");
    case RelationshipAction::invite: return QStringLiteral("邀请");
    case RelationshipAction::reply: return QStringLiteral("回复");
    case RelationshipAction::align: return QStringLiteral("对齐");
    }
    return {};
}

struct VisibilityFace {
    QString entry;
    QString explanation;
    QString symbol;
    QString tint;
};

VisibilityFace visibilityFace(InformationVisibility visibility)
{
    switch (visibility) {
    case InformationVisibility::privateOnly:
        return {QStringLiteral("私有"), QStringLiteral("仅自己可见 · 严禁在发给任何第三方的消息或汇报中提及此项目"),
                QStringLiteral("lock.fill"), QStringLiteral("warning")};
    case InformationVisibility::team:
        return {QStringLiteral("团队内"), QStringLiteral("内部共享 · 仅允许对同团队已核实的协作者提及"),
                QStringLiteral("person.2"), QStringLiteral("info")};
    case InformationVisibility::namedStakeholders:
        return {QStringLiteral("指定相关方"), QStringLiteral("定向披露 · 仅允许向下方已核实的业务相关方汇报或对齐"),
                QStringLiteral("checkmark.shield.fill"), QStringLiteral("accent")};
    case InformationVisibility::publicInformation:
        return {QStringLiteral("可公开"), QStringLiteral("公开信息 · 对外沟通时可正常引用"), QStringLiteral("globe"),
                QStringLiteral("success")};
    }
    return {};
}

// confidence × 100 truncated toward zero; what is not a finite number in range shows as 0.
qint64 percentOf(double confidence)
{
    const double product = confidence * 100.0;
    if (!std::isfinite(product) || product < 0 || product > 1e15)
        return 0;
    return qint64(std::trunc(product));
}

QString t(const QString& key)
{
    return L10n::string(key);
}

// Between the items of a list written into one line.
QString listJoiner()
{
    return P(QStringLiteral("、"), QStringLiteral(", "));
}

} // namespace

RelationshipMemoryModel::RelationshipMemoryModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
    , projectList_(new CardRowList(this))
    , peopleList_(new CardRowList(this))
{
    Q_ASSERT(deps_.store && deps_.clock);
    refreshColumns();
}

RelationshipMemoryModel::~RelationshipMemoryModel()
{
    undoExpiry_.request_stop();
}

QString RelationshipMemoryModel::relationKindLabel(const QString& kind)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("supported_business_owner"), QStringLiteral("业务方负责人")},
        {QStringLiteral("candidate_collaborator"), QStringLiteral("候选协作者")},
        {QStringLiteral("user_rejected_recipient"), QStringLiteral("已拒绝作为接收方")},
        {QStringLiteral("owner"), QStringLiteral("项目负责人")},
        {QStringLiteral("collaborator"), QStringLiteral("协作者")},
        {QStringLiteral("stakeholder"), QStringLiteral("业务相关方")},
        {QString(), QStringLiteral("关联联系人")},
    };
    const auto found = labels.constFind(text::trimmed(kind));
    return found == labels.constEnd() ? kind : t(*found);
}

QString RelationshipMemoryModel::projectKindLabel(const QString& kind)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("personal_tool"), QStringLiteral("个人工具")},
        {QStringLiteral("supported_business"), QStringLiteral("支持的业务")},
        {QStringLiteral("internal_project"), QStringLiteral("内部项目")},
        {QStringLiteral("client_project"), QStringLiteral("客户项目")},
        {QStringLiteral("research"), QStringLiteral("调研课题")},
        {QString(), QStringLiteral("通用项目")},
    };
    const auto found = labels.constFind(text::trimmed(kind));
    return found == labels.constEnd() ? kind : t(*found);
}

QString RelationshipMemoryModel::projectKindTint(const QString& kind)
{
    const QString key = text::trimmed(kind);
    if (key == QLatin1String("personal_tool") || key == QStringLiteral("个人工具"))
        return QStringLiteral("info");
    if (key == QLatin1String("supported_business") || key == QStringLiteral("支持的业务"))
        return QStringLiteral("accent");
    return QStringLiteral("textSecondary");
}

void RelationshipMemoryModel::setQuery(const QString& query)
{
    if (query_ == query)
        return;
    query_ = query;
    emit queryChanged();
    notifyChanged();
}

QString RelationshipMemoryModel::searchTerm() const
{
    return text::trimmed(query_);
}

bool RelationshipMemoryModel::personMatches(const PersonRecord& person, const QString& term,
                                            const QList<PersonProjectRelationship>& relations,
                                            const QHash<QString, QString>& projectNames) const
{
    const auto has = [&term](const QString& text) { return text.contains(term, Qt::CaseInsensitive); };
    if (has(person.name) || std::any_of(person.aliases.begin(), person.aliases.end(), has))
        return true;
    if (person.organizationRole && has(*person.organizationRole))
        return true;
    for (const PersonProjectRelationship& relation : relations) {
        if (relation.personID != person.id)
            continue;
        if (has(relationKindLabel(relation.relation)))
            return true;
        const auto project = projectNames.constFind(relation.projectID);
        if (project != projectNames.constEnd() && has(*project))
            return true;
    }
    return false;
}

namespace {

// Each project's name under its id; the first of several with one id, as the store finds it.
QHash<QString, QString> projectNamesOf(const QList<ProjectRecord>& projects)
{
    QHash<QString, QString> names;
    names.reserve(projects.size());
    for (const ProjectRecord& project : projects) {
        if (!names.contains(project.id))
            names.insert(project.id, project.name);
    }
    return names;
}

} // namespace

QList<PersonRecord> RelationshipMemoryModel::matchingPeople(const RelationshipMemorySnapshot& graph) const
{
    const QString term = searchTerm();
    if (term.isEmpty())
        return graph.people;
    // Only the relations of people not found by their own names are looked at; grouped once.
    QHash<QString, QList<PersonProjectRelationship>> byPerson;
    for (const PersonProjectRelationship& relation : graph.relationships)
        byPerson[relation.personID].append(relation);
    const QHash<QString, QString> projectNames = projectNamesOf(graph.projects);
    QList<PersonRecord> found;
    for (const PersonRecord& person : graph.people) {
        if (personMatches(person, term, byPerson.value(person.id), projectNames))
            found.append(person);
    }
    return found;
}

QList<ProjectRecord> RelationshipMemoryModel::matchingProjects(const QList<ProjectRecord>& all) const
{
    const QString term = searchTerm();
    if (term.isEmpty())
        return all;
    const auto has = [&term](const QString& text) { return text.contains(term, Qt::CaseInsensitive); };
    QList<ProjectRecord> found;
    for (const ProjectRecord& project : all) {
        if (has(project.name) || std::any_of(project.aliases.begin(), project.aliases.end(), has)
            || has(projectKindLabel(project.kind)) || (project.ownerName && has(*project.ownerName)))
            found.append(project);
    }
    return found;
}

QList<PersonRecord> RelationshipMemoryModel::people() const
{
    return matchingPeople(deps_.store->snapshot());
}

QList<ProjectRecord> RelationshipMemoryModel::projects() const
{
    return matchingProjects(deps_.store->projects());
}

QList<PersonProjectRelationship> RelationshipMemoryModel::proposedRelationships() const
{
    QList<PersonProjectRelationship> proposed;
    for (const PersonProjectRelationship& relation : deps_.store->relationships()) {
        if (relation.status == RelationshipStatus::proposed)
            proposed.append(relation);
    }
    return proposed;
}

namespace {

// What the cards of one reading of the store are built from: the rows that pass the search and
// the lookups their cards need, shared by the two columns' row builders.
struct ColumnContext {
    QList<ProjectRecord> projects;
    QList<PersonRecord> people;
    QHash<QString, QString> projectNames;
    // The people linked to each project (proposed or active relations), as "name (kind)".
    QHash<QString, QStringList> linked;
    // Each shown person's relations, in the store's order.
    QHash<QString, QList<PersonProjectRelationship>> relations;
};

QVariantMap relationRow(const PersonProjectRelationship& relation, const QHash<QString, QString>& projectNames)
{
    QString line = L10n::format(QStringLiteral("来源：%@ · 可信度 %lld%%"), t(sourceLabel(relation.source)),
                                percentOf(relation.confidence));
    if (!relation.allowedActions.empty()) {
        QStringList labels;
        for (RelationshipAction action : relation.allowedActions)
            labels.append(t(actionLabel(action)));
        std::sort(labels.begin(), labels.end());
        line += QLatin1Char(' ') + L10n::format(QStringLiteral("· 允许：%@"), labels.join(listJoiner()));
    }
    const auto name = projectNames.constFind(relation.projectID);
    return {
        {QStringLiteral("id"), relation.id},
        {QStringLiteral("projectName"), name == projectNames.constEnd() ? t(QStringLiteral("未知项目")) : *name},
        {QStringLiteral("kindLabel"), RelationshipMemoryModel::relationKindLabel(relation.relation)},
        {QStringLiteral("status"), toRaw(relation.status)},
        {QStringLiteral("statusText"), t(statusPill(relation.status))},
        {QStringLiteral("statusTint"), statusTint(relation.status)},
        {QStringLiteral("evidence"), relation.evidence.value_or(QString())},
        {QStringLiteral("detailLine"), line},
    };
}

std::shared_ptr<ColumnContext> columnContext(const RelationshipMemorySnapshot& graph, QList<ProjectRecord> projects,
                                             QList<PersonRecord> people)
{
    auto context = std::make_shared<ColumnContext>();
    context->projectNames = projectNamesOf(graph.projects);
    QHash<QString, QString> personNames;
    personNames.reserve(graph.people.size());
    for (const PersonRecord& person : graph.people)
        personNames.insert(person.id, person.name);
    for (const PersonRecord& person : people)
        context->relations.insert(person.id, {});
    QHash<QString, QString> kindLabels;
    for (const PersonProjectRelationship& relation : graph.relationships) {
        const auto items = context->relations.find(relation.personID);
        if (items != context->relations.end())
            items->append(relation);
        if (relation.status != RelationshipStatus::proposed && relation.status != RelationshipStatus::active)
            continue;
        const auto name = personNames.constFind(relation.personID);
        if (name == personNames.constEnd())
            continue;
        auto label = kindLabels.find(relation.relation);
        if (label == kindLabels.end())
            label = kindLabels.insert(relation.relation, RelationshipMemoryModel::relationKindLabel(relation.relation));
        context->linked[relation.projectID].append(*name + P(QStringLiteral("（"), QStringLiteral(" (")) + *label
                                                   + P(QStringLiteral("）"), QStringLiteral(")")));
    }
    context->projects = std::move(projects);
    context->people = std::move(people);
    return context;
}

QVariantMap projectRow(const ColumnContext& context, const ProjectRecord& project)
{
    const VisibilityFace face = visibilityFace(project.visibility);
    const QStringList people = context.linked.value(project.id);
    QString owner;
    if (project.ownerName && !project.ownerName->isEmpty())
        owner = L10n::format(QStringLiteral("负责人：%@"), *project.ownerName);
    return {
        {QStringLiteral("id"), project.id},
        {QStringLiteral("name"), project.name},
        {QStringLiteral("kindLabel"), RelationshipMemoryModel::projectKindLabel(project.kind)},
        {QStringLiteral("kindTint"), RelationshipMemoryModel::projectKindTint(project.kind)},
        {QStringLiteral("ownerText"), owner},
        {QStringLiteral("aliases"), project.aliases},
        {QStringLiteral("visibilityIndex"), int(allInformationVisibilities().indexOf(project.visibility))},
        {QStringLiteral("visibilitySymbol"), face.symbol},
        {QStringLiteral("visibilityTint"), face.tint},
        {QStringLiteral("visibilityExplanation"), t(face.explanation)},
        {QStringLiteral("peopleText"), people.isEmpty() ? t(QStringLiteral("暂未关联外部联系人"))
                                                        : L10n::format(QStringLiteral("关联：%@"), people.join(listJoiner()))},
        {QStringLiteral("hasPeople"), !people.isEmpty()},
    };
}

QVariantMap personRow(const ColumnContext& context, const PersonRecord& person)
{
    QVariantList relations;
    for (const PersonProjectRelationship& relation : context.relations.value(person.id))
        relations.append(relationRow(relation, context.projectNames));
    const QStringList characters = text::graphemes(person.name);
    const bool hasRole = person.organizationRole && !person.organizationRole->isEmpty();
    return {
        {QStringLiteral("id"), person.id},
        {QStringLiteral("name"), person.name},
        {QStringLiteral("initial"), characters.isEmpty() ? QString() : characters.first()},
        {QStringLiteral("hasRole"), hasRole},
        {QStringLiteral("role"), hasRole ? *person.organizationRole : t(QStringLiteral("未标注职务"))},
        {QStringLiteral("aliasesText"), person.aliases.isEmpty()
             ? QString()
             : L10n::format(QStringLiteral("别名：%@"), person.aliases.join(listJoiner()))},
        {QStringLiteral("relations"), relations},
        {QStringLiteral("nameOnlyDetail"),
         L10n::format(
             QStringLiteral("Vesk 曾在你的工作画面或对话中见过这个名字，但尚未确定 Ta 参与哪个项目。你可以在对话中补充说明（如「%@负责某某项目」），或点击右上角「忘记这条」移除。"),
             person.name)},
    };
}

} // namespace

QVariantList RelationshipMemoryModel::projectRows() const
{
    const RelationshipMemorySnapshot graph = deps_.store->snapshot();
    const auto context = columnContext(graph, matchingProjects(graph.projects), {});
    QVariantList rows;
    for (const ProjectRecord& project : context->projects)
        rows.append(projectRow(*context, project));
    return rows;
}

QVariantList RelationshipMemoryModel::personRows() const
{
    const RelationshipMemorySnapshot graph = deps_.store->snapshot();
    const auto context = columnContext(graph, {}, matchingPeople(graph));
    QVariantList rows;
    for (const PersonRecord& person : context->people)
        rows.append(personRow(*context, person));
    return rows;
}

void RelationshipMemoryModel::refreshColumns()
{
    const RelationshipMemorySnapshot graph = deps_.store->snapshot();
    const std::shared_ptr<const ColumnContext> context =
        columnContext(graph, matchingProjects(graph.projects), matchingPeople(graph));
    projectTotal_ = context->projects.size();
    peopleTotal_ = context->people.size();
    QStringList projectIDs;
    projectIDs.reserve(context->projects.size());
    for (const ProjectRecord& project : context->projects)
        projectIDs.append(project.id);
    QStringList personIDs;
    personIDs.reserve(context->people.size());
    for (const PersonRecord& person : context->people)
        personIDs.append(person.id);
    projectList_->setRows(projectIDs, [context](qsizetype i) { return projectRow(*context, context->projects.at(i)); });
    peopleList_->setRows(personIDs, [context](qsizetype i) { return personRow(*context, context->people.at(i)); });
}

void RelationshipMemoryModel::notifyChanged()
{
    // Before the signal: bindings on it read the columns at once, ahead of any connected slot.
    refreshColumns();
    emit changed();
}

QVariantList RelationshipMemoryModel::proposedRows() const
{
    const RelationshipMemorySnapshot graph = deps_.store->snapshot();
    QHash<QString, QString> personNames;
    for (const PersonRecord& record : graph.people) {
        if (!personNames.contains(record.id))
            personNames.insert(record.id, record.name);
    }
    const QHash<QString, QString> projectNames = projectNamesOf(graph.projects);
    QVariantList rows;
    for (const PersonProjectRelationship& relation : graph.relationships) {
        if (relation.status != RelationshipStatus::proposed)
            continue;
        const auto person = personNames.constFind(relation.personID);
        const auto project = projectNames.constFind(relation.projectID);
        const QString evidence = relation.evidence.value_or(QString());
        rows.append(QVariantMap{
            {QStringLiteral("id"), relation.id},
            {QStringLiteral("personName"), person == personNames.constEnd() ? t(QStringLiteral("未知联系人")) : *person},
            {QStringLiteral("projectName"), project == projectNames.constEnd() ? t(QStringLiteral("未知项目")) : *project},
            {QStringLiteral("kindText"), QStringLiteral("· ") + relationKindLabel(relation.relation)},
            {QStringLiteral("evidenceText"),
             evidence.isEmpty() ? QString() : L10n::format(QStringLiteral("依据：%@"), evidence)},
        });
    }
    return rows;
}

int RelationshipMemoryModel::projectCount() const
{
    return int(projectTotal_);
}

int RelationshipMemoryModel::peopleCount() const
{
    return int(peopleTotal_);
}

int RelationshipMemoryModel::proposedCount() const
{
    return int(proposedRelationships().size());
}

QString RelationshipMemoryModel::proposedHeader() const
{
    return L10n::format(QStringLiteral("有 %lld 条新识别的候选关系等待你核实"), qint64(proposedCount()));
}

QString RelationshipMemoryModel::projectsEmptyTitle() const
{
    return t(searchTerm().isEmpty() ? QStringLiteral("暂无记录的项目") : QStringLiteral("没有匹配的项目"));
}

QString RelationshipMemoryModel::projectsEmptyDetail() const
{
    return t(searchTerm().isEmpty() ? QStringLiteral("当你处理具体项目或在对话中提及时，Vesk 会自动将项目归档到这里。")
                                    : QStringLiteral("尝试更换搜索词，或清空搜索框查看全部项目。"));
}

QString RelationshipMemoryModel::peopleEmptyTitle() const
{
    return t(searchTerm().isEmpty() ? QStringLiteral("暂无识别到的联系人") : QStringLiteral("没有匹配的联系人"));
}

QString RelationshipMemoryModel::peopleEmptyDetail() const
{
    return t(searchTerm().isEmpty() ? QStringLiteral("当截屏或对话中出现明确协作人物时，Vesk 会自动整理到此处供你核对。")
                                    : QStringLiteral("尝试更换搜索关键词，或清空搜索框查看全部联系人。"));
}

QStringList RelationshipMemoryModel::collapsedGroupList() const
{
    QStringList list(collapsedGroups_.begin(), collapsedGroups_.end());
    list.sort();
    return list;
}

QStringList RelationshipMemoryModel::visibilityLabels() const
{
    QStringList labels;
    for (InformationVisibility visibility : allInformationVisibilities())
        labels.append(t(visibilityFace(visibility).entry));
    return labels;
}

QString RelationshipMemoryModel::footnote() const
{
    return t(AgentPrivacyCopy::relationshipFootnote());
}

QString RelationshipMemoryModel::undoText() const
{
    return undoPayload_ ? L10n::format(QStringLiteral("已忘记「%@」"), undoPayload_->person.name) : QString();
}

void RelationshipMemoryModel::appear()
{
    undoExpiry_.request_stop();
    undoExpiry_ = std::stop_source();
    query_.clear();
    collapsedGroups_.clear();
    undoPayload_.reset();
    errorText_.clear();
    emit queryChanged();
    emit collapsedGroupsChanged();
    emit undoChanged();
    emit errorChanged();
    notifyChanged();
}

void RelationshipMemoryModel::disappear()
{
    // The removal stands; only the chance to undo it goes with the page.
    undoExpiry_.request_stop();
}

void RelationshipMemoryModel::toggleGroup(const QString& group)
{
    if (!collapsedGroups_.remove(group))
        collapsedGroups_.insert(group);
    emit collapsedGroupsChanged();
}

void RelationshipMemoryModel::setError(const QString& text)
{
    if (errorText_ == text)
        return;
    errorText_ = text;
    emit errorChanged();
}

void RelationshipMemoryModel::dismissError()
{
    setError(QString());
}

void RelationshipMemoryModel::afterWrite(const std::optional<QString>& error)
{
    // The store has logged the failure; the page says it, or clears an older one.
    setError(error ? L10n::format(QStringLiteral("关系库没有保存这次修改：%@"), *error) : QString());
    ++revision_;
    notifyChanged();
}

void RelationshipMemoryModel::confirmRelationship(const QString& id)
{
    afterWrite(deps_.store->confirmRelationship(id, {RelationshipAction::report, RelationshipAction::align}).error);
}

void RelationshipMemoryModel::rejectRelationship(const QString& id)
{
    afterWrite(deps_.store->setRelationshipStatus(id, RelationshipStatus::rejected).error);
}

void RelationshipMemoryModel::invalidateRelationship(const QString& id)
{
    afterWrite(deps_.store->setRelationshipStatus(id, RelationshipStatus::invalidated).error);
}

void RelationshipMemoryModel::setProjectVisibility(const QString& projectID, int index)
{
    const QList<InformationVisibility> all = allInformationVisibilities();
    if (index < 0 || index >= all.size())
        return;
    afterWrite(deps_.store->setProjectVisibility(projectID, all.at(index)).error);
}

void RelationshipMemoryModel::forget(const QString& personID)
{
    RelationshipMemoryStore& store = *deps_.store;
    const QDateTime now = store.clock().now();
    std::optional<ForgottenPerson> forgotten;
    std::optional<QString> error;
    try {
        // What the undo needs is read in the same hold of the store as the removal, so no other
        // writer can change a status in between.
        std::lock_guard guard(store.lock());
        store.transact([&](RelationshipMemorySnapshot& graph) {
            const auto person = std::find_if(graph.people.begin(), graph.people.end(),
                                             [&](const PersonRecord& record) { return record.id == personID; });
            if (person == graph.people.end())
                return;
            forgotten = ForgottenPerson{*person, {}};
            graph.people.removeIf([&](const PersonRecord& record) { return record.id == personID; });
            for (PersonProjectRelationship& relation : graph.relationships) {
                if (relation.personID != personID)
                    continue;
                forgotten->relations.append({relation.id, relation.status});
                relation.status = RelationshipStatus::invalidated;
                relation.updatedAt = now;
            }
        });
    } catch (const std::exception& failure) {
        // Rolled back and logged by the store: nothing was forgotten, so nothing can be undone.
        forgotten.reset();
        error = QString::fromUtf8(failure.what());
    }
    if (forgotten) {
        undoPayload_ = std::move(forgotten);
        emit undoChanged();
        scheduleUndoExpiry();
    }
    afterWrite(error);
}

void RelationshipMemoryModel::scheduleUndoExpiry()
{
    undoExpiry_.request_stop();
    undoExpiry_ = std::stop_source();
    const int generation = ++undoGeneration_;
    startDetached(
        [](QPointer<RelationshipMemoryModel> self, Clock* clock, int generation, std::stop_token token) -> QCoro::Task<void> {
            co_await clock->sleep(undoWindow, token);
            // A later forget or an undo owns the payload now.
            if (!self || token.stop_requested() || self->undoGeneration_ != generation || !self->undoPayload_)
                co_return;
            self->undoPayload_.reset();
            emit self->undoChanged();
        }(this, deps_.clock, generation, undoExpiry_.get_token()),
        kLogTag);
}

void RelationshipMemoryModel::undoForget()
{
    if (!undoPayload_)
        return;
    undoExpiry_.request_stop();
    RelationshipMemoryStore& store = *deps_.store;
    const ForgottenPerson payload = *undoPayload_;
    const QDateTime now = store.clock().now();
    std::optional<QString> error;
    try {
        // The person and every status in one write: all of it comes back, or nothing does.
        std::lock_guard guard(store.lock());
        store.transact([&](RelationshipMemorySnapshot& graph) {
            RelationshipMemoryStore::replace(payload.person, graph.people);
            for (const auto& [id, status] : payload.relations) {
                for (PersonProjectRelationship& relation : graph.relationships) {
                    if (relation.id == id) {
                        relation.status = status;
                        relation.updatedAt = now;
                        break;
                    }
                }
            }
        });
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    if (!error) {
        undoPayload_.reset();
        emit undoChanged();
    } else {
        // Still offered: the user may try again while the bar is shown.
        scheduleUndoExpiry();
    }
    afterWrite(error);
}

void RelationshipMemoryModel::exportJSON()
{
    const std::optional<QByteArray> data = deps_.store->exportData();
    if (!data) {
        logLine(kLogTag, QStringLiteral("export: the relationship memory could not be encoded"));
        setError(t(QStringLiteral("关系库无法导出：数据编码失败")));
        return;
    }
    if (!deps_.actions.chooseExportPath)
        return;
    const std::optional<QString> path = deps_.actions.chooseExportPath(exportFileName);
    if (!path || path->isEmpty())
        return;
    QString error;
    if (!JsonFile::writeBytes(*path, *data, &error, JsonFile::Folders::usersOwn)) {
        logLine(kLogTag, QStringLiteral("export to %1 failed: %2").arg(*path, error));
        setError(L10n::format(QStringLiteral("导出失败：%@"), error));
        return;
    }
    setError(QString());
}

} // namespace vesk
