#pragma once

#include "core/capture/ax_snapshot_policy.h"
#include "platform/accessibility.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace vesk {

class WindowSystem;
class Workspace;

// The cheap accessibility-side facts that need no budgeted walk: whether accessibility reads work,
// the frontmost application with its window title, and the last document path seen per
// application. Safe on the main thread (no read into another application except the bounded
// functional check). The services must outlive the instance.
class AccessibilityCapture final {
public:
    static constexpr const char* screenCapturePaneUrl =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

    AccessibilityCapture(WindowSystem& windows, Accessibility& accessibility, Workspace* workspace = nullptr);

    // Trusted, or (without prompt) a read of the frontmost application's windows works. With
    // `prompt` the desktop may show its own request; an untrusted process then answers false.
    // Without it, checkAccess() == granted.
    bool checkPermission(bool prompt);
    // The same without prompt, told apart: granted (trusted, or the read works), denied (the
    // desktop answered no, and the read finds nothing), unanswered (no answer came to the
    // question of trust in time, and the read finds nothing: a slow moment, not a refusal).
    AccessibilityAccess checkAccess();
    // Opens the desktop's screen-capture settings; false when there is none to open.
    bool requestScreenRecordingPermission();
    // Title of the process's front-most on-screen window that has a non-empty title.
    QString windowTitle(qint64 pid);

    AXFrontmostContext frontmostContext();
    // Remembers a non-empty path for the application; later contexts carry it as their hint.
    void rememberDocumentPath(const std::optional<QString>& path, const std::optional<QString>& bundleIdentifier);

private:
    bool functionalAccessibilityCheck();

    WindowSystem& windows_;
    Accessibility& accessibility_;
    Workspace* workspace_;
    std::mutex documentPathLock_;
    QHash<QString, QString> documentPathCache_;
};

} // namespace vesk
