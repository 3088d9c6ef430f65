#include "core/delivery/ax_action_bridge.h"

#include "core/delivery/ax_action_bridge_internal.h"
#include "core/delivery/blocking_clock.h"
#include "core/delivery/external_application_launcher.h"
#include "platform/workspace.h"

#include <QHash>

// The bridge's ground: its guarded calls, the scope of an application (the running one with an
// identifier, else the frontmost), activation and the frontmost wait, and the desktop's accessibility
// switch. The searches, the reads of what an act reaches, the window at a point and the acts
// themselves have files of their own beside this one (ax_action_bridge_*.cpp).

namespace vesk {

namespace {

const QHash<QString, QString>& bridgeAliasTable()
{
    static const QHash<QString, QString> table = [] {
        const std::pair<const char*, const char*> rows[] = {
            {"微信", "com.tencent.xinWeChat"}, {"WeChat", "com.tencent.xinWeChat"},
            {"QQ", "com.tencent.qq"},
            {"钉钉", "dd.work.exclusive4aliding"}, {"DingTalk", "dd.work.exclusive4aliding"},
            {"iDingTalk", "dd.work.exclusive4aliding"},
            {"飞书", "com.bytedance.lark"}, {"Lark", "com.bytedance.lark"},
            {"企业微信", "com.tencent.WeWorkMac"}, {"WeCom", "com.tencent.WeWorkMac"},
            {"电报", "ru.keepcoder.Telegram"}, {"Telegram", "ru.keepcoder.Telegram"},
            {"WhatsApp", "net.whatsapp.WhatsApp"},
            {"Safari", "com.apple.Safari"},
            {"Chrome", "com.google.Chrome"}, {"Google Chrome", "com.google.Chrome"},
            {"备忘录", "com.apple.Notes"}, {"Notes", "com.apple.Notes"},
            {"日历", "com.apple.iCal"}, {"Calendar", "com.apple.iCal"},
            {"邮件", "com.apple.mail"}, {"Mail", "com.apple.mail"},
            {"提醒事项", "com.apple.reminders"}, {"Reminders", "com.apple.reminders"},
            {"Slack", "com.tinyspeck.slackmacgap"},
            {"Discord", "com.hnc.Discord"},
            {"Zoom", "us.zoom.xos"},
            {"腾讯会议", "com.tencent.meeting"}, {"VooV Meeting", "com.tencent.meeting"},
        };
        QHash<QString, QString> built;
        for (const auto& [name, id] : rows)
            built.insert(QString::fromUtf8(name), QString::fromUtf8(id));
        return built;
    }();
    return table;
}

constexpr std::chrono::milliseconds bridgeActivationTimeout{14000};

constexpr std::chrono::milliseconds bridgeChromiumTimeout{3000};

} // namespace

AXActionBridge::AXActionBridge(DeliveryDesktop desktop)
    : desktop_(desktop)
{
}

std::optional<ApplicationInfo> AXActionBridge::runningApplication(const QString& bundleId)
{
    if (bundleId.isEmpty())
        return std::nullopt;
    for (const ApplicationInfo& app : desktop_.workspace.runningApplications()) {
        if (app.bundleIdentifier == bundleId)
            return app;
    }
    return std::nullopt;
}

std::optional<ApplicationInfo> AXActionBridge::frontmostApplication()
{
    return desktop_.windows.frontmostApplication();
}

AXActionBridge AXActionBridge::withListing(QList<ApplicationInfo> running, MonotonicTime start) const
{
    AXActionBridge bridge(*this);
    bridge.listing_ = std::make_shared<const QList<ApplicationInfo>>(std::move(running));
    bridge.step_ = std::make_shared<StepCalls>(start + stepBound);
    return bridge;
}

std::optional<ApplicationInfo> AXActionBridge::scoped(const std::optional<QString>& bundleId)
{
    if (bundleId && !bundleId->isEmpty()) {
        if (!listing_) {
            if (auto running = runningApplication(*bundleId))
                return running;
        } else {
            for (const ApplicationInfo& app : *listing_) {
                if (app.bundleIdentifier == *bundleId)
                    return app;
            }
        }
    }
    return frontmostApplication();
}

AccessibleElementPtr AXActionBridge::appElement(const std::optional<QString>& bundleId)
{
    const auto app = scoped(bundleId);
    if (!app)
        return nullptr;
    return desktop_.accessibility.application(app->pid);
}

std::optional<QString> AXActionBridge::bundleIdForAlias(const QString& name)
{
    const auto it = bridgeAliasTable().constFind(name);
    if (it == bridgeAliasTable().cend())
        return std::nullopt;
    return *it;
}

ApplicationInfo AXActionBridge::activateApp(const std::optional<QString>& bundleId, const std::optional<QString>& appName)
{
    const std::optional<QString> id = bridgePresent(bundleId);
    const std::optional<QString> name = bridgePresent(appName);
    if (!id && !name)
        throw AXActionError::appNotFound();
    AXActionBridge copy(*this);
    return guarded<ApplicationInfo>(QStringLiteral("激活应用"), bridgeActivationTimeout,
                                    [copy, id, name]() mutable { return copy.activateWithoutTimeout(id, name); });
}

ApplicationInfo AXActionBridge::activateWithoutTimeout(const std::optional<QString>& bundleIdIn,
                                                       const std::optional<QString>& name)
{
    std::optional<QString> bundleId = bundleIdIn;
    if (!bundleId && !name)
        throw AXActionError::appNotFound();
    if (!bundleId && name)
        bundleId = bundleIdForAlias(*name);
    if (bundleId) {
        if (auto running = runningApplication(*bundleId)) {
            if (desktop_.workspace.activate(running->pid))
                return *running;
        }
        if (desktop_.workspace.applicationPath(*bundleId))
            return desktop_.launcher.openApplicationAndWait(*bundleId);
        if (!name)
            throw AXActionError::appNotFound();
    }
    for (const ApplicationInfo& app : desktop_.workspace.runningApplications()) {
        if (QString::compare(app.name, *name, Qt::CaseInsensitive) == 0) {
            desktop_.workspace.activate(app.pid);
            return app;
        }
    }
    throw AXActionError::appActivationFailed(QStringLiteral("appName=") + *name);
}

std::optional<AgentActivationWatch::Timeout> AXActionBridge::waitForFrontmost(const QString& bundleId,
                                                                             std::chrono::milliseconds budget,
                                                                             std::chrono::milliseconds pollInterval,
                                                                             std::chrono::milliseconds reassertInterval)
{
    BlockingClock& clock = desktop_.clock;
    const MonotonicTime start = clock.monotonicNow();
    MonotonicTime lastReassert = start;
    while (true) {
        const auto running = runningApplication(bundleId);
        const auto front = frontmostApplication();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - start);
        const auto decision = AgentActivationWatch::poll(front && front->bundleIdentifier == bundleId,
                                                         running.has_value(), waited, budget);
        if (decision.kind == AgentActivationWatch::Poll::Kind::arrived)
            return std::nullopt;
        if (decision.kind == AgentActivationWatch::Poll::Kind::timedOut)
            return decision.timeout;
        if (clock.monotonicNow() - lastReassert >= reassertInterval) {
            if (running)
                desktop_.workspace.activate(running->pid);
            lastReassert = clock.monotonicNow();
        }
        clock.sleep(pollInterval);
    }
}

bool AXActionBridge::enableChromiumAccessibility(const QString& bundleId)
{
    if (!appElement(bundleId))
        return false;
    Accessibility* accessibility = &desktop_.accessibility;
    try {
        return guarded<bool>(QStringLiteral("开启 Chromium 无障碍"), bridgeChromiumTimeout,
                             [accessibility] { return accessibility->requestTrust(); });
    } catch (const std::exception&) {
        return false;
    }
}

bool AXActionBridge::sameElement(const AccessibleElementPtr& a, const AccessibleElementPtr& b)
{
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    const QString identity = a->identity();
    return !identity.isEmpty() && identity == b->identity();
}

} // namespace vesk
