#include "core/delivery/ax_action_bridge.h"

#include "core/base/text_units.h"
#include "core/config/vesk_language.h"
#include "delivery/delivery_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace vesk {
namespace ax_action_bridge_test {

using text::u;
using test::DeliveryFixture;

class AXActionBridgeTest : public DeliveryFixture {};

TEST_F(AXActionBridgeTest, RoleAndHintSearchIsDepthFirstPreOrderToDepthTwelve)
{
    auto first = element("AXButton", "保存草稿");
    auto nested = element("AXButton", "发送");
    auto second = element("AXButton", "Send");
    first->childList = {nested};
    group->childList = {first, second, composer};
    AXActionBridge b = bridge();
    EXPECT_EQ(b.findElement(u("AXButton"), u("   "), tool.bundleIdentifier), first);    // blank hint: role alone
    EXPECT_EQ(b.findElement(u("AXButton"), u("SEND"), tool.bundleIdentifier), second);  // both sides lower-cased
    EXPECT_EQ(b.findElement(u("AXButton"), u("发送"), tool.bundleIdentifier), nested);  // pre-order: inside first
    EXPECT_EQ(b.findElement(u("axbutton"), std::nullopt, tool.bundleIdentifier), nullptr);  // role is exact
    EXPECT_EQ(b.findElementMultiRole({u("AXLink"), u("AXTextArea")}, std::nullopt, tool.bundleIdentifier), composer);

    // app (0) > window (1) > group (2) > chain of groups: a button at depth 12 is found, at 13 not.
    auto chain = element("AXGroup");
    group->childList = {chain};
    for (int depth = 4; depth < 12; ++depth) {
        auto next = element("AXGroup");
        chain->childList = {next};
        chain = next;
    }
    auto atTwelve = element("AXButton", "twelve");
    chain->childList = {atTwelve};
    EXPECT_EQ(b.findElement(u("AXButton"), u("twelve"), tool.bundleIdentifier), atTwelve);
    auto atThirteen = element("AXLink", "thirteen");
    atTwelve->childList = {atThirteen};
    EXPECT_EQ(b.findElement(u("AXLink"), std::nullopt, tool.bundleIdentifier), nullptr);

    // A tool that is not running: the search runs in the frontmost application.
    workspace.running = {other};
    EXPECT_EQ(b.findElement(u("AXButton"), u("twelve"), u("not.running")), atTwelve);
}

// A password field is a text field that hides what it holds: a search for text fields finds it
// by its name (before a plain field later in the window, as the first text field without a hint),
// in every search by role, and it stays a password field, read by its length alone.
TEST_F(AXActionBridgeTest, ASearchForTextFieldsFindsPasswordFieldsToo)
{
    auto plain = element("AXTextField", "Message");
    plain->valueValue = u("hello");
    auto secret = element("AXSecureTextField", "Password");
    secret->valueValue = u("hunter2");
    secret->descriptionValue = u("登录密码");
    AXActionBridge b = bridge();
    using Search = std::function<AccessibleElementPtr()>;
    const struct {
        const char* name;
        QList<AccessibleElementPtr> fields;  // the group's, in order
        Search search;
        AccessibleElementPtr found;
    } cases[] = {
        {"text fields, by its name", {plain, secret}, [&] { return b.findElement(u("AXTextField"), u("password"), tool.bundleIdentifier); },
         secret},
        {"password fields, by its name", {plain, secret},
         [&] { return b.findElement(u("AXSecureTextField"), u("Password"), tool.bundleIdentifier); }, secret},
        {"text fields, the first of them", {secret, plain}, [&] { return b.findElement(u("AXTextField"), std::nullopt, tool.bundleIdentifier); },
         secret},
        {"text fields in the focused window", {plain, secret},
         [&] { return b.findElementInFocusedWindow(u("AXTextField"), u("Password"), tool.bundleIdentifier); }, secret},
        {"among several roles", {plain, secret},
         [&] { return b.findElementMultiRole({u("AXTextArea"), u("AXTextField")}, u("Password"), tool.bundleIdentifier); }, secret},
        {"text fields, by its description", {plain, secret},
         [&] { return b.findElementByDescription(u("AXTextField"), u("密码"), tool.bundleIdentifier, 12); }, secret},
        {"text areas", {plain, secret}, [&] { return b.findElement(u("AXTextArea"), u("Password"), tool.bundleIdentifier); }, nullptr},
        {"password fields hold no plain field", {plain, secret},
         [&] { return b.findElement(u("AXSecureTextField"), u("Message"), tool.bundleIdentifier); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        group->childList = c.fields;
        EXPECT_EQ(c.search(), c.found);
    }
    EXPECT_EQ(b.stringValue(u("AXRole"), secret), u("AXSecureTextField"));
    EXPECT_EQ(b.valueText(secret), std::nullopt);  // never its characters
}

TEST_F(AXActionBridgeTest, TextSearchPrefersTheHolderOfAStaticText)
{
    auto button = element("AXButton");
    auto label = element("AXStaticText");
    label->valueValue = u("立即提交");
    button->childList = {label};
    auto toolbar = element("AXToolbar");
    auto plain = element("AXStaticText");
    plain->valueValue = u("提交记录");
    toolbar->childList = {plain};
    group->childList = {toolbar, button};
    AXActionBridge b = bridge();
    EXPECT_EQ(b.findElementByText(u("立即提交"), tool.bundleIdentifier), button);
    // Inside an element outside the six holder roles, the static text itself.
    EXPECT_EQ(b.findElementByText(u("提交记录"), tool.bundleIdentifier), plain);
    // The first pass over direct children wins over a deeper, earlier element.
    auto deep = element("AXStaticText");
    deep->valueValue = u("共同");
    auto deepHolder = element("AXList");
    deepHolder->childList = {deep};
    auto direct = element("AXStaticText");
    direct->titleValue = u("共同");
    group->childList = {deepHolder, direct};
    EXPECT_EQ(b.findElementByText(u("共同"), tool.bundleIdentifier), group);
}

TEST_F(AXActionBridgeTest, ActivationByIdentifierAliasAndName)
{
    AXActionBridge b = bridge();
    EXPECT_EQ(b.activateApp(tool.bundleIdentifier, std::nullopt), tool);
    EXPECT_EQ(workspace.activations, QList<qint64>({toolPid}));

    // Blank inputs: nothing is asked of the workspace.
    workspace.activations.clear();
    try {
        b.activateApp(u("  "), u("\n"));
        ADD_FAILURE() << "no error";
    } catch (const AXActionError& error) {
        EXPECT_EQ(error.description(), u("未找到目标应用"));
    }
    EXPECT_TRUE(workspace.activations.isEmpty());

    // An alias resolves after trimming; neither running nor installed, the name search finds nothing.
    EXPECT_EQ(AXActionBridge::bundleIdForAlias(u("微信")), u("com.tencent.xinWeChat"));
    EXPECT_EQ(AXActionBridge::bundleIdForAlias(u("wechat")), std::nullopt);
    try {
        b.activateApp(std::nullopt, u(" 微信 "));
        ADD_FAILURE() << "no error";
    } catch (const AXActionError& error) {
        EXPECT_EQ(error.description(), u("激活应用失败: appName=微信"));
    }
    // By name, caseless, among the running applications.
    EXPECT_EQ(b.activateApp(std::nullopt, u("editor")), other);

    // Installed but not running: launched through the launcher, with the Electron switch cleared.
    workspace.running = {other};
    workspace.installed.insert(tool.bundleIdentifier, u("/usr/share/applications/qoder.desktop"));
    const ApplicationInfo launched = b.activateApp(tool.bundleIdentifier, std::nullopt);
    EXPECT_EQ(launched.pid, 4000);
    ASSERT_EQ(workspace.launches.size(), 1);
    EXPECT_TRUE(workspace.launches[0].second.environment.contains(u("ELECTRON_RUN_AS_NODE")));
    EXPECT_EQ(workspace.launches[0].second.environment.value(u("ELECTRON_RUN_AS_NODE")), QString());
}

TEST_F(AXActionBridgeTest, GuardedCallsRethrowOrTimeOut)
{
    AXActionBridge b = bridge();
    // The work's own error comes back, not a time-out.
    auto unsettable = std::make_shared<test::HangingElement>(gate, u("AXTextArea"));
    try {
        b.setTextValue(u("x"), unsettable);
        ADD_FAILURE() << "no error";
    } catch (const AXActionError& error) {
        EXPECT_EQ(error.kind(), AXActionError::Kind::setValueFailed);
    }
    EXPECT_EQ(clock.timeouts(), 0);
    // A frozen element: the caller goes on after 2 s; the call keeps its thread.
    try {
        b.focusElement(unsettable);
        ADD_FAILURE() << "no error";
    } catch (const AXActionError& error) {
        EXPECT_EQ(error.description(), u("聚焦元素 超时（2.0 秒）"));
    }
    EXPECT_EQ(clock.timeouts(), 1);
    // Reads never throw: a frozen description search is nothing after its 6 s.
    window->childList = {unsettable};
    EXPECT_EQ(b.findElementByDescription(u("AXTextArea"), u("新的任务"), tool.bundleIdentifier, 30), nullptr);
    EXPECT_EQ(clock.timeouts(), 2);
    EXPECT_EQ(clock.monotonicNow(), std::chrono::seconds(1008));
}

// A search that runs past its time-out over an application that answers its ping is waited for
// again, a few rounds at most: what it finds late is found, and nothing counts as unanswered. One
// that runs out of those rounds counts as unanswered but not silent; one whose application leaves
// the ping unanswered counts as both, and is not waited for again.
TEST_F(AXActionBridgeTest, ASearchOverABusyApplicationIsWaitedForWhileItAnswersItsPing)
{
    const std::shared_ptr<test::FakeAccessibleElement>& pinged = app;
    auto later = element("AXButton", "Later");
    std::atomic<int> pings = 0;
    AXActionBridge b = bridge();
    const struct {
        const char* name;
        bool answering;
        bool lateAnswer;  // the ping lets the search go on
        bool found;
        int pings;
        AXActionBridge::UnansweredCalls counted;
    } cases[] = {
        {"busy, then done", true, true, true, 1, {0, 0}},
        {"busy past every round", true, false, false, 2, {1, 0}},
        {"stopped", false, false, false, 1, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Gate held(clock);
        group->childList = {std::make_shared<test::HangingElement>(held, u("AXButton")), later};
        pinged->answering = c.answering;
        pings = 0;
        pinged->onAnswers = [&, c] {
            ++pings;
            if (c.lateAnswer)
                held.open();
        };
        const AXActionBridge::UnansweredCalls before = AXActionBridge::unansweredCalls();
        EXPECT_EQ(b.findElement(u("AXButton"), u("Later"), tool.bundleIdentifier), c.found ? later : nullptr);
        EXPECT_EQ(pings.load(), c.pings);
        const AXActionBridge::UnansweredCalls after = AXActionBridge::unansweredCalls();
        EXPECT_EQ(after.unanswered - before.unanswered, c.counted.unanswered);
        EXPECT_EQ(after.silent - before.silent, c.counted.silent);
        held.open();
        pool.waitForDone();
        pinged->onAnswers = nullptr;
    }
}

// The calls of one step share one bound from the step's start: the first call waits for what it
// leaves but the ping's share, whatever its own time-out, and its ping for the rest, so the verdict
// comes by the bound's end (outside a step, the call's own time-out and the ping's twice that);
// every later call of that step gives up at once, counted the same way, with no ping. A call made
// once the bound is spent still waits the floor, and its ping as long. The next step asks afresh.
TEST_F(AXActionBridgeTest, EveryCallOfAStepEndsWithItsBound)
{
    using std::chrono::milliseconds;
    auto later = element("AXButton", "Later");
    const struct {
        const char* name;
        std::optional<milliseconds> begunAgo;  // none: outside a step
        bool pingAnswered;                     // else the ping itself hangs, as a stopped application leaves it
        milliseconds firstCall;                // what the first search costs the clock
        AXActionBridge::UnansweredCalls counted;  // by each search
    } cases[] = {
        {"stopped as the step begins", milliseconds(0), false, AXActionBridge::stepBound, {1, 1}},
        {"stopped 3 s into the step", milliseconds(3000), false, AXActionBridge::stepBound - milliseconds(3000), {1, 1}},
        {"stopped once the bound is spent", milliseconds(9000), false, AXActionBridge::callFloor * 2, {1, 1}},
        {"busy as the step begins", milliseconds(0), true, AXActionBridge::stepBound - AXActionBridge::pingShare, {1, 0}},
        {"stopped, outside a step", std::nullopt, false, AXActionBridge::axTimeout * 3, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Gate held(clock);
        test::Gate pingHeld(clock);
        group->childList = {std::make_shared<test::HangingElement>(held, u("AXButton")), later};
        std::atomic<int> pings = 0;
        app->onAnswers = [&] {
            ++pings;
            if (!c.pingAnswered)
                pingHeld.pass();
        };
        AXActionBridge b = c.begunAgo ? bridge().withListing(workspace.running, clock.monotonicNow() - *c.begunAgo) : bridge();
        for (int search = 0; search < 3; ++search) {
            SCOPED_TRACE(search);
            const auto start = clock.monotonicNow();
            const AXActionBridge::UnansweredCalls before = AXActionBridge::unansweredCalls();
            EXPECT_EQ(b.findElement(u("AXButton"), u("Later"), tool.bundleIdentifier), nullptr);
            const AXActionBridge::UnansweredCalls after = AXActionBridge::unansweredCalls();
            EXPECT_EQ(after.unanswered - before.unanswered, c.counted.unanswered);
            EXPECT_EQ(after.silent - before.silent, c.counted.silent);
            if (search == 0 || !c.begunAgo) {
                EXPECT_EQ(clock.monotonicNow() - start, c.firstCall);
            } else {
                EXPECT_EQ(clock.monotonicNow(), start);
            }
            if (search == 0 || c.begunAgo) {
                EXPECT_EQ(pings.load(), 1);
            }
        }
        held.open();
        pingHeld.open();
        pool.waitForDone();
        // The next step asks afresh, and finds what the application now shows.
        EXPECT_EQ(bridge().withListing(workspace.running, clock.monotonicNow()).findElement(u("AXButton"), u("Later"), tool.bundleIdentifier),
                  later);
        app->onAnswers = nullptr;
    }
}

// Within a step each read of a call's job waits for its answer as long as the step's bound leaves
// (a stall shorter than the bound is waited out), not the call's own time-out; once the bound runs
// again (the user answered a question), from then. Outside a step, the time-out.
TEST_F(AXActionBridgeTest, AStepsReadsWaitAsLongAsItsBoundLeaves)
{
    using std::chrono::milliseconds;
    const milliseconds callsEnd = AXActionBridge::stepBound - AXActionBridge::pingShare;
    AXActionBridge outside = bridge();
    EXPECT_EQ(outside.focusedWindow(tool.bundleIdentifier), window);
    EXPECT_EQ(accessibility.callTimeout, AXActionBridge::axTimeout);
    AXActionBridge step = bridge().withListing(workspace.running, clock.monotonicNow());
    EXPECT_EQ(step.focusedWindow(tool.bundleIdentifier), window);
    EXPECT_GT(accessibility.callTimeout, AXActionBridge::axTimeout);
    EXPECT_LE(accessibility.callTimeout, callsEnd);
    // 3 s of a question later, the reads have 1 s of the bound left; once it runs again, the whole.
    clock.sleep(milliseconds(3000));
    EXPECT_EQ(step.focusedWindow(tool.bundleIdentifier), window);
    EXPECT_LE(accessibility.callTimeout, callsEnd - milliseconds(3000));
    step.restartStepBound();
    EXPECT_EQ(step.focusedWindow(tool.bundleIdentifier), window);
    EXPECT_GT(accessibility.callTimeout, callsEnd - milliseconds(3000));
    EXPECT_LE(accessibility.callTimeout, callsEnd);
}

TEST_F(AXActionBridgeTest, FrontmostWait)
{
    AXActionBridge b = bridge();
    EXPECT_EQ(b.waitForFrontmost(tool.bundleIdentifier, AgentActivationWatch::budget, AgentActivationWatch::pollInterval,
                                 AgentActivationWatch::reassertInterval),
              std::nullopt);
    EXPECT_EQ(clock.sleeps(), 0);

    windows.frontmost = other;
    EXPECT_EQ(b.waitForFrontmost(tool.bundleIdentifier, std::chrono::seconds(3), AgentActivationWatch::pollInterval,
                                 AgentActivationWatch::reassertInterval),
              AgentActivationWatch::Timeout::notFrontmost);
    EXPECT_EQ(workspace.activations.size(), 2);  // re-asserted every second while waiting
    workspace.running = {other};
    EXPECT_EQ(b.waitForFrontmost(tool.bundleIdentifier, std::chrono::seconds(1), AgentActivationWatch::pollInterval,
                                 AgentActivationWatch::reassertInterval),
              AgentActivationWatch::Timeout::neverLaunched);

    using AgentActivationWatch::Poll;
    using namespace std::chrono_literals;
    EXPECT_EQ(AgentActivationWatch::poll(true, true, 9s, 8s), Poll{Poll::Kind::arrived});
    EXPECT_EQ(AgentActivationWatch::poll(false, false, 8s, 8s),
              (Poll{Poll::Kind::timedOut, AgentActivationWatch::Timeout::neverLaunched}));
    EXPECT_EQ(AgentActivationWatch::poll(false, true, 7999ms, 8s), Poll{Poll::Kind::keepWaiting});
    EXPECT_EQ(AgentActivationWatch::reason(AgentActivationWatch::Timeout::neverLaunched, u("Qoder")),
              u("Qoder 唤起之后没起来，放弃自动填入"));
}

// One read of what a press may send walks the whole focused window: every showing element that
// holds editable text counts, however deep and whatever its role (the editable parts of one only
// as that one, a text field inside it on its own), a password field without its text read; where the walk comes to its depth, its count of elements, a list of children that
// may have been cut or more fields than it reads, the read says it is not whole.
TEST_F(AXActionBridgeTest, TheWindowsReadReachesEveryEditableElementOrSaysItIsNotWhole)
{
    // A chain of `levels` groups below `top`, the last one returned.
    const auto chain = [](const std::shared_ptr<test::FakeAccessibleElement>& top, int levels) {
        auto last = top;
        for (int i = 0; i < levels; ++i) {
            auto next = element("AXGroup");
            last->childList = {next};
            last = next;
        }
        return last;
    };
    const auto field = [](const char* role, const char* title, const char* text) {
        auto made = element(role, title);
        made->valueValue = QString::fromUtf8(text);
        return made;
    };
    const struct {
        const char* name;
        std::function<void()> build;  // below the window's group, which holds the empty composer
        QStringList fields;           // their titles, the composer's empty one first; none: as many as are read
        bool whole;
        QString focused = {};         // the focused element's title, when one has the focus
    } cases[] = {
        {"a field 20 levels below the window", [&] {
             auto deep = field("AXTextArea", "Deep", "my note");
             deep->focused = true;  // deeper than the search for the focus goes
             chain(group, 18)->childList = {deep};
             group->childList.prepend(composer);
         }, {QString(), u("Deep")}, true, u("Deep")},
        {"editable elements of other roles, a hidden field passed over", [&] {
             auto section = field("AXGroup", "Section", "草稿");
             section->editable = true;
             auto paragraph = field("AXStaticText", "Paragraph", "段落");
             paragraph->editable = true;
             auto label = field("AXStaticText", "Label", "just a label");
             auto hidden = field("AXTextField", "Hidden", "x");
             hidden->showing = false;
             group->childList << section << paragraph << label << hidden;
         }, {QString(), u("Section"), u("Paragraph")}, true},
        {"an editable region's own paragraphs, a text field placed inside it", [&] {
             auto region = field("AXGroup", "Region", "草稿");
             region->editable = true;
             for (int i = 0; i < 40; ++i) {
                 auto paragraph = field("AXStaticText", "", "段落");
                 paragraph->editable = true;
                 region->childList << paragraph;
             }
             region->childList << field("AXTextField", "Inner", "x");
             group->childList << region;
         }, {QString(), u("Region"), u("Inner")}, true},
        {"a password field", [&] { group->childList << field("AXSecureTextField", "Password", "hunter2"); },
         {QString(), u("Password")}, true},
        {"a field past the walk's depth", [&] {
             chain(group, AXActionBridge::windowDepth)->childList = {field("AXTextField", "Far", "x")};
             group->childList.prepend(composer);
         }, {QString()}, false},
        {"more fields than are read", [&] {
             for (int i = 0; i < 40; ++i)
                 group->childList << field("AXTextField", "", "x");
         }, {}, false},
        {"a list of children that may have been cut", [&] {
             auto list = element("AXList");
             for (qsizetype i = 0; i < AccessibleElement::listedChildren; ++i)
                 list->childList << element("AXCell");
             group->childList << list;
         }, {QString()}, false},
        {"more elements than the walk visits", [&] {
             for (int g = 0; g < 10; ++g) {
                 auto rows = element("AXList");
                 for (int i = 0; i < 450; ++i)
                     rows->childList << element("AXCell");
                 group->childList << rows;
             }
         }, {QString()}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        group->childList = {composer};
        c.build();
        AXActionBridge::ReachQuery query;
        query.bundleId = tool.bundleIdentifier;
        query.windowFields = [](const QString&) { return true; };
        const std::optional<AXActionBridge::ReachRead> read = bridge().readReach(query);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->whole, c.whole);
        QStringList titles;
        for (const AXActionBridge::ElementRead& found : read->fields) {
            titles << found.title;
            // A password's text is never read; the others' are.
            EXPECT_EQ(found.text.has_value(), found.role != u("AXSecureTextField")) << found.title.toStdString();
        }
        if (c.fields.isEmpty())
            EXPECT_EQ(titles.size(), query.fieldLimit);
        else
            EXPECT_EQ(titles, c.fields);
        EXPECT_EQ(read->focused ? read->focused->title : QString(), c.focused);
    }
}

// A browser's window: an address bar, a page (holding a form with a field and a button, and a
// frame with a field of its own) and a toolbar button. What a press of an element of the page may
// send is the page's fields, the frame's among them, and the read says whether the page was read
// whole; a press of anything else, or of what the walk never met, the whole window's.
TEST_F(AXActionBridgeTest, APressInAWebPageReadsThatPagesFieldsOnly)
{
    const auto field = [](const char* title, const char* text) {
        auto made = element("AXTextField", title);
        made->valueValue = QString::fromUtf8(text);
        return made;
    };
    auto address = field("Address", "https://example.com/inbox");
    auto page = element("AXWebArea", "Inbox");
    auto form = element("AXGroup");
    auto name = field("Name", "Ann");
    auto submit = element("AXButton", "提交");
    auto frame = element("AXWebArea", "Ad");
    auto inner = field("Inner", "x");
    auto reload = element("AXButton", "Reload");
    auto elsewhere = element("AXButton", "Elsewhere");  // in no window the walk reads
    form->childList = {name, submit};
    frame->childList = {inner};
    page->childList = {form, frame};
    // A long list after the page, which the walk cannot vouch for.
    auto list = element("AXList");
    for (qsizetype i = 0; i < AccessibleElement::listedChildren; ++i)
        list->childList << element("AXCell");
    const QStringList all{u("Address"), u("Name"), u("Inner")};
    const QStringList pageFields{u("Name"), u("Inner")};
    const struct {
        const char* name;
        std::shared_ptr<test::FakeAccessibleElement> control;  // null: the focus is pressed
        std::shared_ptr<test::FakeAccessibleElement> focus;
        bool focusPresses;
        QStringList fields;
        bool whole;
        bool focusInside;
        bool cutAfterPage = false;  // the long list after the page
        bool cutInPage = false;     // the long list in the page
    } cases[] = {
        {"a click on the page's button, the focus in the address bar", submit, address, false, pageFields, true, false},
        {"a click on the page's button, the focus on the page", submit, page, false, pageFields, true, true},
        {"Space on the page's button", nullptr, submit, true, pageFields, true, true},
        {"a click on the toolbar's button", reload, page, false, all, true, true},
        {"a click at a point, the focus on the page's button", nullptr, submit, false, all, true, true},
        {"a click on what the window does not hold", elsewhere, page, false, all, true, true},
        {"a window cut after the page", submit, page, false, pageFields, true, true, true},
        {"a page cut", submit, page, false, pageFields, false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->childList = {address, page, reload};
        page->childList = {form, frame};
        if (c.cutAfterPage)
            window->childList << list;
        if (c.cutInPage)
            page->childList << list;
        for (const auto& one : {address, page, submit, reload})
            one->focused = one == c.focus;
        accessibility.focusedElements[toolPid] = c.focus;
        AXActionBridge::ReachQuery query;
        query.bundleId = tool.bundleIdentifier;
        query.windowFields = [](const QString&) { return true; };
        query.control = c.control;
        if (c.focusPresses)
            query.focusPresses = [](const QString& role) { return role == u("AXButton"); };
        const std::optional<AXActionBridge::ReachRead> read = bridge().readReach(query);
        ASSERT_TRUE(read);
        QStringList titles;
        for (const AXActionBridge::ElementRead& found : read->fields)
            titles << found.title;
        EXPECT_EQ(titles, c.fields);
        EXPECT_EQ(read->pageOnly, c.fields == pageFields);
        EXPECT_EQ(read->whole, c.whole && !(c.cutAfterPage && c.fields == all));
        EXPECT_EQ(read->focusInside, c.focusInside);
    }
}

// A field's text as a question quotes it: an editable region's placeholders filled in with the
// text of the parts they stand for, in order (paragraphs side by side as lines, a link within its
// line, a list inside a quote), unread where a placeholder has no part or its part no whole text;
// a password field by its length alone, empty only where it counts nothing.
TEST_F(AXActionBridgeTest, AFieldsTextIsItsPartsTextAndAPasswordOnlyItsLength)
{
    const QString slot(QChar::ObjectReplacementCharacter);
    const auto part = [](const char* role, std::optional<QString> text) {
        auto made = element(role);
        made->valueValue = std::move(text);
        return made;
    };
    const struct {
        const char* name;
        const char* role;
        std::optional<QString> own;
        std::function<QList<AccessibleElementPtr>()> parts;
        std::optional<QString> text;  // absent: unread
    } cases[] = {
        {"one paragraph", "AXGroup", slot, [&] { return QList<AccessibleElementPtr>{part("AXStaticText", u("web draft: call me"))}; },
         u("web draft: call me")},
        {"two paragraphs", "AXGroup", slot + slot,
         [&] { return QList<AccessibleElementPtr>{part("AXStaticText", u("第一行")), part("AXStaticText", u("second"))}; },
         u("第一行\nsecond")},
        {"a link within a line", "AXStaticText", u("call %1 now").arg(slot), [&] { return QList<AccessibleElementPtr>{part("AXLink", u("me"))}; },
         u("call me now")},
        {"a list inside a quote", "AXGroup", slot, [&] {
             auto quote = part("AXGroup", slot);
             auto items = part("AXList", slot + slot);
             items->childList = {part("AXCell", u("x")), part("AXCell", u("y"))};
             quote->childList = {items};
             return QList<AccessibleElementPtr>{quote};
         }, u("x\ny")},
        {"a placeholder with no part", "AXGroup", slot + slot, [&] { return QList<AccessibleElementPtr>{part("AXStaticText", u("a"))}; },
         std::nullopt},
        {"a part without text", "AXGroup", slot, [&] { return QList<AccessibleElementPtr>{part("AXImage", std::nullopt)}; }, std::nullopt},
        {"a part read only in part", "AXGroup", slot, [&] {
             auto longer = part("AXStaticText", u("0123456789"));
             longer->readLimit = 4;
             return QList<AccessibleElementPtr>{longer};
         }, std::nullopt},
        {"a text of its own", "AXTextArea", u("plain"), [] { return QList<AccessibleElementPtr>{}; }, u("plain")},
        {"a password", "AXSecureTextField", u("hunter2"), [] { return QList<AccessibleElementPtr>{}; }, std::nullopt},
        {"an empty password field", "AXSecureTextField", u(""), [] { return QList<AccessibleElementPtr>{}; }, u("")},
        {"a password field of no count", "AXSecureTextField", std::nullopt, [] { return QList<AccessibleElementPtr>{}; }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = element(c.role, "Field");
        field->editable = true;
        field->valueValue = c.own;
        field->childList = c.parts();
        const std::optional<AccessibleElement::Text> read = bridge().valueText(field);
        EXPECT_EQ(read && read->whole ? std::optional<QString>(read->read) : std::nullopt, c.text);
    }
}

// The element's role and the hint read as written, in either language.
TEST(AXActionError, Descriptions)
{
    const struct {
        VeskLanguage language;
        AXActionError error;
        const char* description;
    } cases[] = {
        {VeskLanguage::zhHans, AXActionError::elementNotFound(u("AXButton"), u("")), "未找到元素 role=AXButton"},
        {VeskLanguage::zhHans, AXActionError::elementNotFound(u("AXButton"), u("发送")), "未找到元素 role=AXButton, hint=发送"},
        {VeskLanguage::zhHans, AXActionError::missingParameter(u("text")), "缺少参数: text"},
        {VeskLanguage::zhHans, AXActionError::operationTimedOut(u("激活应用"), 14.0), "激活应用 超时（14.0 秒）"},
        {VeskLanguage::zhHans, AXActionError::pressFailed(), "点击元素失败"},
        {VeskLanguage::en, AXActionError::elementNotFound(u("AXButton"), u("发送")), "Element not found: role=AXButton, hint=发送"},
        {VeskLanguage::en, AXActionError::elementNotFound(u("AXStaticText"), std::nullopt), "Element not found: role=AXStaticText"},
        {VeskLanguage::en, AXActionError::appActivationFailed(u("appName=Chat")),
         "Could not bring the app to the front: appName=Chat"},
    };
    for (const auto& c : cases) {
        VeskLanguage::setCurrent(c.language);
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.description));
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

} // namespace ax_action_bridge_test
} // namespace vesk
