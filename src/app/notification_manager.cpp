#include "app/notification_manager.h"

#include "app/release_notes_store.h"
#include "core/base/background.h"
#include "core/base/log.h"
#include "core/config/l10n.h"
#include "core/execution/agent_tool_registry.h"
#include "core/startup/notification_policy.h"
#include "core/timeline/timeline_demo_plan.h"

#include <QGuiApplication>
#include <QTimeZone>

#include <algorithm>

namespace vesk {

namespace {

const QString kNotificationTag = QStringLiteral("Vesk][Notification");

// The run-state key: the run, "#" and the status's raw value.
QString runStateKey(const QString& runID, AgentExecutionStatus status)
{
    return runID + QLatin1Char('#') + toRaw(status);
}

std::optional<QString> payloadString(const QVariantMap& userInfo, const QString& key)
{
    const QVariant value = userInfo.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

NotificationManager::NotificationManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , d_(std::move(dependencies))
{
    if (!d_.targetName) {
        d_.targetName = [](const AgentExecutionRun& run) {
            return AgentToolRegistry::adapter(run.target()).descriptor().displayName;
        };
    }
    if (!d_.headline) {
        d_.headline = [](const AgentExecutionRun& run) {
            const auto& verification = run.executionPackage().verification;
            return verification ? verification->headline : QString();
        };
    }
    remindersEnabled_ = d_.preferences->boolValue(remindersEnabledKey).value_or(false);
    pendingEnabled_ = d_.preferences->boolValue(pendingSuggestionsEnabledKey).value_or(false);
    executionEnabled_ = d_.preferences->boolValue(executionResultEnabledKey).value_or(false);

    d_.center->setCategory(NotificationCategoryID::execResult,
                           {{NotificationActionID::retry, L10n::string(QStringLiteral("重试"))},
                            {NotificationActionID::undo, L10n::string(QStringLiteral("撤销"))},
                            {NotificationActionID::openRun, L10n::string(QStringLiteral("打开执行记录"))}});
    d_.center->setCategory(NotificationCategoryID::execCompleted,
                           {{NotificationActionID::openRun, L10n::string(QStringLiteral("查看结果"))}});
    connect(d_.center, &LocalNotifications::responded, this,
            [this](const QString&, const QString& action, const QVariantMap& userInfo) {
                handleResponse(action, userInfo);
            });
    if (isAuthorized())
        adoptNotificationDefaultsIfNeeded(true);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                rescheduleTaskReminders();
        });
    }
}

NotificationManager::~NotificationManager()
{
    for (auto& reminder : pendingReminders_)
        reminder.stop.request_stop();
}

bool NotificationManager::isAuthorized() const
{
    return d_.center->authorization() == LocalNotifications::Authorization::authorized;
}

void NotificationManager::setTaskRemindersEnabled(bool enabled)
{
    d_.preferences->setBool(remindersEnabledKey, enabled);
    if (std::exchange(remindersEnabled_, enabled) == enabled)
        return;
    emit switchesChanged();
    // The plan's reminders are set up, or withdrawn, at once.
    rescheduleTaskReminders();
}

void NotificationManager::setExecutionResultNotificationEnabled(bool enabled)
{
    d_.preferences->setBool(executionResultEnabledKey, enabled);
    if (std::exchange(executionEnabled_, enabled) != enabled)
        emit switchesChanged();
}

void NotificationManager::setPendingSuggestionsNotificationEnabled(bool enabled)
{
    d_.preferences->setBool(pendingSuggestionsEnabledKey, enabled);
    if (std::exchange(pendingEnabled_, enabled) != enabled)
        emit switchesChanged();
    if (!enabled) {
        d_.center->remove({QStringLiteral("vesk.pendinginbox")});
        return;
    }
    requestAuthorizationIfUndetermined();
}

void NotificationManager::requestAuthorizationIfUndetermined()
{
    if (d_.center->authorization() != LocalNotifications::Authorization::notDetermined)
        return;
    if (d_.center->requestAuthorization() != LocalNotifications::Authorization::authorized)
        logLine(kNotificationTag, QStringLiteral("用户未授予通知权限；已关闭投递，不反复索权"));
}

void NotificationManager::adoptNotificationDefaultsIfNeeded(bool authorized)
{
    if (!authorized)
        return;
    // The notifications page tells the user that the core reminders are on once notifications are
    // allowed, and the plan editor offers reminders as set: they are on unless the user said no.
    if (!d_.preferences->contains(remindersEnabledKey))
        setTaskRemindersEnabled(true);
    if (!d_.preferences->contains(pendingSuggestionsEnabledKey))
        setPendingSuggestionsNotificationEnabled(true);
    if (!d_.preferences->contains(executionResultEnabledKey))
        setExecutionResultNotificationEnabled(true);
}

bool NotificationManager::firstReportNotified() const
{
    return d_.preferences->boolValue(firstReportNotifiedKey).value_or(false);
}

void NotificationManager::notifyFirstReportReadyIfNeeded(const std::optional<QString>& suggestionTitle)
{
    if (firstReportNotified())
        return;
    d_.preferences->setBool(firstReportNotifiedKey, true);
    if (!isAuthorized()) {
        logLine(kNotificationTag, QStringLiteral("未授权，跳过首份报告通知（权限只在提醒开关处请求）"));
        return;
    }
    LocalNotification notification;
    notification.identifier = QStringLiteral("vesk.firstreport");
    notification.title = L10n::string(QStringLiteral("你的第一份工作报告已就绪"));
    notification.body = suggestionTitle && !suggestionTitle->isEmpty()
                            ? L10n::format(QStringLiteral("Vesk 观察够了。有一条建议想让你看看：%@"), *suggestionTitle)
                            : L10n::string(QStringLiteral("Vesk 观察够了，来看看这段时间你都做了什么。"));
    notification.userInfo = {{NotificationRouteKey::route, NotificationRouteValue::report}};
    d_.center->post(notification);
}

void NotificationManager::notifyReleaseNotes(const ReleaseNote& note)
{
    const std::optional<QString> summary = note.summaryLine();
    if (!summary)
        return;
    if (!isAuthorized()) {
        logLine(kNotificationTag, QStringLiteral("未授权，跳过版本更新公告通知（首页卡片不受影响）"));
        return;
    }
    LocalNotification notification;
    notification.identifier = QStringLiteral("vesk.releasenotes");
    notification.title = L10n::string(QStringLiteral("Vesk 已更新"));
    notification.body = *summary;
    notification.userInfo = {{NotificationRouteKey::route, NotificationRouteValue::whatsNew}};
    d_.center->post(notification);
}

void NotificationManager::notifyNewPendingSuggestions(const QStringList& titles)
{
    if (!pendingEnabled_)
        return;
    const std::optional<NotificationCopy> copy = NotificationPolicy::pendingNotice(titles);
    if (!copy)
        return;
    if (!isAuthorized()) {
        logLine(kNotificationTag, QStringLiteral("未授权，跳过新待确认建议通知"));
        return;
    }
    LocalNotification notification;
    notification.identifier = QStringLiteral("vesk.pendinginbox");
    notification.title = copy->title;
    notification.body = copy->body;
    notification.userInfo = {{NotificationRouteKey::route, NotificationRouteValue::pending}};
    d_.center->remove({notification.identifier});
    if (!d_.center->post(notification))
        logLine(kNotificationTag, QStringLiteral("发新待确认建议通知失败 '") + copy->title + QStringLiteral("': 通知服务不可用"));
}

void NotificationManager::notifyExecutionResultIfNeeded(const AgentExecutionRun& run, AgentExecutionEvidenceSource source)
{
    const auto& result = run.result();
    const bool hasResult = result
                           && !(result->finalResponse.trimmed().isEmpty() ? result->summary : result->finalResponse)
                                   .trimmed()
                                   .isEmpty();
    const AgentExecutionStatus status = run.status();
    if (!NotificationPolicy::shouldNotifyExecutionResult(status, source, hasResult))
        return;
    const bool success = status == AgentExecutionStatus::completed || status == AgentExecutionStatus::partiallyCompleted;
    if (success && !executionEnabled_)
        return;
    const QString key = runStateKey(run.id(), status);
    if (notifiedExecKeys_.contains(key))
        return;
    notifiedExecKeys_.insert(key);
    if (!isAuthorized()) {
        logLine(kNotificationTag, QStringLiteral("未授权，跳过执行结果通知"));
        return;
    }
    const auto copy = NotificationPolicy::executionResultCopy(status, d_.targetName(run), d_.headline(run));
    if (!copy)
        return;
    LocalNotification notification;
    notification.identifier = execResultPrefix + key;
    notification.title = copy->title;
    notification.body = copy->body;
    notification.categoryIdentifier = success ? NotificationCategoryID::execCompleted : NotificationCategoryID::execResult;
    notification.userInfo = {{NotificationRouteKey::route, NotificationRouteValue::executions},
                             {NotificationRouteKey::runID, run.id()}};
    if (!d_.center->post(notification))
        logLine(kNotificationTag, QStringLiteral("发执行结果通知失败 '") + copy->title + QStringLiteral("': 通知服务不可用"));
}

void NotificationManager::cancelExecResultNotification(const QString& runID)
{
    QStringList identifiers{execResultPrefix + runID};
    for (AgentExecutionStatus status : allAgentExecutionStatuses)
        identifiers.append(execResultPrefix + runStateKey(runID, status));
    d_.center->remove(identifiers);
    const QString prefix = runID + QLatin1Char('#');
    for (auto it = notifiedExecKeys_.begin(); it != notifiedExecKeys_.end();) {
        if (it->startsWith(prefix))
            it = notifiedExecKeys_.erase(it);
        else
            ++it;
    }
}

// Task reminders --------------------------------------------------------------------------------

void NotificationManager::setTimelineItemsProvider(std::function<QList<TimelineItem>()> provider)
{
    timelineItemsProvider_ = std::move(provider);
}

void NotificationManager::rescheduleTaskReminders()
{
    if (!remindersEnabled_) {
        removePendingReminders();
        return;
    }
    if (reschedulePending_)
        return;
    reschedulePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            reschedulePending_ = false;
            performRescheduleTaskReminders();
        },
        Qt::QueuedConnection);
}

QDateTime NotificationManager::reminderFireDate(const TimelineItem& item)
{
    if (!item.reminders)
        return item.scheduledDate;
    std::optional<qint64> smallest;
    for (const TaskReminder& reminder : *item.reminders) {
        if (reminder.minutesBefore >= 1)
            smallest = std::min(smallest.value_or(reminder.minutesBefore), reminder.minutesBefore);
    }
    return smallest ? item.scheduledDate.addSecs(-*smallest * 60) : item.scheduledDate;
}

QStringList NotificationManager::pendingReminderIdentifiers() const
{
    QStringList identifiers = pendingReminders_.keys();
    identifiers.sort();
    return identifiers;
}

void NotificationManager::removePendingReminders()
{
    for (auto& reminder : pendingReminders_)
        reminder.stop.request_stop();
    pendingReminders_.clear();
}

void NotificationManager::performRescheduleTaskReminders()
{
    removePendingReminders();
    // The switch may have gone off since the rebuild was asked for.
    if (!remindersEnabled_ || !timelineItemsProvider_)
        return;
    const QDateTime now = d_.clock->now();
    for (const TimelineItem& item : timelineItemsProvider_()) {
        if (item.status == TimelineItemStatus::done)
            continue;
        const QDateTime fire = reminderFireDate(item);
        // The reminder fires at the start of its minute: one whose minute has begun has fired or
        // been due already (before a restart, say), and would fire again at once.
        if (!fire.isValid() || reminderMinute(fire) <= now)
            continue;
        // The sample plan of a first start is no work the user planned: its items are reminded of
        // only once the user chose a reminder for one.
        if (!item.reminders && TimelineDemoPlan::isSampleItem(item))
            continue;
        LocalNotification notification;
        notification.identifier = taskReminderPrefix + item.id;
        notification.title = L10n::string(QStringLiteral("任务提醒"));
        notification.body = item.title;
        notification.userInfo = {{NotificationRouteKey::route, NotificationRouteValue::today},
                                 {NotificationRouteKey::taskID, item.id}};
        scheduleReminder(notification, fire);
    }
}

QDateTime NotificationManager::reminderMinute(const QDateTime& fireDate)
{
    // Reminders fire on the minute, like a calendar trigger without seconds.
    QDateTime minute = fireDate.toLocalTime();
    minute.setTime(QTime(minute.time().hour(), minute.time().minute()));
    return minute;
}

void NotificationManager::scheduleReminder(const LocalNotification& notification, const QDateTime& fireDate)
{
    const QDateTime minute = reminderMinute(fireDate);
    const qint64 delay = std::max<qint64>(0, d_.clock->now().msecsTo(minute));
    PendingReminder& reminder = pendingReminders_[notification.identifier];
    reminder.stop.request_stop();
    reminder = PendingReminder{};
    startDetached(fireReminder(notification, std::chrono::milliseconds(delay), reminder.stop.get_token()), kNotificationTag);
}

QCoro::Task<void> NotificationManager::fireReminder(LocalNotification notification, std::chrono::milliseconds delay,
                                                    std::stop_token token)
{
    QPointer<NotificationManager> self(this);
    Clock* clock = d_.clock;
    co_await clock->sleep(delay, token);
    if (!self || token.stop_requested())
        co_return;
    pendingReminders_.remove(notification.identifier);
    if (!d_.center->post(notification))
        logLine(kNotificationTag, QStringLiteral("排任务提醒失败 '") + notification.userInfo.value(NotificationRouteKey::taskID).toString()
                          + QStringLiteral("': 通知服务不可用"));
}

// Responses -------------------------------------------------------------------------------------

void NotificationManager::setResponseTarget(NotificationResponseTarget* target, QObject* owner)
{
    target_ = target;
    targetOwner_ = owner;
}

NotificationResponseTarget* NotificationManager::target() const
{
    return targetOwner_ ? target_ : nullptr;
}

void NotificationManager::handleResponse(const QString& actionIdentifier, const QVariantMap& userInfo)
{
    const std::optional<QString> runID = payloadString(userInfo, NotificationRouteKey::runID);
    const std::optional<QString> entryID = runID ? runID : payloadString(userInfo, NotificationRouteKey::taskID);
    const QString action = actionIdentifier.isEmpty() ? NotificationActionID::defaultTap : actionIdentifier;
    const NotificationIntent intent = NotificationRouteResolver::resolve(
        action, payloadString(userInfo, NotificationRouteKey::route), entryID);
    QMetaObject::invokeMethod(this, [this, intent] { routeAction(intent); }, Qt::QueuedConnection);
}

void NotificationManager::routeAction(const NotificationIntent& intent)
{
    NotificationResponseTarget* target = this->target();
    if (!target)
        return;
    target->bringMainWindowForward();
    using A = NotificationIntentAction;
    switch (intent.action) {
    case A::openRun:
        target->openPage(NotificationPage::executions);
        if (intent.entryID) {
            target->setPendingFocusRunID(*intent.entryID);
            cancelExecResultNotification(*intent.entryID);
        }
        return;
    case A::retry:
        retryFromNotification(*target, intent.entryID);
        return;
    case A::undo:
        undoFromNotification(*target, intent.entryID);
        return;
    case A::focusTask:
        target->openPage(NotificationPage::today);
        if (intent.entryID)
            target->setPendingHighlightTaskId(*intent.entryID);
        return;
    case A::focusPending:
        target->openPendingTasks();
        return;
    case A::openReport:
        target->openPage(NotificationPage::report);
        return;
    case A::openReleaseNotes: {
        target->openPage(NotificationPage::today);
        QPointer<ReleaseNotesStore> store = target->releaseNotes();
        if (!store)
            return;
        startDetached(
            [](QPointer<ReleaseNotesStore> store) -> QCoro::Task<void> {
                const auto note = co_await store->loadNoteForManualView();
                if (note && store)
                    store->presentFullNotes();
            }(store),
            kNotificationTag);
        return;
    }
    case A::pageOnly:
    case A::unknown:
        navigate(intent.route, *target);
        return;
    }
}

void NotificationManager::navigate(NotificationIntentRoute route, NotificationResponseTarget& target)
{
    switch (route) {
    case NotificationIntentRoute::executions:
        target.openPage(NotificationPage::executions);
        return;
    case NotificationIntentRoute::report:
        target.openPage(NotificationPage::report);
        return;
    case NotificationIntentRoute::pending:
        target.openPendingTasks();
        return;
    case NotificationIntentRoute::today:
    case NotificationIntentRoute::whatsNew:
        target.openPage(NotificationPage::today);
        return;
    }
}

void NotificationManager::retryFromNotification(NotificationResponseTarget& target, const std::optional<QString>& runID)
{
    if (!runID || !target.hasRun(*runID)) {
        target.openPage(NotificationPage::executions);
        return;
    }
    cancelExecResultNotification(*runID);
    target.openPage(NotificationPage::executions);
    if (const std::optional<QString> successor = target.retrySuccessor(*runID)) {
        target.setPendingFocusRunID(*successor);
        return;
    }
    QPointer<QObject> owner = targetOwner_;
    NotificationResponseTarget* raw = &target;
    startDetached(
        [](NotificationResponseTarget* target, QPointer<QObject> owner, QString runID) -> QCoro::Task<void> {
            const std::optional<QString> created = co_await target->retry(runID);
            if (owner)
                target->setPendingFocusRunID(created.value_or(runID));
        }(raw, owner, *runID),
        kNotificationTag);
}

void NotificationManager::undoFromNotification(NotificationResponseTarget& target, const std::optional<QString>& runID)
{
    if (!runID || !target.hasRun(*runID)) {
        target.openPage(NotificationPage::executions);
        return;
    }
    target.undo(*runID, d_.clock->now());
    target.openPage(NotificationPage::executions);
    target.setPendingFocusRunID(*runID);
    cancelExecResultNotification(*runID);
}

} // namespace vesk
