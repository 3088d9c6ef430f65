#include "core/capture/ax_snapshot_service.h"

#include "core/capture/accessibility_capture.h"
#include "support/fake_platform.h"
#include "support/test_helpers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

namespace vesk {
namespace {

using test::FakeAccessibleElement;

std::shared_ptr<FakeAccessibleElement> element(const QString& role, const QString& title = {})
{
    auto e = std::make_shared<FakeAccessibleElement>();
    e->roleValue = role;
    e->titleValue = title;
    return e;
}

struct AXSnapshotBuilderTest : ::testing::Test {
    test::FakeAccessibility accessibility;
    AXFrontmostContext context{42, "Editor", QString("org.editor"), "", std::nullopt, false};
    std::shared_ptr<FakeAccessibleElement> window = element("AXWindow", "notes.txt");

    void SetUp() override
    {
        window->documentValue = "file:///home/u/notes.txt";
        window->childList = {element("AXButton", "Save"), element("AXWebArea")};
        accessibility.focusedWindows.insert(42, window);
    }
    AXSnapshotOutcome build() { return AXSnapshotBuilder::build(context, AXSnapshotBudget::frame, accessibility, 7); }
};

TEST_F(AXSnapshotBuilderTest, SnapshotsTheFocusedWindow)
{
    auto field = element("AXTextField", "Search");
    field->valueValue = "typed secret";
    accessibility.focusedElements.insert(42, field);
    const auto outcome = build();
    EXPECT_EQ(outcome.snapshot.windowTitle, "notes.txt");
    EXPECT_EQ(outcome.snapshot.documentPath, "/home/u/notes.txt");
    EXPECT_EQ(outcome.snapshot.bundleIdentifier, "org.editor");
    EXPECT_EQ(outcome.snapshot.focusedElement, "AXTextField | Search");
    ASSERT_EQ(outcome.snapshot.visibleElements.size(), 2);
    EXPECT_EQ(outcome.degraded, AXSnapshotDegraded::webArea);
    EXPECT_EQ(outcome.visited, 3);
    EXPECT_EQ(accessibility.callTimeout, std::chrono::milliseconds(100));
}

TEST_F(AXSnapshotBuilderTest, WindowDocumentWinsOverTheRememberedPath)
{
    context.windowTitle = "from the window server";
    context.documentPathHint = "/home/u/old.txt";
    auto outcome = build();
    EXPECT_EQ(outcome.snapshot.windowTitle, "from the window server");
    EXPECT_EQ(outcome.snapshot.documentPath, "/home/u/notes.txt");  // a switch of files is seen

    window->documentValue.reset();
    EXPECT_EQ(build().snapshot.documentPath, "/home/u/old.txt");
}

// The document is searched for once per window title, not on every frame; a new title (another
// file opened) searches again. A window without a title is asked every time.
TEST_F(AXSnapshotBuilderTest, DocumentIsLookedUpOncePerWindowTitle)
{
    AXDocumentPaths paths;
    const auto buildWith = [&] {
        return AXSnapshotBuilder::build(context, AXSnapshotBudget::frame, accessibility, 7, AXSnapshotWalker::systemNow, &paths);
    };
    context.windowTitle = "notes.txt - Editor";
    EXPECT_EQ(buildWith().snapshot.documentPath, "/home/u/notes.txt");
    window->documentValue = "file:///home/u/other.txt"; // not seen while the title stays
    EXPECT_EQ(buildWith().snapshot.documentPath, "/home/u/notes.txt");
    EXPECT_EQ(window->documentReads, 1);

    context.windowTitle = "other.txt - Editor";
    EXPECT_EQ(buildWith().snapshot.documentPath, "/home/u/other.txt");
    EXPECT_EQ(buildWith().snapshot.documentPath, "/home/u/other.txt");
    EXPECT_EQ(window->documentReads, 2);

    // A window without a document is remembered as such; the hint stands in.
    window->documentValue.reset();
    context.windowTitle = "Untitled - Editor";
    context.documentPathHint = "/home/u/hint.txt";
    EXPECT_EQ(buildWith().snapshot.documentPath, "/home/u/hint.txt");
    EXPECT_EQ(buildWith().snapshot.documentPath, "/home/u/hint.txt");
    EXPECT_EQ(window->documentReads, 3);

    context.windowTitle.clear();
    window->titleValue.clear();
    buildWith();
    buildWith();
    EXPECT_EQ(window->documentReads, 5);
}

TEST_F(AXSnapshotBuilderTest, SelfPermissionAndWindowlessCases)
{
    context.isSelf = true;
    context.appName.clear();
    auto outcome = build();
    EXPECT_EQ(outcome.snapshot, AXSnapshotBuilder::emptySnapshot("Vesk"));
    EXPECT_EQ(outcome.degraded, AXSnapshotDegraded::selfApp);

    context = {42, "Editor", QString("org.editor"), "Title", std::nullopt, false};
    accessibility.trusted = false;
    outcome = build();
    // Without the tree (no permission, or no window in it) the window system's title and
    // application stay.
    AccessibilitySnapshot known = AXSnapshotBuilder::emptySnapshot("Editor");
    known.windowTitle = "Title";
    known.bundleIdentifier = "org.editor";
    EXPECT_EQ(outcome.snapshot, known);
    EXPECT_EQ(outcome.degraded, AXSnapshotDegraded::noPermission);

    accessibility.trusted = true;
    accessibility.focusedWindows.clear();
    outcome = build();
    EXPECT_EQ(outcome.snapshot, known);
    EXPECT_FALSE(outcome.degraded);

    // Without a focused window the application's first window is used.
    auto app = element("AXApplication");
    app->childList = {window};
    accessibility.applications.insert(42, app);
    EXPECT_EQ(build().snapshot.visibleElements.size(), 2);
}

TEST(SystemAXReaderTest, DocumentTextsAndFocusDescriptions)
{
    EXPECT_EQ(SystemAXReader::documentPathFromText("file:///tmp/a%20b.txt"), "/tmp/a b.txt");
    EXPECT_EQ(SystemAXReader::documentPathFromText("https://example.com/doc/1"), "/doc/1");
    EXPECT_EQ(SystemAXReader::documentPathFromText("Untitled 3"), "Untitled 3");
    EXPECT_FALSE(SystemAXReader::documentPathFromText(""));

    test::FakeAccessibility accessibility;
    SystemAXReader reader(accessibility, 0.1);
    accessibility.focusedElements.insert(1, element("AXButton"));
    EXPECT_EQ(reader.focusedElementDescription(1), "AXButton");
    EXPECT_FALSE(reader.focusedElementDescription(2));
}

// A builder that blocks until the test releases it, counting its runs.
struct GatedBuilder {
    std::mutex mutex;
    std::condition_variable released;
    int open = 0;
    std::atomic<int> runs{0};

    AXSnapshotService::Builder builder()
    {
        return [this](const AXFrontmostContext& context, const AXSnapshotBudget& budget) {
            const int run = ++runs;
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return open >= run; });
            AXSnapshotOutcome outcome;
            outcome.snapshot.appName = context.appName;
            outcome.visited = budget.maxVisited + run * 1000;
            return outcome;
        };
    }
    void release()
    {
        std::lock_guard lock(mutex);
        ++open;
        released.notify_all();
    }
};

QCoro::Task<void> collect(AXSnapshotService& service, AXFrontmostContext context, AXSnapshotBudget budget,
                          std::optional<AXSnapshotOutcome>& out)
{
    out = co_await service.snapshot(context, budget);
}

TEST(AXSnapshotServiceTest, SharesOneBuildPerProcessUntilInvalidated)
{
    GatedBuilder gate;
    AXSnapshotService service(gate.builder());
    const AXFrontmostContext context{42, "Editor", std::nullopt, "", std::nullopt, false};
    std::optional<AXSnapshotOutcome> a, b, c;
    auto first = collect(service, context, AXSnapshotBudget::frame, a);
    auto second = collect(service, context, AXSnapshotBudget::probe, b);
    service.invalidate();
    EXPECT_EQ(service.currentGeneration(), 1u);
    auto third = collect(service, context, AXSnapshotBudget::frame, c);

    gate.release();
    ASSERT_TRUE(test::spinUntil([&] { return a && b; }));
    EXPECT_EQ(a->visited, 200 + 1000);  // the first request's budget
    EXPECT_EQ(b->visited, a->visited);
    EXPECT_FALSE(c);
    gate.release();
    ASSERT_TRUE(test::spinUntil([&] { return c.has_value(); }));
    EXPECT_EQ(c->visited, 200 + 2000);
    EXPECT_EQ(gate.runs, 2);
}

// The application going away while a snapshot awaits its build: the build finishes while the
// service waits for its thread, and the awaiting snapshot resumes after the service is gone.
TEST(AXSnapshotServiceTest, SnapshotAwaitedAcrossTheServicesEndResumesSafely)
{
    GatedBuilder gate;
    auto service = std::make_unique<AXSnapshotService>(gate.builder());
    const AXFrontmostContext context{42, "Editor", std::nullopt, "", std::nullopt, false};
    std::optional<AXSnapshotOutcome> outcome;
    auto pending = collect(*service, context, AXSnapshotBudget::frame, outcome);
    ASSERT_TRUE(test::spinUntil([&] { return gate.runs == 1; }));
    gate.release();
    service.reset();
    ASSERT_TRUE(test::spinUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->snapshot.appName, "Editor");
}

TEST(AccessibilityCaptureTest, FrontmostContextAndDocumentMemory)
{
    test::FakeWindowSystem windows;
    test::FakeAccessibility accessibility;
    test::FakeWorkspace workspace;
    AccessibilityCapture capture(windows, accessibility, &workspace);

    auto context = capture.frontmostContext();
    EXPECT_EQ(context, (AXFrontmostContext{0, "Unknown", std::nullopt, "", std::nullopt, false}));

    windows.frontmost = ApplicationInfo{77, "Editor", "org.editor", "/usr/bin/editor"};
    windows.windowList = {{1, 77, "Editor", "", QRect(), true},
                          {2, 77, "Editor", "hidden.txt", QRect(), false},
                          {3, 77, "Editor", "notes.txt", QRect(), true}};
    capture.rememberDocumentPath(QString(""), QString("org.editor"));
    capture.rememberDocumentPath(QString("/a.txt"), std::nullopt);
    EXPECT_FALSE(capture.frontmostContext().documentPathHint);
    capture.rememberDocumentPath(QString("/a.txt"), QString("org.editor"));
    capture.rememberDocumentPath(QString("/b.txt"), QString("org.editor"));
    context = capture.frontmostContext();
    EXPECT_EQ(context, (AXFrontmostContext{77, "Editor", QString("org.editor"), "notes.txt", QString("/b.txt"), false}));
    EXPECT_EQ(capture.windowTitle(0), "");

    windows.frontmost = ApplicationInfo{QCoreApplication::applicationPid(), "", "", ""};
    context = capture.frontmostContext();
    EXPECT_TRUE(context.isSelf);
    EXPECT_EQ(context.appName, "Unknown");
}

TEST(AccessibilityCaptureTest, PermissionChecks)
{
    test::FakeWindowSystem windows;
    test::FakeAccessibility accessibility;
    test::FakeWorkspace workspace;
    AccessibilityCapture capture(windows, accessibility, &workspace);
    EXPECT_TRUE(capture.checkPermission(false));

    accessibility.trusted = false;
    windows.frontmost = ApplicationInfo{77, "Editor", "org.editor", ""};
    EXPECT_FALSE(capture.checkPermission(false));
    accessibility.applications.insert(77, element("AXApplication"));
    EXPECT_TRUE(capture.checkPermission(false));  // reads work although the trust query says no
    EXPECT_FALSE(capture.checkPermission(true));
    EXPECT_EQ(accessibility.trustRequests, 1);

    EXPECT_TRUE(capture.requestScreenRecordingPermission());
    EXPECT_EQ(workspace.openedUrls.value(0).toString(),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");
}

} // namespace
} // namespace vesk
