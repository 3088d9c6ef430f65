#pragma once

#include "core/execution/agent_discovery.h"
#include "core/sessions/observation_scope.h"
#include "ui/kit/keyed_row_list.h"
#include "ui/kit/navigation_router.h"
#include "ui/onboarding/observation_scope_source.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

class AgentDiscoveryService;
class DiskSpaceGuard;
class FocusGoalStore;
class PermissionManager;
class SettingsStore;

// The first-run wizard: five steps in a fixed order (welcome, what is observed, permissions, the
// outside agent tools, a little work context) with their footer rules, and the finish that stores
// the context, records the completion and opens the dashboard on today. One model is one showing
// of the wizard: it starts at welcome with empty fields and sends the start event once. Main
// thread; everything in `Dependencies` must outlive it.
class OnboardingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell creates the wizard")
    Q_PROPERTY(int step READ stepIndex NOTIFY stepChanged)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    // The progress title of the current step (a string-table key).
    Q_PROPERTY(QString stepTitle READ stepTitle NOTIFY stepChanged)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY stepChanged)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY footerChanged)
    Q_PROPERTY(bool showsBack READ showsBack NOTIFY stepChanged)
    Q_PROPERTY(QString inputDisplayName READ inputDisplayName WRITE setInputDisplayName NOTIFY inputsChanged)
    Q_PROPERTY(QString inputRole READ inputRole WRITE setInputRole NOTIFY inputsChanged)
    Q_PROPERTY(QString inputGoal READ inputGoal WRITE setInputGoal NOTIFY inputsChanged)
    // The observation scope step.
    Q_PROPERTY(bool coversSelectedApps READ coversSelectedApps NOTIFY scopeChanged)
    Q_PROPERTY(int selectedAppCount READ selectedAppCount NOTIFY scopeChanged)
    Q_PROPERTY(bool showsScopeWarning READ showsScopeWarning NOTIFY scopeChanged)
    // Rows {"bundleID", "name", "program", "activeLast7Days", "selected"} in display order, keyed
    // by application: a tick changes its row in place, so the row keeps the keys.
    Q_PROPERTY(vesk::KeyedRowList* observedAppList READ observedAppList CONSTANT)
    // The permission step.
    Q_PROPERTY(bool screenRecordingGranted READ screenRecordingGranted NOTIFY permissionsChanged)
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY permissionsChanged)
    // What the desktop could not do for a permission request (no settings page to open), as the
    // user is told; empty when nothing went wrong.
    Q_PROPERTY(QString permissionGuidance READ permissionGuidance NOTIFY permissionsChanged)
    // The second privacy card's text, as the chat's notices say it.
    Q_PROPERTY(QString conversationCardDetail READ conversationCardDetail CONSTANT)
    // The permission step's rows on screenshots and on what is never synced, true for this build.
    Q_PROPERTY(QString screenshotFlowDetail READ screenshotFlowDetail CONSTANT)
    Q_PROPERTY(QString unsyncedFlowTitle READ unsyncedFlowTitle CONSTANT)
    Q_PROPERTY(QString unsyncedFlowDetail READ unsyncedFlowDetail CONSTANT)
    // The agent tools step: [{"id", "name", "found", "gaps"}] for the listed tools.
    Q_PROPERTY(QVariantList agentTools READ agentTools NOTIFY discoveryChanged)
    // Why nothing the wizard sets can be kept (the data folder's disk is full), in the running
    // language, as the pages after the wizard say it; empty otherwise.
    Q_PROPERTY(QString storageFailure READ storageFailure NOTIFY storageFailureChanged)

public:
    enum class Step { welcome, observationScope, permissions, agentTools, context };
    Q_ENUM(Step)

    struct Dependencies {
        SettingsStore* settings = nullptr;             // required
        FocusGoalStore* goals = nullptr;               // required
        PermissionManager* permissions = nullptr;      // required
        NavigationRouter* router = nullptr;            // required
        ObservationScopeSource* scope = nullptr;       // required
        AgentDiscoveryService* discovery = nullptr;    // required
        // The data folder's disk, read when the wizard appears; without it the wizard says
        // nothing of the disk.
        DiskSpaceGuard* diskSpace = nullptr;
        // Whether this build has the account service: the Vesk service and sign-in sync exist
        // only then; without it the user's key goes straight to the provider.
        bool accountServiceConfigured = false;
        // Product events; ProductTelemetry::track when empty.
        std::function<void(const QString& event, const QMap<QString, QString>& properties)> track;
    };

    // The tools the agent tools step lists, in this order.
    static const QList<AgentTarget>& listedAgentTargets();

    explicit OnboardingModel(Dependencies dependencies, QObject* parent = nullptr);

    Step step() const { return step_; }
    int stepIndex() const { return int(step_); }
    int stepCount() const { return 5; }
    QString stepTitle() const;
    QString primaryTitle() const;
    bool primaryEnabled() const;
    bool showsBack() const { return step_ != Step::welcome; }

    const QString& inputDisplayName() const { return inputDisplayName_; }
    void setInputDisplayName(const QString& text);
    const QString& inputRole() const { return inputRole_; }
    void setInputRole(const QString& text);
    const QString& inputGoal() const { return inputGoal_; }
    void setInputGoal(const QString& text);
    const std::optional<QString>& editingGoalID() const { return editingGoalID_; }

    bool coversSelectedApps() const;
    int selectedAppCount() const;
    bool showsScopeWarning() const;
    const QList<ObservedAppOption>& observedApps() const { return observedApps_; }
    QVariantList observedAppsVariant() const;
    KeyedRowList* observedAppList() { return &observedAppList_; }

    bool screenRecordingGranted() const;
    bool accessibilityGranted() const;
    const QString& permissionGuidance() const { return permissionGuidance_; }
    QString conversationCardDetail() const;
    QString screenshotFlowDetail() const;
    QString unsyncedFlowTitle() const;
    QString unsyncedFlowDetail() const;

    const QMap<AgentTarget, AgentCapabilitySnapshot>& discoveryTargets() const { return discoveryTargets_; }
    QVariantList agentTools() const;
    QString storageFailure() const;

    // The wizard came on screen (also when its window content is built again): the start event
    // the first time, then the context fields, the permissions, the application list and, on the
    // tools step, the tools are read afresh.
    Q_INVOKABLE void appear();
    // One step back; nothing on welcome.
    Q_INVOKABLE void goBack();
    // The footer's primary button: on to the next step, or the finish on the last one. Nothing
    // while it is disabled.
    Q_INVOKABLE void primaryAction();
    Q_INVOKABLE void chooseCoverage(bool selectedApps);
    Q_INVOKABLE void toggleApp(const QString& bundleID);
    Q_INVOKABLE void requestScreenRecording();
    Q_INVOKABLE void requestAccessibility();
    Q_INVOKABLE void checkPermissions();
    Q_INVOKABLE void openSystemPreferences();

    // The finish, in its fixed order: the completion event, the profile, the old session key
    // removed, the dashboard on today, and the completion flag last.
    void finishOnboarding();
    // Writes the name, the role and the goal of the context step.
    void saveProfileContext();

signals:
    void stepChanged();
    void footerChanged();
    void inputsChanged();
    void scopeChanged();
    void observedAppsChanged();
    void permissionsChanged();
    void discoveryChanged();
    void storageFailureChanged();

private:
    void advance(Step target);
    void stepEntered();
    void syncCaptureModeWithPermissions();
    void loadExistingContext();
    void refreshObservedApps();
    void refreshDiscoveryIfNeeded();
    void showDiscovery();  // the discovery's published view, without a scan
    void track(const QString& event, const QMap<QString, QString>& properties = {});

    Dependencies deps_;
    Step step_ = Step::welcome;
    QString inputDisplayName_;
    QString inputRole_;
    QString inputGoal_;
    std::optional<QString> editingGoalID_;
    bool didTrackOnboardingStart_ = false;
    QMap<AgentTarget, AgentCapabilitySnapshot> discoveryTargets_;
    QList<ObservedAppOption> observedApps_;
    KeyedRowList observedAppList_;
    QString permissionGuidance_;
};

} // namespace vesk
