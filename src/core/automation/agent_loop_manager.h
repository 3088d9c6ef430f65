#pragma once

#include "core/automation/action_executor.h"
#include "core/automation/action_verifier.h"
#include "core/automation/agent_decision_client.h"
#include "core/automation/agent_loop_action_text.h"
#include "core/automation/agent_loop_models.h"
#include "core/automation/agent_loop_run_log.h"
#include "core/automation/agent_loop_runner.h"
#include "core/config/api_failure.h"
#include "core/config/api_key_mode.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QHash>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <variant>

class QThreadPool;

namespace vesk {

class AccessibilityCapture;
class AXSnapshotService;
class Clock;
class ExecutionControlCenter;
class InputEventTap;
class InputRecorder;
class ScreenGrabber;
class WindowEvents;
class WindowSystem;

// No screenshot came back for a step.
class AgentLoopCaptureError : public std::runtime_error {
public:
    AgentLoopCaptureError();
    static QString description();
};

// The application's controller of the screen automation loop: starts a run from a goal (the
// model plans it) or from the user's own steps, stops it, reads its live pause from the execution
// control centre (never writing it), and shows the run's progress in its observable state. At most
// one run at a time, in one task on the main thread, 0.8 s after the start; each step captures
// the screen, the accessibility snapshot and the recent input, asks the model, executes the action
// on the bridge's pool (the main thread never blocks) and verifies it, with the fixed pacing of a
// step on the injected clock. The main window is minimised while a run goes and restored when it
// ends or is stopped. Each step's screenshot folder under "agent-loop" is removed when the run
// ends, and the run itself (what it was started for, its steps, how it ended) goes into the run
// log in the data folder. Main thread; the dependencies must outlive it, and it is destroyed only
// while idle or at the end of the process.
class AgentLoopManager final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(QString currentGoal READ currentGoalText NOTIFY currentGoalChanged)
    Q_PROPERTY(qint64 currentStep READ currentStep NOTIFY currentStepChanged)
    Q_PROPERTY(qint64 maxSteps READ maxSteps NOTIFY maxStepsChanged)
    Q_PROPERTY(QString statusMessage READ statusMessageText NOTIFY statusMessageChanged)

public:
    // The loop's entry in the control centre; the plan page pauses and resumes it.
    static inline const QString runControlKey = QStringLiteral("vesk-internal-loop");
    static constexpr std::chrono::milliseconds startDelay{800};

    struct Dependencies {
        Clock* clock = nullptr;
        // The model key and channel for a run, or why none can be used.
        std::function<std::variant<ResolvedAPIKey, APIFailure>()> resolveKey;
        QUrl endpoint;  // the provider's chat-completions endpoint
        AgentDecisionTimeouts decisionTimeouts;  // the run's decision and plan requests
        std::chrono::milliseconds verificationTimeout{std::chrono::seconds(30)};
        // The executor's desktop: activation, searches, synthetic input, the pool its jobs run on.
        std::optional<DeliveryDesktop> desktop;
        ScreenGrabber* grabber = nullptr;
        AccessibilityCapture* accessibility = nullptr;
        AXSnapshotService* snapshots = nullptr;
        InputEventTap* inputTap = nullptr;        // the loop's own recorder listens here
        WindowEvents* windowEvents = nullptr;     // optional: follows the last other application
        QString dataDirectory;                    // "agent-loop" is made inside it
        QString ownBundleIdentifier;
        qint64 ownPid = 0;                        // 0: this process
        InternalActionBridge* internal = nullptr;
        AgentDispatcher* dispatcher = nullptr;
        std::function<void()> minimizeMainWindow;
        std::function<void()> restoreMainWindow;  // also brings the application forward
        // Asks the user whether an action may run, with the question that says in words what it
        // will do and where; true: allowed. Absent: every such action is refused. Asked for the
        // actions that always need it (AgentLoopAction::needsUserConfirmation), an input that would
        // replace the text of the field it found, and where an application's field holds text: a
        // click on a control or Return (either may send it), and keys that may erase or replace
        // text the run did not put there (a paste counts as typing); Space on a focused control
        // in an application the run typed into; Return, Enter, Space and a click where the
        // focused element cannot be read; and typing a text with line breaks key by key (each is
        // Return) into a field that took no value. What is allowed goes only to the window the
        // question was about, and only while the field, its text and the control it named still
        // read as they did (else the step fails, and the next one asks about what is there now).
        std::function<QCoro::Task<bool>(AgentLoopAction action, AgentLoopQuestion question)> confirmAction;
        QString temporaryFolder;                  // the verifier's; empty: the system's
    };

    explicit AgentLoopManager(Dependencies dependencies, QObject* parent = nullptr);
    ~AgentLoopManager() override;

    void setControlCenter(ExecutionControlCenter* controlCenter);
    // Who asks the user about an action that needs it (the screen that shows the running loop),
    // replacing `Dependencies::confirmAction`; takes effect from the next such action.
    void setConfirmAction(std::function<QCoro::Task<bool>(AgentLoopAction action, AgentLoopQuestion question)> confirmAction)
    {
        deps_.confirmAction = std::move(confirmAction);
    }
    ExecutionControlCenter* controlCenter() const;
    // The panel that shows the running loop, which a click by the pointer under it asks to stand
    // aside (OwnPanel); replaces the one set before, an empty one is none. Main thread.
    void setOwnPanel(OwnPanel panel) { *ownPanel_ = std::move(panel); }
    const OwnPanel& ownPanel() const { return *ownPanel_; }

    void start(QString goal, AgentLoopConfig config = AgentLoopConfig());
    void start(QString goal, QStringList userSteps, AgentLoopConfig config = AgentLoopConfig());
    // Either start (the user's steps when there are any) for the plan item `origin`, which the
    // run's entry in the log names.
    void startFor(QString origin, QString goal, QStringList userSteps, AgentLoopConfig config = AgentLoopConfig());
    // Asks the run to stop and brings the main window back; the run ends through finish.
    void stop();

    bool isRunning() const { return isRunning_; }
    bool isPaused() const { return isPaused_; }
    const std::optional<QString>& currentGoal() const { return currentGoal_; }
    QString currentGoalText() const { return currentGoal_.value_or(QString()); }
    qint64 currentStep() const { return currentStep_; }
    qint64 maxSteps() const { return maxSteps_; }
    const std::optional<AgentLoopStopReason>& stopReason() const { return stopReason_; }
    const std::optional<QString>& statusMessage() const { return statusMessage_; }
    QString statusMessageText() const { return statusMessage_.value_or(QString()); }
    const QList<AgentLoopStepRecord>& stepRecords() const { return stepRecords_; }
    const std::optional<TaskPlan>& currentPlan() const { return currentPlan_; }
    const std::optional<ApplicationInfo>& lastNonVeskApp() const { return lastNonVeskApp_; }
    ActionExecutor& executor() { return *executor_; }
    // The finished runs; null without a data folder.
    AgentLoopRunLog* runLog() const { return runLog_.get(); }

    // Records passed whole (the last `windowSize`) and shortened (the older ones).
    static QList<AgentLoopStepRecord> windowedRecords(const QList<AgentLoopStepRecord>& records, qint64 windowSize);

signals:
    void isRunningChanged();
    void isPausedChanged();
    void currentGoalChanged();
    void currentStepChanged();
    void maxStepsChanged();
    void stopReasonChanged();
    void statusMessageChanged();
    void stepRecordsChanged();
    void currentPlanChanged();

private:
    void begin(const QString& goal, const AgentLoopConfig& config, const QString& status, std::optional<TaskPlan> userPlan,
               std::optional<QString> origin);
    QCoro::Task<void> runTask(QString goal, AgentLoopConfig config, std::shared_ptr<AgentDecisionClient> client,
                              QString key, std::optional<TaskPlan> userPlan, std::stop_token token);
    void finish(const AgentLoopRunSummary& summary);

    // The step services.
    QCoro::Task<AgentLoopDecisionContext> captureContext(QString goal, qint64 step, AgentLoopConfig config,
                                                         QList<AgentLoopStepRecord> records);
    QCoro::Task<AgentLoopExecutionResult> execute(AgentLoopAction action);
    QCoro::Task<AgentLoopExecutionResult> executeStep(AgentLoopAction action);
    // After a step: what the user allowed is kept for the steps that follow, spent or let go.
    void keepAllowed(const AgentLoopExecutionResult& result);
    // Whether the user allows the action; false without anyone to ask or once the run stops.
    QCoro::Task<bool> askUser(AgentLoopAction action, AgentLoopQuestion question);
    // Asks first: nothing once the user allows the action, else how its step ends (refused, with
    // the question said; or stopped, when the run stopped meanwhile).
    QCoro::Task<std::optional<AgentLoopExecutionResult>> askBefore(AgentLoopAction action, AgentLoopQuestion question);
    // The application of the listing with the identifier, else (no identifier) with the name, whole
    // and caseless; the application of the process.
    static std::optional<ApplicationInfo> runningApplication(const QList<ApplicationInfo>& running, const QString& bundleId,
                                                             const QString& appName);
    static std::optional<ApplicationInfo> runningApplication(const QList<ApplicationInfo>& running, qint64 pid);
    bool isTargetAppFrontmost(const QString& bundleId, const QString& appName) const;
    QCoro::Task<AgentLoopVerificationResult> verify(AgentLoopVerificationContext context, QString apiKey);
    QCoro::Task<void> executeEscape();
    bool externalPauseRequested() const;
    bool cancelled() const;
    // Waits on the clock; a stop cuts it short without an error.
    QCoro::Task<void> pace(std::chrono::milliseconds duration);
    bool isSelf(const ApplicationInfo& application) const;
    void noteFrontmost(const ApplicationInfo& application);
    // The application of the front-most window that is not Vesk's, from the window system: the
    // window events stop while observation is paused, so what they last said may be stale.
    std::optional<ApplicationInfo> frontmostOtherWindowApplication();

    void setRunning(bool value);
    void setPaused(bool value);
    void setCurrentGoal(const std::optional<QString>& value);
    void setCurrentStep(qint64 value);
    void setMaxSteps(qint64 value);
    void setStopReason(const std::optional<AgentLoopStopReason>& value);
    void setStatus(const QString& value);
    void setStepRecords(const QList<AgentLoopStepRecord>& value);
    void setCurrentPlan(const std::optional<TaskPlan>& value);

    Dependencies deps_;
    Clock& clock_;
    // Shared with every executor of the run, which asks it on the main thread only.
    std::shared_ptr<OwnPanel> ownPanel_ = std::make_shared<OwnPanel>();
    std::shared_ptr<AgentLoopRunner> runner_;
    std::shared_ptr<ActionExecutor> executor_;
    std::shared_ptr<ActionVerifier> verifier_;
    std::unique_ptr<InputRecorder> inputRecorder_;
    QPointer<ExecutionControlCenter> controlCenter_;

    bool isRunning_ = false;
    bool isPaused_ = false;
    std::optional<QString> currentGoal_;
    qint64 currentStep_ = 0;
    qint64 maxSteps_ = 12;
    std::optional<AgentLoopStopReason> stopReason_;
    std::optional<QString> statusMessage_;
    QList<AgentLoopStepRecord> stepRecords_;
    std::optional<TaskPlan> currentPlan_;

    bool cancelRequested_ = false;
    std::stop_source runStop_;  // the run task's cancellation
    bool hasRunTask_ = false;
    std::optional<ApplicationInfo> lastNonVeskApp_;
    // The application this run opened or last acted on: where its next click, input or key goes
    // when the action names none.
    std::optional<ApplicationInfo> runTarget_;
    // The window the run's last click, typing or key acted in: the Escape before the last try is
    // for it, and goes out only while it holds the focus.
    ActionExecutor::StepWindow lastStepWindow_;
    QStringList stepFolders_;  // this run's screenshot folders
    // Processes this run typed or pasted into, with what it put there last: a submit key there asks
    // first, and keys that erase only that text do not. A password is never quoted.
    struct TypedText {
        QString text;
        std::optional<QString> passwordField;  // the password field it went into, by its name
    };
    QHash<qint64, TypedText> typedInto_;
    // What this run typed into password fields, by the step that typed each: that step's status,
    // record, question note and verification say it by its length, and so does every other text
    // where it is too long to be taken for another word (withHidden).
    AgentLoopHiddenTexts hiddenTexts_;
    // A question the user allowed about a click, a key or typing: the act, the question, what it
    // read then, the control a click presses (or its point) and the window.
    struct Allowed {
        AgentLoopActionKind kind = AgentLoopActionKind::unsupported;
        AgentLoopQuestion question;
        ActionExecutor::Reach read;
        AccessibleElementPtr control;
        std::optional<QPointF> point;
        quint64 windowId = 0;

        // The same act asking the same about the same element with the same texts.
        bool covers(const Allowed& now) const;
    };
    // What the user allowed earlier in the run for an act that did not take place, not asked again
    // while it reads the same, whatever steps came between: a menu closes when the user answers
    // with the mouse, and where the step cannot open it again itself (its title is a menu item,
    // whose click is asked about) the item is clicked a step later. Once the act goes out, the
    // yes is spent.
    QList<Allowed> keptAllows_;
    QList<Allowed> stepAllows_;   // allowed in the step going now
    QList<Allowed> stepWentOn_;   // what the step going now went on: allowed now or kept
    // askBefore, unless the user allowed `asked` earlier in the run; what they allow now is kept
    // for the step. `beforeAsking`, where given, runs right before the question shows.
    QCoro::Task<std::optional<AgentLoopExecutionResult>> askUnlessAllowed(AgentLoopAction action, Allowed asked,
                                                                         std::function<QCoro::Task<void>()> beforeAsking = {});
    // Closes the run's menus that hold the item a click is about to be asked about
    // (ActionExecutor::closeMenusHolding), on the pool.
    QCoro::Task<void> closeMenusHolding(std::shared_ptr<ActionExecutor> executor, ActionExecutor::ClickTarget item,
                                        ActionExecutor::StepWindow window);
    // The run's clicks that opened a menu, oldest first, the latest of each menu and a few at
    // most: a menu item allowed whose menu closed as the user answered is clicked once they have
    // opened it again (ActionExecutor::Gate::menus).
    QList<ActionExecutor::ClickTarget> openedMenus_;
    std::unique_ptr<AgentLoopRunLog> runLog_;
    std::optional<QString> runOrigin_;
    QDateTime runStartedAt_;
};

} // namespace vesk
