#pragma once

#include "core/execution/agent_tool_registry.h"
#include "core/delivery/ax_action_bridge.h"
#include "core/delivery/external_application_launcher.h"
#include "delivery/delivery_test_support.h"
#include "support/manual_clock.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace vesk::test {

// A running agent tool (Qoder) in front, its focused window holding a composer described
// "新的任务" in a group, 400 x 40 at (100, 200), empty.
class DeliveryFixture : public ::testing::Test {
public:
    static constexpr qint64 toolPid = 4321;

    DeliveryFixture()
    {
        pool.setMaxThreadCount(32);
        tool.pid = toolPid;
        tool.name = QStringLiteral("Qoder");
        tool.bundleIdentifier = descriptor(AgentTarget::qoder).bundleIdentifier;
        other.pid = 77;
        other.name = QStringLiteral("Editor");
        other.bundleIdentifier = QStringLiteral("org.example.editor");
        workspace.running = {other, tool};
        windows.frontmost = tool;
        windows.windowList = {WindowInfo{1, toolPid, tool.name, QStringLiteral("Qoder"), QRect(0, 0, 800, 600), true}};

        app->roleValue = QStringLiteral("AXApplication");
        window->roleValue = QStringLiteral("AXWindow");
        group->roleValue = QStringLiteral("AXGroup");
        composer->roleValue = QStringLiteral("AXTextArea");
        composer->descriptionValue = QStringLiteral("在这里输入新的任务");
        composer->valueValue = QString();
        composer->positionValue = QPoint(100, 200);
        composer->sizeValue = QSize(400, 40);
        app->childList = {window};
        window->childList = {group};
        group->childList = {composer};
        accessibility.applications[toolPid] = app;
        accessibility.focusedWindows[toolPid] = window;
        launcher.processExists = [](qint64) { return true; };
    }

    ~DeliveryFixture() override
    {
        gate.open();
        pool.waitForDone();
    }

    AXActionBridge bridge()
    {
        return AXActionBridge(DeliveryDesktop{accessibility, windows, workspace, input, clipboard, launcher, pool, clock});
    }

    static std::shared_ptr<FakeAccessibleElement> element(const char* role, const char* title = "")
    {
        auto made = std::make_shared<FakeAccessibleElement>();
        made->roleValue = QString::fromUtf8(role);
        made->titleValue = QString::fromUtf8(title);
        return made;
    }

    InstantClock clock;
    ManualClock manualClock;
    Gate gate{clock};
    FakeAccessibility accessibility;
    FakeWindowSystem windows;
    FakeWorkspace workspace;
    FakeClipboard clipboard;
    std::shared_ptr<FakeAccessibleElement> app = std::make_shared<FakeAccessibleElement>();
    std::shared_ptr<FakeAccessibleElement> window = std::make_shared<FakeAccessibleElement>();
    std::shared_ptr<FakeAccessibleElement> group = std::make_shared<FakeAccessibleElement>();
    std::shared_ptr<FakeAccessibleElement> composer = std::make_shared<FakeAccessibleElement>();
    ToolInput input{clipboard, composer};
    QThreadPool pool;
    ExternalApplicationLauncher launcher{workspace, windows, pool, manualClock, clock};
    ApplicationInfo tool;
    ApplicationInfo other;
};

} // namespace vesk::test
