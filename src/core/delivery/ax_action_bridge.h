#pragma once

#include "core/base/clock.h"
#include "core/delivery/agent_activation_watch.h"
#include "core/delivery/ax_action_error.h"
#include "platform/accessibility.h"
#include "platform/input.h"
#include "platform/window_system.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace vesk {

class BlockingClock;
class Clipboard;
class ExternalApplicationLauncher;
class SyntheticInput;
class Workspace;

// The desktop seams a delivery acts through. They must outlive every bridge made over them.
struct DeliveryDesktop {
    Accessibility& accessibility;
    WindowSystem& windows;
    Workspace& workspace;
    SyntheticInput& input;
    Clipboard& clipboard;  // main thread only: the bridge hands its writes to the main thread
    ExternalApplicationLauncher& launcher;
    QThreadPool& pool;     // runs guarded calls; needs headroom, since a hung call keeps its thread
    BlockingClock& clock;
};

// The one gateway through which the program acts on other applications: activation, the
// frontmost wait, searches of an application's accessibility tree, reads and actions on elements,
// and synthetic keys and clicks. Every call into another application that could hang runs as a
// guarded call: a job on the pool that the caller waits for at most its time-out (2 s unless
// stated), after which the caller goes on with operationTimedOut; the job keeps its thread until
// the application answers, and its late answer is dropped. Each accessibility call of the job
// waits for its answer up to that same time-out (AccessibilityCallLimit).
//
// Every operation blocks its calling thread, so callers run them off the main thread. An
// application is scoped by its identifier: the first running application with it, else the
// frontmost application (so a search aimed at a tool that is not running searches whatever is in
// front). Keyboard shortcuts use Control.
//
// Its members are defined by concern: ax_action_bridge.cpp (guarded calls, scope, activation),
// ax_action_bridge_search.cpp (searches), ax_action_bridge_reach.cpp (the reads of what an act
// reaches, and of one element), ax_action_bridge_point.cpp (the window at a point) and
// ax_action_bridge_acting.cpp (presses, keys, clicks, the clipboard) and
// ax_action_bridge_answering.cpp (whether an application answers: the ping, and a busy application
// told from a stopped one); ax_action_bridge_internal.h holds what they share.
class AXActionBridge {
public:
    static constexpr std::chrono::milliseconds axTimeout{2000};
    static constexpr int searchDepth = 12;

    explicit AXActionBridge(DeliveryDesktop desktop);

    const DeliveryDesktop& desktop() const { return desktop_; }

    // This bridge for one step of actions, from now on: its searches scoped by one listing of the
    // running applications instead of listing them again for each search (a listing costs the
    // window system a round trip or more per window; activation and the frontmost wait still list
    // afresh, since what they wait for is an application that was not listed), and its guarded
    // calls, on whatever thread and in every copy, sharing one bound. The first call that goes
    // unanswered decides the step: an application that leaves its ping unanswered is named
    // stopped by `stopVerdictBound` after the step's start (or the call's own time-out and one
    // more, if later), one that answers it is busy; either way every later call of the step
    // gives up at once, counted as that first one was, since nothing is retried within a step. A
    // call is waited for again while its application answers only within `stepBound`.
    AXActionBridge withListing(QList<ApplicationInfo> running) const;
    static constexpr std::chrono::milliseconds stopVerdictBound{5000};
    static constexpr std::chrono::milliseconds stepBound{12000};
    // Within a step, when its verdict on a stopped application is due (the step's start and
    // stopVerdictBound): what waits for an application to show what it was sent waits no longer.
    // Nothing outside a step.
    std::optional<MonotonicTime> stepVerdictDue() const;

    // Activation: the running application with the identifier, else the one the workspace can
    // launch, else the running application whose name matches (after the alias table). Throws
    // AXActionError or ExternalApplicationLaunchError; operationTimedOut("激活应用", 14.0).
    ApplicationInfo activateApp(const std::optional<QString>& bundleId, const std::optional<QString>& appName);
    // Nothing once the application is frontmost; the reason it never got there otherwise.
    std::optional<AgentActivationWatch::Timeout> waitForFrontmost(const QString& bundleId,
                                                                  std::chrono::milliseconds budget,
                                                                  std::chrono::milliseconds pollInterval,
                                                                  std::chrono::milliseconds reassertInterval);

    // Searches: nothing on a time-out or any failure. Elements that are not showing are passed
    // over. A search for text fields ("AXTextField") finds password fields too, which keep their
    // own role ("AXSecureTextField").
    AccessibleElementPtr findElement(const QString& role, const std::optional<QString>& searchHint,
                                     const std::optional<QString>& bundleId);
    // Whether an element of the role `actual` is one a search for `role` finds.
    static bool roleMatches(const QString& actual, const QString& role);
    AccessibleElementPtr findElementMultiRole(const QStringList& roles, const std::optional<QString>& searchHint,
                                              const std::optional<QString>& bundleId);
    AccessibleElementPtr findElementByText(const QString& text, const std::optional<QString>& bundleId);
    // findElement among what the application's focused window holds only, never another of its
    // windows; nothing without a focused window.
    AccessibleElementPtr findElementInFocusedWindow(const QString& role, const std::optional<QString>& searchHint,
                                                    const std::optional<QString>& bundleId);

    // One read of what a click or a key may reach in the scoped application: its focused element,
    // and every element of its focused window that holds editable text (whatever its role, see
    // AccessibleElement::holdsEditableText) with its name and text, in one pass over the window
    // inside one read batch of the backend, as one guarded call. Given a point, the same of the
    // window that lies there instead, whoever owns it.
    struct ElementRead {
        AccessibleElementPtr element;
        QString role;
        QString title;  // empty when it has none
        // As fieldText reads it; absent where it cannot be read.
        std::optional<AccessibleElement::Text> text;
        // Of the focused element: whether it holds editable text whatever its role
        // (AccessibleElement::holdsEditableText).
        bool editable = false;
        // Of the control a click presses (not at a point): it shows and no part of its frame lies
        // on the screen (WindowSystem::screenArea), so that no means may press it (the pointer
        // would land at the screen's edge, and its action would press what nobody can see).
        bool offScreen = false;
    };
    struct ReachQuery {
        std::optional<QString> bundleId;
        // Whether the focused element's text is read (as fieldText reads it: a password field's
        // by its length alone), by its role. The text of a focused element that holds editable
        // text of another role (a page's composer), not a password field, is read too.
        std::function<bool(const QString& role)> focusText;
        // Whether the window's fields are read, by the focused element's role (empty when no
        // focused element was found).
        std::function<bool(const QString& role)> windowFields;
        AccessibleElementPtr control;  // read as well: its role and title
        // Whether the act presses the focused element (Space or Return on a control), by its
        // role; else what it presses is `control`, or not known.
        std::function<bool(const QString& role)> focusPresses;
        qsizetype fieldLimit = 32;
        // A click at this screen point lands in whatever window lies there, which need not be the
        // scoped application's: given, the window read is the topmost one at the point (see
        // elementAtPoint), its fields always, the focus only where that window has the keyboard
        // focus, and the control is what lies at the point in it (`control` is not read). Where
        // that window is attached to its application's others (WindowInfo::attached: a pop-up, a
        // tool tip's window, a transient one), the fields of the application's other windows that
        // show are read with it, and the focus where any window of it has the keyboard focus.
        std::optional<QPointF> point;
        // Right before the act only (readReachBeforeAct), with `control`: the control is clicked
        // with the pointer (pressedWithPointer), so where it lies and what would take a click
        // there are read in the same batch as the rest (ReachRead::pointed), sharing its answers.
        bool pointed = false;
    };
    // What would take a click by the pointer at `centre`: see pointerCover.
    struct PointerCover {
        // The window lying over the centre: another application's, or any where the element's own
        // process cannot be told.
        std::optional<WindowInfo> window;
        QString element;  // else the name of its own application's element there (may be empty)
    };
    // Where a control clicked with the pointer lies, as visibleCentre reads it, and what covers
    // it there, as pointerCover reads it (nothing: the click lands on it).
    struct PointedRead {
        std::optional<QPointF> centre;
        bool outOfView = false;  // as visibleCentre tells it
        std::optional<PointerCover> cover;
    };
    struct ReachRead {
        std::optional<ElementRead> focused;
        bool fieldsAsked = false;
        // The showing fields of the focused window in the order of a depth-first walk, at most
        // the limit of them. Where what the act presses lies inside a web page (an "AXWebArea",
        // the outermost one where pages nest), the fields of that page only: a page's control
        // sends what its page holds, never the browser's address bar beside the page.
        QList<ElementRead> fields;
        bool pageOnly = false;
        // The walk reached every element of the window (of the page, with `pageOnly`) and left no
        // field out: not when it came to its depth or its count of elements, a list of children
        // that may have been cut, more fields than the limit, or no focused window.
        bool whole = false;
        // The focused element lies among what the fields were counted from: false only with
        // `pageOnly`, where the walk found it outside that page.
        bool focusInside = true;
        std::optional<ElementRead> control;
        // With a point: the topmost window that lies there, a pop-up of any application included
        // (absent where none does; its application may publish no tree, and then nothing of it
        // was read), and
        // whether the keyboard focus is in another window, so that none of its elements has it.
        std::optional<WindowInfo> window;
        bool focusElsewhere = false;
        // With ReachQuery::pointed.
        std::optional<PointedRead> pointed;
    };
    // How far the walk goes below the window, and over how many elements.
    static constexpr int windowDepth = 64;
    static constexpr qsizetype windowElements = 4000;
    // Nothing on a time-out or any failure.
    std::optional<ReachRead> readReach(const ReachQuery& query);
    // The same read right before an act goes out on it: the whole window as readReach reads it,
    // whatever any application announced, and what the act presses (the control, else the
    // focused element) with its role, name and children asked of its application, never taken
    // from an answer the backend kept (AccessibleElement::readAfresh): a toolkit may rename a
    // control or list a new field without a word, or say so late. Nothing on a time-out or any
    // failure.
    std::optional<ReachRead> readReachBeforeAct(const ReachQuery& query);

    AccessibleElementPtr findFocusedElement(const std::optional<QString>& bundleId);
    // What a click at the screen point lands on: in the topmost window there, the application's
    // window over the point (the smallest, where a dialog or a menu lies over another), and in it
    // the deepest showing element at the point, by the backend's hit test where it has one, else
    // by the elements' frames. Nothing where no element below the window lies there, on a
    // time-out or any failure.
    AccessibleElementPtr elementAtPoint(QPointF point);
    // What would take a click by the pointer at `centre`, the element's centre, in its place, read
    // right before the click: nothing where no window lies there, or the topmost window there
    // (windowAt) is the element's own application's and the deepest element at the point in it
    // (as elementAtPoint finds it) is the element or lies inside it. A menu or a menu item in a
    // pop-up of its own application passes on the pop-up alone: the tree lists a menu under its
    // menu bar, not among the windows a hit test starts from. Throws operationTimedOut.
    std::optional<PointerCover> pointerCover(const AccessibleElementPtr& element, QPointF centre);
    // The topmost window at the screen point, whoever owns it, a pop-up that no window manager
    // lists included (WindowSystem::windowAt): the one a click there lands in. Nothing where no
    // window lies there.
    std::optional<WindowInfo> windowAt(QPointF point);
    AccessibleElementPtr focusedWindow(const QString& bundleId);
    // The first element below `root` (depth-first, pre-order, to `maxDepth`) of the role whose
    // description contains the fragment, caseless; guarded 6 s.
    AccessibleElementPtr findElementIn(const AccessibleElementPtr& root, const QString& role,
                                       const QString& descriptionContains, int maxDepth);
    // Whether `element` lies below `root` (depth-first, to searchDepth), as a menu holds its items
    // whether or not it is open; false on a time-out or any failure.
    bool holds(const AccessibleElementPtr& root, const AccessibleElementPtr& element);
    // The same from the application's focused window.
    AccessibleElementPtr findElementByDescription(const QString& role, const QString& descriptionContains,
                                                  const std::optional<QString>& bundleId, int maxDepth);
    // The application element of the scoped application; null without one.
    AccessibleElementPtr appElement(const std::optional<QString>& bundleId);

    std::optional<QRectF> frame(const AccessibleElementPtr& element);
    std::optional<QPointF> clickableCenter(const AccessibleElementPtr& element, double minWidth, double minHeight);
    // "AXValue", "AXTitle", "AXDescription" or "AXRole".
    std::optional<QString> stringValue(const QString& attribute, const AccessibleElementPtr& element);
    // Whether the element is a field of any kind (AccessibleElement::holdsEditableText): what keys
    // typed with the focus on it go into as text. Any other element that has the focus (a button,
    // a toggle, a link, a menu item, a page, a group) takes a typed key as a key of its own: a
    // space presses a button. False on a time-out or any failure.
    bool holdsEditableText(const AccessibleElementPtr& element);
    // Whether such a field takes no typing (AccessibleElement::isReadOnly); false on a time-out or
    // any failure, where it cannot be told.
    bool isReadOnly(const AccessibleElementPtr& element);
    // The process serving the element (AccessibleElement::processId): the application that takes
    // what is set or typed into it, which need not be the one whose window has the keys. 0 where
    // it cannot be told, on a time-out or any failure.
    qint64 processOf(const AccessibleElementPtr& element);
    // Whether keys typed now land in an element that takes text, read right before they go out:
    // they land where the keyboard focus is, which need not be on the field found a moment before
    // (a click or Tab may have put it on a button). The scoped application's focused element;
    // where the walk for it finds none (it lies deeper than the walk goes), `field` when that
    // holds the focus itself. Nothing where neither can be read, on a time-out or any failure.
    std::optional<bool> keysTakenAsText(const std::optional<QString>& bundleId, const AccessibleElementPtr& field = nullptr);
    // The element's text as fieldText reads it; nothing on a time-out or any failure.
    std::optional<AccessibleElement::Text> valueText(const AccessibleElementPtr& element);
    // A field's text as an act was judged by it: the element, its role, and the text as read.
    struct TextAsJudged {
        AccessibleElementPtr element;
        QString role;
        std::optional<AccessibleElement::Text> read;
    };
    // Whether every element still holds the text it was judged by (as fieldText reads it), all of
    // them read in one read batch: the last word before a key, which goes out right after it.
    // Unguarded, on the calling thread, so that no hand-over to the pool and back lies between
    // the read and the key; each call waits at most its thread's call limit, and one that goes
    // unanswered makes the whole read count as changed.
    bool textsAsJudged(const QList<TextAsJudged>& texts);
    // The text changes the elements' applications announce from now on (Accessibility::watchTexts);
    // nothing where the backend hears none.
    std::unique_ptr<Accessibility::TextWatch> watchTexts(const QList<AccessibleElementPtr>& elements);
    // Whether the element shows on the screen (AccessibleElement::isShowing); true on a time-out or
    // any failure, where it cannot be told.
    bool isShowing(const AccessibleElementPtr& element);
    // The text of a field of the role given (as AccessibleElement::valueText reads it, with how
    // long the whole of it is), as a question quotes it and an act is judged by; blocks for the
    // reads, unguarded, for use inside a guarded call. A password field is read by its length
    // alone: empty where it counts no character, else absent, its characters never read. A text
    // holding placeholder characters (U+FFFC, as a web page's editable region holds one for each
    // paragraph below it) reads with each filled in by the text of the element it stands for
    // (AccessibleElement::embeddedElements), placeholders side by side as lines of their own;
    // absent where a placeholder stands for no element, or its element's text cannot be read
    // whole.
    static std::optional<AccessibleElement::Text> fieldText(AccessibleElement& element, const QString& role);
    // Turns on the desktop's accessibility switch, which makes toolkits that build their trees only
    // on request (Chromium, Electron) expose them; guarded 3 s.
    bool enableChromiumAccessibility(const QString& bundleId);
    // Throw setValueFailed or pressFailed, or operationTimedOut.
    void setTextValue(const QString& text, const AccessibleElementPtr& element);
    void focusElement(const AccessibleElementPtr& element);
    void pressElement(const AccessibleElementPtr& element);
    // Menus and menu items (a menu bar's title, a submenu, an item). A toolkit may run what their
    // press does inside the bus call that presses them (GTK does): a modal dialog opened there (a
    // file chooser) keeps the application from reading its accessibility connection until the
    // dialog closes, so that it answers no call and, once any client listens to the bus's events,
    // hangs for good at the next key. They are clicked with the pointer where they show instead,
    // as the user clicks them, which the toolkit handles in its own loop.
    static bool pressedWithPointer(const QString& role);
    // Those, and any element of an application that runs every press inside that call
    // (AccessibleElement::pressRunsInsideCall): a button of GTK whose handler runs a dialog hangs
    // it all the same. Pressed by the action where that cannot be read in time.
    bool pressedWithPointer(const QString& role, const AccessibleElementPtr& element);
    // Where the pointer clicks the element while it shows: the centre of the part of its frame that
    // lies on the screen (WindowSystem::screenArea), since a click sent beyond the screen lands at
    // its edge. Nothing where it does not show, its frame cannot be read or is empty, no part of it
    // lies on the screen (then `outOfView`, where given, is set), on a time-out or any failure.
    std::optional<QPointF> visibleCentre(const AccessibleElementPtr& element, bool* outOfView = nullptr);
    // Whether the application serving the element answers a call now (AccessibleElement::answers);
    // false on a time-out, true without an element.
    bool answers(const AccessibleElementPtr& element);
    // The same of the application running as the process; true where it publishes no tree.
    bool processAnswers(qint64 pid);
    // The scoped application when it answers no call now; nothing while it does, or with no
    // application to ask.
    std::optional<ApplicationInfo> silentApplication(const std::optional<QString>& bundleId);
    // How many guarded calls made on this thread went without an answer within their time-out so
    // far (`unanswered`): a search or a read that found nothing while this count rose found nothing
    // because the application did not answer in time, not because it holds nothing. Of those, the
    // ones whose application also left a ping unanswered, or could not be asked (`silent`): only
    // these say that it stopped answering; the others ran out of time over an application that
    // answers, busy, and may be tried again.
    struct UnansweredCalls {
        quint64 unanswered = 0;
        quint64 silent = 0;
        bool operator==(const UnansweredCalls&) const = default;
    };
    static UnansweredCalls unansweredCalls();

    // Synthetic input, never guarded; keys by X keysym. Every key names the window it is for and
    // goes out as one step with the check that the window holds the keyboard focus
    // (SyntheticInput::pressKeysymInto): false where another window had it, or the window is
    // gone, and that key and any after it did not go out. There is no key for whatever has the
    // focus: a key sent blind reaches whichever window took the focus last.
    // `stillSo` as SyntheticInput::pressKeysymInto asks it.
    KeyDelivery simulateKeyPressIn(const WindowInfo& window, quint32 keysym, unsigned modifiers,
                                   const std::function<bool()>& stillSo = {});
    bool typeTextIn(const WindowInfo& window, const QString& text);
    // Keys for the application `bundleId` (the filler's and the submitter's), each only while a
    // window of that application holds the keyboard focus, the check and the key one step at the
    // display server: false where it did not go out (another application's window had the focus,
    // or the display took no key).
    bool pressPasteKeyInto(const QString& bundleId);                  // Control+V
    bool pressCommandKeyInto(const QString& bundleId, quint32 keysym);  // Control+key
    bool pressEnterKeyInto(const QString& bundleId);                  // Return
    void clickAtCoordinate(double x, double y);

    // Scoped application and frontmost facts, for the filler and the submitter.
    std::optional<ApplicationInfo> runningApplication(const QString& bundleId);
    std::optional<ApplicationInfo> frontmostApplication();
    // Clears the clipboard and puts the text on it, on the main thread.
    void copyToClipboard(const QString& text);
    // Whether two handles name one element.
    static bool sameElement(const AccessibleElementPtr& a, const AccessibleElementPtr& b);

    // The alias table: a name or alias to an application identifier.
    static std::optional<QString> bundleIdForAlias(const QString& name);

private:
    // What the calls of one step share (withListing); any thread.
    struct StepCalls {
        enum class Verdict { none, busy, silent };
        explicit StepCalls(MonotonicTime start)
            : start(start)
        {
        }
        const MonotonicTime start;
        std::atomic<Verdict> verdict{Verdict::none};
    };
    // Rounds of the time-out a guarded call is waited for again while its application answers.
    static constexpr int answeringRounds = 2;
    // `answering`, where given, tells whether the application the work asks answers a ping; it is
    // asked only once the time-out has passed (see guarded in ax_action_bridge_internal.h).
    template <class T>
    T guarded(const QString& operation, std::chrono::milliseconds timeout, std::function<T()> work,
              std::function<bool()> answering = {});
    // The ping of `answering`, as a guarded call of its own: false on its time-out or any failure.
    // It waits twice the call time-out, within a step only until the step's stopVerdictBound (and
    // never less than one time-out).
    bool answersPing(const std::function<bool()>& answering, const std::shared_ptr<StepCalls>& step = nullptr);
    // Whether this thread is asking a ping now (answersPing): that call is no call of the step.
    static bool& pingingOnThisThread();
    // Within a step whose first unanswered call decided it: whether its application answered the
    // ping then (busy) or not (stopped); nothing before that, or outside a step.
    std::optional<bool> answeredInStep() const;
    // Pings of the application serving an element, and of the scoped application.
    static std::function<bool()> answeringOf(const AccessibleElementPtr& element);
    std::function<bool()> answeringOf(const std::optional<QString>& bundleId) const;
    static UnansweredCalls& unansweredOnThisThread();
    // readReach's work, on the calling thread inside a read batch; `beforeAct` as
    // readReachBeforeAct reads.
    ReachRead readReachNow(const ReachQuery& query, bool beforeAct);
    ApplicationInfo activateWithoutTimeout(const std::optional<QString>& bundleId,
                                           const std::optional<QString>& appName);
    std::optional<ApplicationInfo> scoped(const std::optional<QString>& bundleId);

    DeliveryDesktop desktop_;
    std::shared_ptr<const QList<ApplicationInfo>> listing_;  // absent: each search lists
    std::shared_ptr<StepCalls> step_;                        // absent: outside a step, each call on its own
};

} // namespace vesk
