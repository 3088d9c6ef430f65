#include "core/capture/accessibility_capture.h"

#include "platform/accessibility.h"
#include "platform/window_system.h"
#include "platform/workspace.h"

#include <QCoreApplication>
#include <QUrl>

namespace vesk {

AccessibilityCapture::AccessibilityCapture(WindowSystem& windows, Accessibility& accessibility, Workspace* workspace)
    : windows_(windows)
    , accessibility_(accessibility)
    , workspace_(workspace)
{
}

bool AccessibilityCapture::checkPermission(bool prompt)
{
    if (!prompt)
        return checkAccess() == AccessibilityAccess::granted;
    if (accessibility_.isTrusted())
        return true;
    accessibility_.requestTrust();
    return false;
}

AccessibilityAccess AccessibilityCapture::checkAccess()
{
    const AccessibilityAccess trust = accessibility_.access();
    if (trust == AccessibilityAccess::granted || functionalAccessibilityCheck())
        return AccessibilityAccess::granted;
    return trust;
}

bool AccessibilityCapture::functionalAccessibilityCheck()
{
    const auto frontmost = windows_.frontmostApplication();
    if (!frontmost || frontmost->pid <= 0)
        return false;
    const AccessibilityCallLimit limit(std::chrono::milliseconds(200));
    return accessibility_.application(frontmost->pid) != nullptr;
}

bool AccessibilityCapture::requestScreenRecordingPermission()
{
    const QUrl url(QString::fromLatin1(screenCapturePaneUrl));
    if (!url.isValid() || !workspace_)
        return false;
    return workspace_->openUrl(url);
}

QString AccessibilityCapture::windowTitle(qint64 pid)
{
    if (pid < 1)
        return {};
    for (const auto& window : windows_.windows()) {
        if (window.pid == pid && window.onScreen && !window.title.isEmpty())
            return window.title;
    }
    return {};
}

AXFrontmostContext AccessibilityCapture::frontmostContext()
{
    AXFrontmostContext context;
    const auto app = windows_.frontmostApplication();
    if (!app) {
        context.appName = QStringLiteral("Unknown");
        return context;
    }
    context.pid = app->pid;
    if (!app->bundleIdentifier.isEmpty()) {
        context.bundleIdentifier = app->bundleIdentifier;
        std::lock_guard lock(documentPathLock_);
        const auto it = documentPathCache_.constFind(app->bundleIdentifier);
        if (it != documentPathCache_.constEnd())
            context.documentPathHint = *it;
    }
    context.appName = app->name.isEmpty() ? QStringLiteral("Unknown") : app->name;
    context.windowTitle = windowTitle(app->pid);
    context.isSelf = app->pid == QCoreApplication::applicationPid();
    return context;
}

void AccessibilityCapture::rememberDocumentPath(const std::optional<QString>& path,
                                                const std::optional<QString>& bundleIdentifier)
{
    if (!path || path->isEmpty() || !bundleIdentifier)
        return;
    std::lock_guard lock(documentPathLock_);
    documentPathCache_.insert(*bundleIdentifier, *path);
}

} // namespace vesk
