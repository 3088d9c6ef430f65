#include "ui/onboarding/onboarding_model.h"

#include "core/agentdb/agent_privacy_copy.h"
#include "core/capture/disk_space_guard.h"
#include "core/capture/permission_manager.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/connectors/product_telemetry.h"
#include "core/dispatch/agent_discovery_service.h"
#include "core/execution/agent_tool_registry.h"
#include "core/goals/focus_goal_store.h"

#include <QVariantMap>

#include <algorithm>

namespace vesk {

namespace {

// Trims white space and line breaks at both ends, nothing inside.
QString trimmedEnds(const QString& text)
{
    return text.trimmed();
}

} // namespace

const QList<AgentTarget>& OnboardingModel::listedAgentTargets()
{
    static const QList<AgentTarget> targets{AgentTarget::qoder, AgentTarget::qwenWork, AgentTarget::workBuddy,
                                            AgentTarget::workBuddyAI};
    return targets;
}

OnboardingModel::OnboardingModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
{
    connect(this, &OnboardingModel::observedAppsChanged, this, [this] {
        QStringList keys;
        for (const ObservedAppOption& option : std::as_const(observedApps_))
            keys.append(option.bundleID);
        observedAppList_.setRows(keys, observedAppsVariant());
    });
    connect(deps_.scope, &ObservationScopeSource::scopeChanged, this, [this] {
        emit scopeChanged();
        emit footerChanged();
    });
    // A tool installed or removed while the tools step shows is listed as it is at once.
    connect(&deps_.discovery->notifier(), &AgentDiscoveryNotifier::publishedViewChanged, this, [this] {
        if (step_ == Step::agentTools)
            showDiscovery();
    });
    connect(deps_.permissions, &PermissionManager::screenRecordingGrantedChanged, this, &OnboardingModel::permissionsChanged);
    connect(deps_.permissions, &PermissionManager::accessibilityGrantedChanged, this, &OnboardingModel::permissionsChanged);
    connect(deps_.permissions, &PermissionManager::guidanceRequested, this, [this](const QString& text) {
        permissionGuidance_ = text;
        emit permissionsChanged();
    });
    if (deps_.diskSpace)
        connect(deps_.diskSpace, &DiskSpaceGuard::fullChanged, this, &OnboardingModel::storageFailureChanged);
}

QString OnboardingModel::storageFailure() const
{
    return deps_.diskSpace ? deps_.diskSpace->message() : QString();
}

void OnboardingModel::track(const QString& event, const QMap<QString, QString>& properties)
{
    if (deps_.track)
        deps_.track(event, properties);
    else
        ProductTelemetry::track(event, properties);
}

QString OnboardingModel::stepTitle() const
{
    switch (step_) {
    case Step::welcome: return QStringLiteral("认识 Vesk");
    case Step::observationScope: return QStringLiteral("观察范围");
    case Step::permissions: return QStringLiteral("数据与权限");
    case Step::agentTools: return QStringLiteral("连接执行 Agent");
    case Step::context: return QStringLiteral("工作上下文");
    }
    return {};
}

QString OnboardingModel::primaryTitle() const
{
    switch (step_) {
    case Step::welcome: return QStringLiteral("开始设置");
    case Step::context: return QStringLiteral("完成并进入 Vesk");
    case Step::observationScope:
    case Step::permissions:
    case Step::agentTools:
        break;
    }
    return QStringLiteral("继续");
}

bool OnboardingModel::primaryEnabled() const
{
    return step_ != Step::observationScope || !showsScopeWarning();
}

void OnboardingModel::setInputDisplayName(const QString& text)
{
    if (inputDisplayName_ == text)
        return;
    inputDisplayName_ = text;
    emit inputsChanged();
}

void OnboardingModel::setInputRole(const QString& text)
{
    if (inputRole_ == text)
        return;
    inputRole_ = text;
    emit inputsChanged();
}

void OnboardingModel::setInputGoal(const QString& text)
{
    if (inputGoal_ == text)
        return;
    inputGoal_ = text;
    emit inputsChanged();
}

bool OnboardingModel::coversSelectedApps() const
{
    return deps_.scope->scope().coverage == ObservationScope::Coverage::selectedApps;
}

int OnboardingModel::selectedAppCount() const
{
    return int(deps_.scope->scope().selectedBundleIDs.size());
}

bool OnboardingModel::showsScopeWarning() const
{
    return coversSelectedApps() && selectedAppCount() == 0;
}

QVariantList OnboardingModel::observedAppsVariant() const
{
    QVariantList rows;
    for (const ObservedAppOption& option : observedApps_) {
        rows.append(QVariantMap{{QStringLiteral("bundleID"), option.bundleID},
                                {QStringLiteral("name"), option.name},
                                {QStringLiteral("program"), option.program.isEmpty() ? option.bundleID : option.program},
                                {QStringLiteral("activeLast7Days"), option.activeLast7Days},
                                {QStringLiteral("selected"), option.selected}});
    }
    return rows;
}

bool OnboardingModel::screenRecordingGranted() const
{
    return deps_.permissions->screenRecordingGranted();
}

bool OnboardingModel::accessibilityGranted() const
{
    return deps_.permissions->accessibilityGranted();
}

QString OnboardingModel::conversationCardDetail() const
{
    return L10n::string(AgentPrivacyCopy::conversationCardDetail(deps_.accountServiceConfigured));
}

QString OnboardingModel::screenshotFlowDetail() const
{
    if (deps_.accountServiceConfigured)
        return L10n::string(QStringLiteral("截图保存在本机。分析经过 Vesk 服务转发给配置的模型；分析结果短期加密缓存用于避免重复请求。截图不进入结构化云同步。"));
    return L10n::string(QStringLiteral("默认只记录窗口文字、不截图。选了截图时，截图保存在本机，分析时用你自己的 API Key 直接发给模型服务商，不经过 Vesk 服务。"));
}

QString OnboardingModel::unsyncedFlowTitle() const
{
    return L10n::string(deps_.accountServiceConfigured ? QStringLiteral("不会同步的内容") : QStringLiteral("没有云同步"));
}

QString OnboardingModel::unsyncedFlowDetail() const
{
    if (deps_.accountServiceConfigured)
        return L10n::string(QStringLiteral("截图、音频、完整聊天、文档正文、密码、API Key 和访问令牌不会进入结构化云同步。"));
    return L10n::string(QStringLiteral("这个版本没有登录与云同步：录制、任务、记忆和关系库只保存在这台电脑上，Vesk 没有自己的服务器。"));
}

QVariantList OnboardingModel::agentTools() const
{
    QVariantList rows;
    for (const AgentTarget target : listedAgentTargets()) {
        const auto it = discoveryTargets_.constFind(target);
        const bool found = it != discoveryTargets_.cend();
        QStringList gaps;
        if (found) {
            for (const QString& gap : it->gaps)
                gaps.append(L10n::string(gap));
        }
        rows.append(QVariantMap{{QStringLiteral("id"), toRaw(target)},
                                // A tool's Chinese name has its English one ("千问办公": "Qwen Work").
                                {QStringLiteral("name"), L10n::string(descriptor(target).displayName)},
                                {QStringLiteral("found"), found},
                                {QStringLiteral("gaps"), gaps.join(L10n::listSeparator())}});
    }
    return rows;
}

// --- Steps ---

void OnboardingModel::appear()
{
    if (!didTrackOnboardingStart_) {
        didTrackOnboardingStart_ = true;
        track(QStringLiteral("onboarding_started"));
    }
    loadExistingContext();
    // A first start on a full disk: said before the user sets anything that would not be kept.
    if (deps_.diskSpace)
        deps_.diskSpace->check();
    deps_.permissions->checkPermissions();
    refreshObservedApps();
    refreshDiscoveryIfNeeded();
}

void OnboardingModel::goBack()
{
    if (step_ == Step::welcome)
        return;
    step_ = Step(int(step_) - 1);
    emit stepChanged();
    emit footerChanged();
    stepEntered();
}

void OnboardingModel::advance(Step target)
{
    step_ = target;
    emit stepChanged();
    emit footerChanged();
    if (target == Step::permissions)
        deps_.permissions->checkPermissions();
    stepEntered();
}

void OnboardingModel::stepEntered()
{
    if (step_ == Step::observationScope)
        refreshObservedApps();
    refreshDiscoveryIfNeeded();
}

void OnboardingModel::primaryAction()
{
    if (!primaryEnabled())
        return;
    switch (step_) {
    case Step::welcome:
        advance(Step::observationScope);
        break;
    case Step::observationScope:
        advance(Step::permissions);
        break;
    case Step::permissions:
        syncCaptureModeWithPermissions();
        advance(Step::agentTools);
        break;
    case Step::agentTools:
        advance(Step::context);
        break;
    case Step::context:
        finishOnboarding();
        break;
    }
}

void OnboardingModel::syncCaptureModeWithPermissions()
{
    if (deps_.permissions->screenRecordingGranted())
        return;
    ObservationScope scope = deps_.scope->scope();
    scope.captureMode = ObservationScope::CaptureMode::textOnly;
    deps_.scope->setScope(scope);
}

void OnboardingModel::loadExistingContext()
{
    inputDisplayName_ = deps_.settings->displayName();
    inputRole_ = deps_.settings->userRoleContext();
    const QList<FocusGoal> active = deps_.goals->activeFocusGoals();
    if (!active.isEmpty()) {
        editingGoalID_ = active.first().id;
        inputGoal_ = active.first().text;
    }
    emit inputsChanged();
}

void OnboardingModel::refreshObservedApps()
{
    const QSet<QString> selected = deps_.scope->scope().selectedBundleIDs;
    QList<ObservedAppOption> apps = deps_.scope->availableApps();
    for (ObservedAppOption& app : apps)
        app.selected = selected.contains(app.bundleID);
    if (apps == observedApps_)
        return;
    observedApps_ = std::move(apps);
    emit observedAppsChanged();
}

void OnboardingModel::refreshDiscoveryIfNeeded()
{
    if (step_ != Step::agentTools)
        return;
    deps_.discovery->refresh();
    showDiscovery();
}

void OnboardingModel::showDiscovery()
{
    if (discoveryTargets_ == deps_.discovery->snapshots())
        return;
    discoveryTargets_ = deps_.discovery->snapshots();
    emit discoveryChanged();
}

// --- The observation scope step ---

void OnboardingModel::chooseCoverage(bool selectedApps)
{
    using Coverage = ObservationScope::Coverage;
    const Coverage coverage = selectedApps ? Coverage::selectedApps : Coverage::allApps;
    ObservationScope scope = deps_.scope->scope();
    if (scope.coverage == coverage)
        return;
    scope.coverage = coverage;
    deps_.scope->setScope(scope);
    track(QStringLiteral("onboarding_observation_scope"),
          {{QStringLiteral("coverage"), selectedApps ? QStringLiteral("部分应用") : QStringLiteral("全量应用")}});
    if (!selectedApps || !scope.selectedBundleIDs.isEmpty())
        return;
    // A first choice of chosen applications ticks the recently used ones.
    QSet<QString> active;
    for (const ObservedAppOption& app : std::as_const(observedApps_)) {
        if (app.activeLast7Days)
            active.insert(app.bundleID);
    }
    scope.selectedBundleIDs = active;
    deps_.scope->setScope(scope);
    for (ObservedAppOption& app : observedApps_)
        app.selected = active.contains(app.bundleID);
    emit observedAppsChanged();
}

void OnboardingModel::toggleApp(const QString& bundleID)
{
    const auto it = std::find_if(observedApps_.begin(), observedApps_.end(),
                                 [&](const ObservedAppOption& app) { return app.bundleID == bundleID; });
    if (it == observedApps_.end())
        return;
    it->selected = !it->selected;
    ObservationScope scope = deps_.scope->scope();
    if (it->selected)
        scope.selectedBundleIDs.insert(bundleID);
    else
        scope.selectedBundleIDs.remove(bundleID);
    emit observedAppsChanged();
    deps_.scope->setScope(scope);
}

// --- The permission step ---

void OnboardingModel::requestScreenRecording()
{
    deps_.permissions->requestScreenRecording();
}

void OnboardingModel::requestAccessibility()
{
    deps_.permissions->requestAccessibility();
}

void OnboardingModel::checkPermissions()
{
    deps_.permissions->checkPermissions();
}

void OnboardingModel::openSystemPreferences()
{
    deps_.permissions->openSystemPreferences();
}

// --- The finish ---

void OnboardingModel::finishOnboarding()
{
    track(QStringLiteral("onboarding_completed"), {{QStringLiteral("completion_path"), QStringLiteral("context_step")}});
    saveProfileContext();
    deps_.settings->preferences().remove(QStringLiteral("vesk_onboarding_session"));
    deps_.router->navigate(NavigationRouter::Page::today);
    // Last: when Vesk stops before this write, the wizard shows again at the next start.
    deps_.settings->setHasCompletedOnboarding(true);
}

void OnboardingModel::saveProfileContext()
{
    deps_.settings->setDisplayName(trimmedEnds(inputDisplayName_));
    deps_.settings->setUserRoleContext(trimmedEnds(inputRole_));
    const QString goal = trimmedEnds(inputGoal_);
    if (goal.isEmpty())
        return;
    FocusGoalStore& goals = *deps_.goals;
    const auto exists = [&goals](const QString& id) {
        const QList<FocusGoal> all = goals.focusGoals();
        return std::any_of(all.cbegin(), all.cend(), [&id](const FocusGoal& g) { return g.id == id; });
    };
    if (!editingGoalID_) {
        const QList<FocusGoal> all = goals.focusGoals();
        const auto same = std::find_if(all.cbegin(), all.cend(),
                                       [&goal](const FocusGoal& g) { return trimmedEnds(g.text) == goal; });
        if (same != all.cend()) {
            editingGoalID_ = same->id;
            goals.updateFocusGoal(same->id, [](FocusGoal& g) { g.isActive = true; });
        } else {
            editingGoalID_ = goals.addFocusGoal(goal, QString());
        }
    }
    // The goal being edited may have been removed meanwhile (on another screen): the typed goal
    // then becomes a new active goal instead of being dropped.
    if (!exists(*editingGoalID_)) {
        editingGoalID_ = goals.addFocusGoal(goal, QString());
        return;
    }
    goals.updateFocusGoal(*editingGoalID_, [&goal](FocusGoal& g) {
        g.text = goal;
        g.isActive = true;
    });
}

} // namespace vesk
