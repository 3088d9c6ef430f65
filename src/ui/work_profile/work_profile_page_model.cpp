#include "ui/work_profile/work_profile_page_model.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/config/vesk_language.h"
#include "core/config/settings_store.h"
#include "core/config/write_failure_text.h"
#include "core/episodes/knowledge_base_store.h"
#include "core/goals/focus_goal_store.h"
#include "core/relationships/relationship_memory_store.h"

#include <QLocale>
#include <QVariantMap>

namespace vesk {

WorkProfilePageModel::WorkProfilePageModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
    , settings_(*deps_.settings)
    , goals_(*deps_.goals)
{
    for (auto signal : {&SettingsStore::displayNameChanged, &SettingsStore::nameAliasesChanged,
                        &SettingsStore::userRoleContextChanged})
        connect(&settings_, signal, this, [this] {
            emit profileChanged();
            emit chipsChanged();
        });
    connect(&settings_, &SettingsStore::knowledgeBaseFolderPathChanged, this, &WorkProfilePageModel::knowledgeChanged);
    connect(&goals_, &FocusGoalStore::focusGoalsChanged, this, [this] {
        emit goalsChanged();
        emit chipsChanged();
    });
    connect(&goals_, &FocusGoalStore::focusGoalsSaved, this, [this] { setSaveFailure(goals_.saveFailure()); });
    refresh();
}

WorkProfilePageModel::~WorkProfilePageModel()
{
    delete goalsSheet_.data();
    delete relationshipsSheet_.data();
}

KnowledgeBaseStore* WorkProfilePageModel::knowledge() const
{
    if (!knowledge_ && deps_.knowledgeBase)
        knowledge_ = deps_.knowledgeBase();
    if (knowledge_ && !knowledgeConnected_) {
        knowledgeConnected_ = true;
        auto* self = const_cast<WorkProfilePageModel*>(this);
        for (auto signal : {&KnowledgeBaseStore::referenceCountChanged, &KnowledgeBaseStore::memoryCountChanged,
                            &KnowledgeBaseStore::lastErrorChanged})
            connect(knowledge_.data(), signal, self, [self] {
                emit self->knowledgeChanged();
                emit self->chipsChanged();
            });
    }
    return knowledge_;
}

QString WorkProfilePageModel::displayName() const { return settings_.displayName(); }
void WorkProfilePageModel::setDisplayName(const QString& text)
{
    settings_.setDisplayName(text);
    setSaveFailure(settings_.preferences().writeFailure());
}
QString WorkProfilePageModel::nameAliases() const { return settings_.nameAliases(); }
void WorkProfilePageModel::setNameAliases(const QString& text)
{
    settings_.setNameAliases(text);
    setSaveFailure(settings_.preferences().writeFailure());
}
QString WorkProfilePageModel::userRoleContext() const { return settings_.userRoleContext(); }
void WorkProfilePageModel::setUserRoleContext(const QString& text)
{
    settings_.setUserRoleContext(text);
    setSaveFailure(settings_.preferences().writeFailure());
}

QString WorkProfilePageModel::saveError() const
{
    return saveFailure_ ? writeFailureText(QStringLiteral("工作资料没有保存：%@"), *saveFailure_) : QString();
}

void WorkProfilePageModel::setSaveFailure(const std::optional<QString>& failure)
{
    if (failure == saveFailure_)
        return;
    saveFailure_ = failure;
    emit saveErrorChanged();
}

bool WorkProfilePageModel::roleCalibrated() const
{
    return !text::isBlank(settings_.userRoleContext());
}

QVariantList WorkProfilePageModel::chips() const
{
    const auto chip = [](const char* icon, const QString& text, bool active) {
        return QVariantMap{{QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("active"), active}};
    };
    const QString name = text::trimmed(settings_.displayName());
    const bool configured = !name.isEmpty() || !text::isBlank(settings_.userRoleContext());
    const int goals = activeGoalCount();
    const KnowledgeBaseStore* base = knowledge();
    const int references = base ? base->referenceCount() : 0;
    return {
        chip("person.fill", name.isEmpty() ? L10n::string(QStringLiteral("未设显示名")) : name, configured),
        chip("target", L10n::format(QStringLiteral("目标 %lld 条"), qint64(goals)), goals != 0),
        chip("person.2.fill", L10n::format(QStringLiteral("联系人 %lld · 项目 %lld"), qint64(people_), qint64(projects_)),
             people_ != 0 || projects_ != 0),
        chip("books.vertical.fill", L10n::format(QStringLiteral("知识库 %lld"), qint64(references)), references >= 1),
    };
}

int WorkProfilePageModel::activeGoalCount() const
{
    return int(goals_.activeFocusGoals().size());
}

QVariantList WorkProfilePageModel::goalRows() const
{
    QVariantList rows;
    const QList<FocusGoal> active = goals_.activeFocusGoals();
    for (qsizetype i = 0; i < active.size() && i < 4; ++i) {
        const FocusGoal& goal = active.at(i);
        rows.append(QVariantMap{
            {QStringLiteral("id"), goal.id},
            {QStringLiteral("position"), QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("text"), text::trimmed(goal.text)},
            {QStringLiteral("deadline"),
             goal.deadline ? VeskLanguage::current().locale().toString(goal.deadline->toLocalTime().date(), QLocale::ShortFormat) : QString()},
        });
    }
    return rows;
}

QString WorkProfilePageModel::peopleCount() const
{
    return L10n::format(QStringLiteral("%lld 位"), qint64(people_));
}

QString WorkProfilePageModel::projectCount() const
{
    return L10n::format(QStringLiteral("%lld 个"), qint64(projects_));
}

QString WorkProfilePageModel::knowledgeBadge() const
{
    const KnowledgeBaseStore* base = knowledge();
    return L10n::format(QStringLiteral("资料 %lld · 记忆 %lld"), qint64(base ? base->referenceCount() : 0),
                        qint64(base ? base->memoryCount() : 0));
}

bool WorkProfilePageModel::knowledgeHasReferences() const
{
    const KnowledgeBaseStore* base = knowledge();
    return base && base->referenceCount() > 0;
}

QString WorkProfilePageModel::selectedFolder() const
{
    const KnowledgeBaseStore* base = knowledge();
    return base ? base->selectedFolder().value_or(QString()) : QString();
}

QString WorkProfilePageModel::knowledgeError() const
{
    if (!folderError_.isEmpty())
        return folderError_;
    const KnowledgeBaseStore* base = knowledge();
    return base ? L10n::string(base->lastErrorText()) : QString();
}

void WorkProfilePageModel::setFolderError(const QString& text)
{
    if (text == folderError_)
        return;
    folderError_ = text;
    emit knowledgeChanged();
}

void WorkProfilePageModel::setShowGoalsSheet(bool show)
{
    if (show == showGoalsSheet())
        return;
    if (show && deps_.makeGoalsSheet) {
        goalsSheet_ = deps_.makeGoalsSheet();
        if (goalsSheet_)
            goalsSheet_->setParent(this);
    } else if (!show) {
        // The sheet's view has gone (its closing ran); the model goes with it.
        goalsSheet_->deleteLater();
        goalsSheet_ = nullptr;
    }
    if (show && !goalsSheet_)
        return;
    emit sheetsChanged();
}

void WorkProfilePageModel::setConfirmClearContext(bool confirm)
{
    if (confirm == confirmClearContext_)
        return;
    confirmClearContext_ = confirm;
    emit sheetsChanged();
}

void WorkProfilePageModel::clearContext()
{
    setConfirmClearContext(false);
    settings_.setUserRoleContext(QString());
    setSaveFailure(settings_.preferences().writeFailure());
    goals_.setFocusGoals({});
}

void WorkProfilePageModel::chooseFolder()
{
    setFolderError(QString());
    if (KnowledgeBaseStore* base = knowledge())
        base->chooseFolder();
}

void WorkProfilePageModel::openBuiltInFolder()
{
    KnowledgeBaseStore* base = knowledge();
    if (!base)
        return;
    setFolderError(QString());
    base->ensureLocalFolder();
    if (deps_.openFolder && !deps_.openFolder(base->defaultFolder()))
        setFolderError(L10n::format(QStringLiteral("无法打开内置目录：%@"), base->defaultFolder()));
}

void WorkProfilePageModel::reindex()
{
    setFolderError(QString());
    if (KnowledgeBaseStore* base = knowledge())
        base->refresh();
}

void WorkProfilePageModel::dropExternalFolder()
{
    setFolderError(QString());
    if (KnowledgeBaseStore* base = knowledge())
        base->useDefaultFolder();
    else
        settings_.setKnowledgeBaseFolderPath(QString());
}

void WorkProfilePageModel::setShowRelationshipMemory(bool show)
{
    if (show == showRelationshipMemory())
        return;
    if (show && deps_.makeRelationshipsSheet) {
        relationshipsSheet_ = deps_.makeRelationshipsSheet();
        if (relationshipsSheet_)
            relationshipsSheet_->setParent(this);
    } else if (!show) {
        relationshipsSheet_->deleteLater();
        relationshipsSheet_ = nullptr;
        // What the sheet changed shows in the counts at once.
        refresh();
    }
    if (show && !relationshipsSheet_)
        return;
    emit sheetsChanged();
}

void WorkProfilePageModel::refresh()
{
    const int people = deps_.relationships ? int(deps_.relationships->people().size()) : 0;
    const int projects = deps_.relationships ? int(deps_.relationships->projects().size()) : 0;
    if (people != people_ || projects != projects_) {
        people_ = people;
        projects_ = projects;
        emit chipsChanged();
    }
}

} // namespace vesk
