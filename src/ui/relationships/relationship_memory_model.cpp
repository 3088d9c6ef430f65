#include "ui/relationships/relationship_memory_model.h"

#include "core/agentdb/agent_privacy_copy.h"
#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/config/vesk_language.h"
#include "core/config/write_failure_text.h"
#include "core/relationships/relationship_memory_store.h"

#include <QHash>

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
    , proposedList_(new CardRowList(this))
{
    Q_ASSERT(deps_.store && deps_.clock);
    refreshColumns();
}

RelationshipMemoryModel::~RelationshipMemoryModel() = default;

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
        // What a project gets when it was added without a kind.
        {QStringLiteral("other"), QStringLiteral("通用项目")},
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
    // The graph is as it was: only the columns' id lists change.
    refreshColumns();
    emit columnsChanged();
}

QString RelationshipMemoryModel::searchTerm() const
{
    return text::trimmed(query_);
}

namespace {

// The text as the search compares it: every code point case-folded, so a plain substring test
// over folded texts answers what a case-insensitive one over the originals does.
QString foldedForSearch(const QString& text)
{
    QString folded;
    folded.reserve(text.size());
    const char16_t* const begin = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = begin + text.size();
    for (const char16_t* p = begin; p < end;) {
        char32_t code = *p++;
        if (QChar::isHighSurrogate(code) && p < end && QChar::isLowSurrogate(*p))
            code = QChar::surrogateToUcs4(char16_t(code), *p++);
        const char32_t fold = QChar::toCaseFolded(code);
        if (QChar::requiresSurrogates(fold)) {
            folded.append(QChar(QChar::highSurrogate(fold)));
            folded.append(QChar(QChar::lowSurrogate(fold)));
        } else {
            folded.append(QChar(char16_t(fold)));
        }
    }
    return folded;
}

bool anyContains(const QStringList& keys, const QString& foldedTerm)
{
    return std::any_of(keys.begin(), keys.end(), [&](const QString& key) { return key.contains(foldedTerm); });
}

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

// One reading of the store and everything the page derives from it that does not depend on the
// search: the look-ups the cards need and each record's folded search texts. Built when the store
// hands out a graph other than the last one (or the language changed), so a keystroke only tests
// the folded texts and lists the indices that pass.
struct RelationshipMemoryModel::GraphIndex {
    // Held for as long as the index lives: the records' storage stays exactly as read, which is
    // also how a later reading is known to be the same graph.
    RelationshipMemorySnapshot graph;
    bool english = false;
    QHash<QString, QString> projectNames;
    // The people linked to each project (proposed or active relations), as "name (kind)".
    QHash<QString, QStringList> linked;
    // Each person's relations (indices into graph.relationships), in the store's order.
    QHash<QString, QList<qsizetype>> relations;
    // The proposed relations, in the store's order.
    QList<qsizetype> proposed;
    // Per record (same index as in the graph): name, aliases, role and, for a person, each
    // relation's kind label and project name; for a project its kind label and owner.
    QList<QStringList> personKeys;
    QList<QStringList> projectKeys;

    bool reads(const RelationshipMemorySnapshot& other, bool inEnglish) const
    {
        const auto same = [](const auto& a, const auto& b) { return a.size() == b.size() && a.constData() == b.constData(); };
        return english == inEnglish && same(graph.people, other.people) && same(graph.projects, other.projects)
            && same(graph.relationships, other.relationships);
    }
};

// The rows that pass the search, as indices into one index's records, shared by the two columns'
// row builders.
struct RelationshipMemoryModel::ColumnContext {
    std::shared_ptr<const GraphIndex> index;
    QList<qsizetype> projects;
    QList<qsizetype> people;
};

std::shared_ptr<const RelationshipMemoryModel::GraphIndex> RelationshipMemoryModel::graphIndex() const
{
    RelationshipMemorySnapshot graph = deps_.store->snapshot();
    const bool english = VeskLanguage::current().isEnglish();
    if (index_ && index_->reads(graph, english))
        return index_;
    auto index = std::make_shared<GraphIndex>();
    index->graph = std::move(graph);
    index->english = english;
    const RelationshipMemorySnapshot& g = index->graph;
    index->projectNames = projectNamesOf(g.projects);
    QHash<QString, QString> personNames;
    personNames.reserve(g.people.size());
    for (const PersonRecord& person : g.people)
        personNames.insert(person.id, person.name);
    QHash<QString, QString> kindLabels;
    const auto kindLabel = [&kindLabels](const QString& kind) {
        auto label = kindLabels.find(kind);
        if (label == kindLabels.end())
            label = kindLabels.insert(kind, relationKindLabel(kind));
        return *label;
    };
    index->relations.reserve(g.people.size());
    for (qsizetype i = 0; i < g.relationships.size(); ++i) {
        const PersonProjectRelationship& relation = g.relationships.at(i);
        index->relations[relation.personID].append(i);
        if (relation.status == RelationshipStatus::proposed)
            index->proposed.append(i);
        if (relation.status != RelationshipStatus::proposed && relation.status != RelationshipStatus::active)
            continue;
        const auto name = personNames.constFind(relation.personID);
        if (name == personNames.constEnd())
            continue;
        index->linked[relation.projectID].append(*name + P(QStringLiteral("（"), QStringLiteral(" (")) + kindLabel(relation.relation)
                                                 + P(QStringLiteral("）"), QStringLiteral(")")));
    }
    index->personKeys.reserve(g.people.size());
    for (const PersonRecord& person : g.people) {
        QStringList keys{foldedForSearch(person.name)};
        for (const QString& alias : person.aliases)
            keys.append(foldedForSearch(alias));
        if (person.organizationRole)
            keys.append(foldedForSearch(*person.organizationRole));
        for (qsizetype i : index->relations.value(person.id)) {
            const PersonProjectRelationship& relation = g.relationships.at(i);
            keys.append(foldedForSearch(kindLabel(relation.relation)));
            const auto project = index->projectNames.constFind(relation.projectID);
            if (project != index->projectNames.constEnd())
                keys.append(foldedForSearch(*project));
        }
        index->personKeys.append(std::move(keys));
    }
    index->projectKeys.reserve(g.projects.size());
    for (const ProjectRecord& project : g.projects) {
        QStringList keys{foldedForSearch(project.name)};
        for (const QString& alias : project.aliases)
            keys.append(foldedForSearch(alias));
        keys.append(foldedForSearch(projectKindLabel(project.kind)));
        if (project.ownerName)
            keys.append(foldedForSearch(*project.ownerName));
        index->projectKeys.append(std::move(keys));
    }
    index_ = index;
    return index;
}

std::shared_ptr<const RelationshipMemoryModel::ColumnContext> RelationshipMemoryModel::columnContext() const
{
    auto context = std::make_shared<ColumnContext>();
    context->index = graphIndex();
    const GraphIndex& index = *context->index;
    const QString term = foldedForSearch(searchTerm());
    const auto passing = [&term](const QList<QStringList>& keys) {
        QList<qsizetype> found;
        found.reserve(keys.size());
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (term.isEmpty() || anyContains(keys.at(i), term))
                found.append(i);
        }
        return found;
    };
    context->projects = passing(index.projectKeys);
    context->people = passing(index.personKeys);
    return context;
}

QList<PersonRecord> RelationshipMemoryModel::people() const
{
    const auto context = columnContext();
    QList<PersonRecord> found;
    for (qsizetype i : context->people)
        found.append(context->index->graph.people.at(i));
    return found;
}

QList<ProjectRecord> RelationshipMemoryModel::projects() const
{
    const auto context = columnContext();
    QList<ProjectRecord> found;
    for (qsizetype i : context->projects)
        found.append(context->index->graph.projects.at(i));
    return found;
}

QList<PersonProjectRelationship> RelationshipMemoryModel::proposedRelationships() const
{
    const auto index = graphIndex();
    QList<PersonProjectRelationship> proposed;
    for (qsizetype i : index->proposed)
        proposed.append(index->graph.relationships.at(i));
    return proposed;
}

namespace {

using GraphIndex = RelationshipMemoryModel::GraphIndex;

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

QVariantMap projectRow(const GraphIndex& index, const ProjectRecord& project)
{
    const VisibilityFace face = visibilityFace(project.visibility);
    const QStringList people = index.linked.value(project.id);
    QString owner;
    if (project.ownerName && !project.ownerName->isEmpty())
        owner = L10n::format(QStringLiteral("负责人：%@"), *project.ownerName);
    const int visibilityIndex = int(allInformationVisibilities().indexOf(project.visibility));
    return {
        {QStringLiteral("id"), project.id},
        {QStringLiteral("name"), project.name},
        {QStringLiteral("kindLabel"), RelationshipMemoryModel::projectKindLabel(project.kind)},
        {QStringLiteral("kindTint"), RelationshipMemoryModel::projectKindTint(project.kind)},
        {QStringLiteral("ownerText"), owner},
        {QStringLiteral("aliases"), project.aliases},
        {QStringLiteral("visibilityIndex"), visibilityIndex},
        {QStringLiteral("visibilityLabel"), t(visibilityFace(project.visibility).entry)},
        {QStringLiteral("visibilitySymbol"), face.symbol},
        {QStringLiteral("visibilityTint"), face.tint},
        {QStringLiteral("visibilityExplanation"), t(face.explanation)},
        {QStringLiteral("peopleText"), people.isEmpty() ? t(QStringLiteral("暂未关联外部联系人"))
                                                        : L10n::format(QStringLiteral("关联：%@"), people.join(listJoiner()))},
        {QStringLiteral("hasPeople"), !people.isEmpty()},
    };
}

QVariantMap personRow(const GraphIndex& index, const PersonRecord& person)
{
    QVariantList relations;
    for (qsizetype i : index.relations.value(person.id))
        relations.append(relationRow(index.graph.relationships.at(i), index.projectNames));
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
    const auto context = columnContext();
    QVariantList rows;
    for (qsizetype i : context->projects)
        rows.append(projectRow(*context->index, context->index->graph.projects.at(i)));
    return rows;
}

QVariantList RelationshipMemoryModel::personRows() const
{
    const auto context = columnContext();
    QVariantList rows;
    for (qsizetype i : context->people)
        rows.append(personRow(*context->index, context->index->graph.people.at(i)));
    return rows;
}

void RelationshipMemoryModel::refreshColumns()
{
    const std::shared_ptr<const ColumnContext> context = columnContext();
    const RelationshipMemorySnapshot& graph = context->index->graph;
    projectTotal_ = context->projects.size();
    peopleTotal_ = context->people.size();
    QStringList projectIDs;
    projectIDs.reserve(context->projects.size());
    for (qsizetype i : context->projects)
        projectIDs.append(graph.projects.at(i).id);
    QStringList personIDs;
    personIDs.reserve(context->people.size());
    for (qsizetype i : context->people)
        personIDs.append(graph.people.at(i).id);
    // A row is a function of the reading alone (the language is part of it), so while the reading
    // stays the cards that stay are left as they are: showing the page again or a search keystroke
    // builds only the cards that come in.
    const bool rowsChanged = context->index != rowsIndex_;
    projectList_->setRows(
        projectIDs,
        [context](qsizetype i) {
            return projectRow(*context->index, context->index->graph.projects.at(context->projects.at(i)));
        },
        rowsChanged);
    peopleList_->setRows(
        personIDs,
        [context](qsizetype i) {
            return personRow(*context->index, context->index->graph.people.at(context->people.at(i)));
        },
        rowsChanged);
    if (rowsChanged)
        proposedList_->setRows(proposedRowMaps(*context->index));
    rowsIndex_ = context->index;
}

void RelationshipMemoryModel::notifyChanged()
{
    // Before the signals: bindings on them read the columns at once, ahead of any connected slot.
    refreshColumns();
    emit columnsChanged();
    emit changed();
}

QVariantList RelationshipMemoryModel::proposedRows() const
{
    QVariantList rows;
    for (const QVariantMap& row : proposedRowMaps(*graphIndex()))
        rows.append(row);
    return rows;
}

QList<QVariantMap> RelationshipMemoryModel::proposedRowMaps(const GraphIndex& index)
{
    const RelationshipMemorySnapshot& graph = index.graph;
    QHash<QString, QString> personNames;
    for (const PersonRecord& record : graph.people) {
        if (!personNames.contains(record.id))
            personNames.insert(record.id, record.name);
    }
    QList<QVariantMap> rows;
    for (qsizetype i : index.proposed) {
        const PersonProjectRelationship& relation = graph.relationships.at(i);
        const auto person = personNames.constFind(relation.personID);
        const auto project = index.projectNames.constFind(relation.projectID);
        const QString evidence = relation.evidence.value_or(QString());
        rows.append(QVariantMap{
            {QStringLiteral("id"), relation.id},
            {QStringLiteral("personName"), person == personNames.constEnd() ? t(QStringLiteral("未知联系人")) : *person},
            {QStringLiteral("projectName"), project == index.projectNames.constEnd() ? t(QStringLiteral("未知项目")) : *project},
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
    return int(graphIndex()->proposed.size());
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
    return t(AgentPrivacyCopy::relationshipFootnote(deps_.accountServiceConfigured));
}

QString RelationshipMemoryModel::undoText() const
{
    return undoPayload_ ? L10n::format(QStringLiteral("已忘记「%@」"), undoPayload_->person.name) : QString();
}

void RelationshipMemoryModel::appear()
{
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
    if (undoPayload_) {
        undoPayload_.reset();
        emit undoChanged();
    }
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
    setError(error ? writeFailureText(QStringLiteral("关系库没有保存这次修改：%@"), *error) : QString());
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
                forgotten->relations.append(relation);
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
    }
    afterWrite(error);
}

void RelationshipMemoryModel::undoForget()
{
    if (!undoPayload_)
        return;
    RelationshipMemoryStore& store = *deps_.store;
    const ForgottenPerson payload = *undoPayload_;
    const QDateTime now = store.clock().now();
    std::optional<QString> error;
    try {
        // The person and every relation in one write: all of it comes back, or nothing does. A
        // relation deleted meanwhile stays deleted.
        std::lock_guard guard(store.lock());
        store.transact([&](RelationshipMemorySnapshot& graph) {
            RelationshipMemoryStore::replace(payload.person, graph.people);
            for (const PersonProjectRelationship& saved : payload.relations) {
                for (PersonProjectRelationship& relation : graph.relationships) {
                    if (relation.id == saved.id) {
                        relation = saved;
                        relation.updatedAt = now;
                        break;
                    }
                }
            }
        });
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    // After a failed write the offer stays: the user may try again.
    if (!error) {
        undoPayload_.reset();
        emit undoChanged();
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
