#pragma once

#include "core/automation/agent_loop_models.h"
#include "core/automation/own_panel.h"
#include "core/base/text_units.h"
#include "core/delivery/ax_action_bridge.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class AgentDispatcher;

// The outcome of one executed action, with a Chinese message for the user.
struct ActionResult {
    bool success = false;
    QString message;
    // What the model reads of the outcome in place of `message`, where the two differ (the model
    // is told which action to use instead, in its own terms); empty: `message`.
    QString modelMessage = {};
    // A failure because typing the text key by key would have pressed Return at a line break
    // (InputTarget::lineBreaksAsReturn): nothing was typed.
    bool heldAtLineBreak = false;
    // The application an open brought forward (activated, or launched: then known by its process
    // and identifier only); absent for every other action.
    std::optional<ApplicationInfo> application;

    static ActionResult succeeded(QString message) { return said(true, std::move(message)); }
    static ActionResult failed(QString message) { return said(false, std::move(message)); }
    bool operator==(const ActionResult&) const = default;

private:
    static ActionResult said(bool success, QString message)
    {
        ActionResult result;
        result.success = success;
        result.message = std::move(message);
        return result;
    }
};

// The application's own functions that actions may call: implemented by the application state.
// Main thread.
class InternalActionBridge {
public:
    virtual ~InternalActionBridge() = default;
    virtual bool isRecording() const = 0;
    virtual void startRecording(bool isAutomatic) = 0;
    virtual void stopRecording(bool analyze) = 0;

    // "录制已在进行中", or the start; "AppState 未注册" without a bridge. Main thread.
    static ActionResult startRecording(InternalActionBridge* bridge);
    static ActionResult stopRecording(InternalActionBridge* bridge);
};

// Turns one action into effects on the desktop: activating or launching an application, opening a
// link or a file in an application, sending a chat message through an application's interface,
// handing a task to an agent tool, clicks, text input and key presses, and the application's own
// recording. No operation throws: every error becomes a failure with the error's description.
//
// The synchronous operations block their thread (the bridge's guarded calls, the fixed pauses on
// the bridge's blocking clock), so callers run them off the main thread, on the bridge's pool;
// what needs the main thread (opening a link, the internal actions) is handed to it and waited
// for. executeDispatchToAgent runs on the main thread. Keyboard shortcuts use Control.
//
// Its members are defined by concern: action_executor.cpp (dispatching an action, applications,
// links, messages, hand-offs), action_executor_reach.cpp (what an act reaches, read and judged right
// before it, and keys sent only into the step's window), action_executor_click.cpp (clicks and
// menus), action_executor_input.cpp (text input), action_executor_keys.cpp (key presses) and
// action_executor_texts.cpp (the texts of what an act met); action_executor_detail.h holds what
// those share.
class ActionExecutor {
public:
    using Params = QMap<QString, QString>;
    // Step title; outcome (absent: started); detail.
    using StepCallback = std::function<void(const QString& title, std::optional<bool> outcome, const std::optional<QString>& detail)>;

    struct Dependencies {
        InternalActionBridge* internal = nullptr;  // main thread; absent: internal actions fail
        AgentDispatcher* dispatcher = nullptr;     // for dispatches to agent tools
        QString ownBundleIdentifier;               // elements of this application are never clicked
        qint64 ownPid = 0;                         // nor its windows by the pointer; 0: this process
        // The run's panel, asked to stand aside where it lies over what the pointer clicks; absent
        // or empty: no panel, and a click under any window of this process is refused.
        std::shared_ptr<OwnPanel> panel = {};
    };

    ActionExecutor(AXActionBridge bridge, Dependencies dependencies);

    const AXActionBridge& bridge() const { return bridge_; }
    // This executor with its searches scoped by one listing of the running applications
    // (AXActionBridge::withListing): for the actions of one loop step that act in a window.
    ActionExecutor withListing(QList<ApplicationInfo> running) const;

    // A loop action by its kind. A loop action never opens a file: its parameters come from a model
    // that reads untrusted screen text, so "filePath" is ignored here (the plan item editor, whose
    // steps the user wrote, passes it to executeOpenApp itself); for the same reason it opens only
    // http and https links.
    ActionResult execute(const AgentLoopAction& action);

    ActionResult executeOpenApp(const Params& params, const StepCallback& onStep = {});
    ActionResult executeOpenURL(const Params& params, const StepCallback& onStep = {});
    // Fails, before anything is typed or sent, when a named recipient cannot be opened or no input
    // field is found: the message must not reach whatever conversation happens to be open. Its
    // presses, text and keys go only to the window in front once the application came forward, and
    // its keys only to an element that takes text (a focused button would take them as presses).
    ActionResult executeSendMessage(const Params& params, const StepCallback& onStep = {});
    QCoro::Task<ActionResult> executeDispatchToAgent(Params params, StepCallback onStep = {});
    ActionResult executeInternalAction(const Params& params);

    // Where an `input` would put its text: the field the search finds among what the focused
    // window shows (of the role asked for, else a text area or field, else the focused element),
    // with its name and the text it holds now (absent when it cannot be read). Only an element
    // that takes text (AXActionBridge::holdsEditableText) is a field. No field: the browser's
    // address bar or nothing.
    struct InputTarget {
        AccessibleElementPtr field;
        bool isFocusedElement = false;
        // No field was found, and the focus is on an element that takes no text (a button after
        // Tab): nothing is typed, not even into the address bar.
        bool focusTakesNoText = false;
        QString fieldName;
        QString fieldRole;  // as found; a field that is gone reads none
        // The whole text; absent when it cannot be read, or only in part (a long text).
        std::optional<QString> existingText;
        // As read: the text's beginning with the whole one's length, which a question about
        // typing over it is read again by.
        std::optional<AccessibleElement::Text> existingRead;
        // Whether the text may be typed key by key when the field does not take it as its value:
        // a line break typed so is Return, which may send what stands before it. False: such a
        // text is not typed at all, and the result is `heldAtLineBreak`.
        bool lineBreaksAsReturn = true;
        // A search or a read of the application went without an answer within its time-out: what
        // it found (or did not find) says nothing of what the application holds. `silent`: the
        // application left a ping unanswered too, so it stopped answering; else it ran out of time.
        bool unanswered = false;
        bool silent = false;
        // The field found takes no typing (read-only, or not editable: AXActionBridge::isReadOnly):
        // nothing is typed, nor asked about, and the step fails with readOnlyField.
        bool readOnly = false;
        // The process serving the field (AXActionBridge::processOf); 0 where it cannot be told.
        qint64 fieldProcess = 0;

        // Setting the field's value would put the text in place of text already there (or of text
        // that could not be read). Only white space or line breaks (a composer's empty paragraph)
        // is no text: nothing is lost in its place.
        bool replacesText() const { return field && (!existingText || !text::isBlank(*existingText)); }
        // What goes into a password field is a password: never quoted, shown or kept.
        bool isPasswordField() const { return fieldRole == QLatin1String("AXSecureTextField"); }
    };

    // What a click would press: the first element the searches find (its visible name, and
    // whether it is a field of any kind, which a click only focuses), else the screen point with
    // the element that lies there (a point given with neither a role nor a hint is clicked as it
    // is, unsearched), else why nothing can be clicked (`refusal`, the click's failure).
    struct ClickTarget {
        AccessibleElementPtr element;  // with a point: what lies there, if anything exposed
        QString name;      // the element's title, else the hint that found it; may be empty
        // A text field or area, a password field, or any element that holds editable text (a web
        // page's editable composer): a click there only puts the caret in it.
        bool isField = false;
        // A menu (a menu bar's title, a submenu): a click there opens it, and its items are what
        // may act.
        bool opensMenu = false;
        QString pressed;   // the success message once pressed
        // The element's role and title as found.
        QString role;
        std::optional<QString> title;
        std::optional<QPointF> point;
        std::optional<ActionResult> refusal;

        // A click that presses no control, so sends nothing: into a field, or on a menu.
        bool sendsNothing() const { return isField || opensMenu; }
    };
    // One text field as read: its name, role and text.
    struct FieldRead {
        AccessibleElementPtr element;
        QString name;
        QString role;  // a field that is gone reads none
        // The whole text; absent when it cannot be read, or only in part (a long text, or one
        // whose length the application gives wrong).
        std::optional<QString> text;
        // As read: the text's beginning with the whole one's length.
        std::optional<AccessibleElement::Text> read;

        // A field that holds text, or whose text cannot be read (so may). One that holds only white
        // space or line breaks (a composer's empty paragraph) holds none: nothing of it is sent or
        // lost.
        bool holdsText() const { return element && (!text || !text::isBlank(*text)); }
        // A password field: its text is never read, only its length, so it counts as holding
        // some unless it counts no character (then `text` is empty).
        bool secret() const { return role == QLatin1String("AXSecureTextField"); }
    };
    // What a click, a key press or typing of the loop reaches, as read at one moment: where the
    // keyboard focus is, the text field the act types into, erases or sends, every text field
    // the focused window shows (any of which the press of a control may send) and the element a
    // click presses. Which parts are read depends on the act (readKeyReach, readClickReach,
    // readInputReach); the rest stays empty.
    struct Reach {
        enum class Focus {
            // A text area or field, a password field (read by its length alone), or an element
            // holding editable text of another role (a page's composer): keys type into it,
            // Return sends it.
            textField,
            control,    // a button, a list, a menu item, ...: Space or Return presses it
            other,      // neither (a composer the application draws itself): what it sends is unread
            unread,     // no focused element could be read
            elsewhere,  // in another window than the one a click at a point lands in (`window`)
        };
        std::optional<QString> scope;  // the identifier the application was looked for by
        Focus focus = Focus::unread;
        AccessibleElementPtr focused;
        QString focusName;             // the focused element's title
        QString focusRole;
        // The field a key reaches: the focused field of any kind; with the focus on a control, the
        // window's first text area, else its first field (keys that type may land there). For
        // typing, the field it goes into.
        FieldRead field;
        // Every element holding editable text that the focused window shows (a text field, a
        // password field, a document or a web page's editable region), in tree order;
        // `windowRead` false where they could not all be read (no focused window, more of them
        // than are read, a window deeper or larger than one read goes).
        // Where the element pressed lies in a web page, the fields of that page only (what a
        // page's control may send), and `focusInside` false where the focus lies outside it.
        QList<FieldRead> windowFields;
        bool windowRead = false;
        bool focusInside = true;
        // The element a click presses as it reads now: one that is gone reads no role.
        QString controlRole;
        std::optional<QString> controlTitle;
        // It shows, with no part of it on the screen (AXActionBridge::ElementRead::offScreen):
        // pressed by no means, and asked about by nobody.
        bool controlOffScreen = false;
        // A click at a point: the window lying there, whoever owns it, as the window system lists
        // it (absent where none does). The focus, the fields and the control above are that
        // window's, not the scoped application's.
        std::optional<WindowInfo> window;
        // The application gave no answer within the read's time-out: nothing above was read (or
        // only part of it), and the step names it as not answering (`silent`: a ping went
        // unanswered too) or as read in part, never as holding nothing or as changed.
        bool unanswered = false;
        bool silent = false;
        // Read right before a click by the pointer on the control: where it lies and what covers
        // it (AXActionBridge::ReachQuery::pointed). No part of what the act is judged by.
        std::optional<AXActionBridge::PointedRead> pointed;
    };
    // Reads what a key press reaches, a click on `target`, and typing into `target`'s field. Each
    // read of a key or a click reads the whole window anew; `beforeAct`, the read an act goes out
    // on, reads what the act presses as its application has it now, whatever it announced
    // (AXActionBridge::readReachBeforeAct). A click at a point is read in the window lying there
    // now.
    Reach readKeyReach(const std::optional<QString>& scope, bool beforeAct = false);
    Reach readClickReach(const ClickTarget& target, const std::optional<QString>& scope, bool beforeAct = false);
    Reach readInputReach(const InputTarget& target);
    // The reach of typing as locateInput found it.
    static Reach inputReach(const InputTarget& target);
    // Two reads of the same: the same elements, names, roles and texts (a long text by its
    // beginning, its end and its length: what was not read was not shown).
    static bool sameReach(const Reach& a, const Reach& b);
    // Two reads of what a click sends and presses: the same fields with the same texts and the same
    // control, wherever the focus is.
    static bool sameTexts(const Reach& a, const Reach& b);

    // The last word on a click, key or typing, right before it goes out: the executor reads what
    // the act reaches (into `reach`) after the step's window was found still in front, hands the
    // read to `judge`, and acts on that read at once. `changed`: the step fails, since what it
    // reaches is no longer what the user was asked about; `ask`: nothing is done and `held` is
    // set, since the act now needs a question nobody asked.
    enum class Verdict { go, ask, changed };
    struct Gate {
        std::optional<QString> scope;  // the application of a key press, as readKeyReach takes it
        std::function<Verdict(const Reach&)> judge;
        Reach reach;
        bool held = false;
        // The run's clicks on menus (a menu bar's title, a submenu), oldest first, each as it
        // went: where the menu item a click was allowed on no longer shows right before the act
        // (the user's answer with the mouse closed its menu), those of the menus that hold it are
        // clicked again so, the outer first, and the item is read again and clicked. Such a click
        // opens a menu and sends nothing, so nobody is asked about it.
        QList<ClickTarget> menus;
    };
    // What a loop key press does to the text of the field it reaches: sends it (Return or Enter,
    // whatever the modifiers), pastes into it (Control+V), may change or erase it (Backspace,
    // Delete, cut, undo, a key that types), or leaves it alone (a key that is never pressed too).
    enum class KeyEffect { submits, pastes, edits, none };

    // The window a loop step acts in, as WindowSystem::focusedWindow gave it when the step began
    // (its id with its process and application): a step given one presses, clicks, sets and types
    // nothing once another window has the focus, or the window is gone (it fails with notInFront),
    // checked right before each. Absent: no such check.
    using StepWindow = std::optional<WindowInfo>;
    // The focused window when it is one of the application's (the same process, or the same
    // identifier), named after the application where the window system gives no name; nothing
    // when another window has the focus.
    StepWindow focusedWindowOf(const ApplicationInfo& application);

    ActionResult executeAXClick(const Params& params);
    // The searches of executeAXClick, touching nothing.
    ClickTarget locateClick(const Params& params);
    // Presses or clicks what a locateClick of the same parameters found; given a gate, only as its
    // judge allows on the read right before.
    ActionResult executeAXClick(const Params& params, const ClickTarget& target, const StepWindow& window = {},
                                Gate* gate = nullptr);
    // Closes the menus among `menus` (ActionExecutor::Gate::menus, the run's) that hold the item
    // to click and show, before the user is asked about the click: an open menu of a toolkit
    // holds the pointer's grab, which would take the user's first press on the question only to
    // close the menu. The click on the item opens them again (reopenedMenus).
    // Given the step's window, each Escape goes out only while it holds the focus.
    void closeMenusHolding(const ClickTarget& item, const QList<ClickTarget>& menus, const StepWindow& window = {});
    // The search of executeAXInput, touching nothing.
    InputTarget locateInput(const Params& params);
    ActionResult executeAXInput(const Params& params);
    // Why typing into `target` is refused in the step's `window`: its field is served by another
    // process than the window that has the keys (a field that kept its focused state in an
    // application behind it), where a value set would go unseen and keys would go to the window
    // in front, so that nobody is asked about it either. notInFront, naming the field's
    // application; nothing while they are one, or either is unknown. Blocks (lists the windows).
    std::optional<ActionResult> fieldAway(const InputTarget& target, const StepWindow& window);
    // Into the target a locateInput of the same parameters found; given a gate, only as its judge
    // allows on the field read right before the text goes in.
    ActionResult executeAXInput(const Params& params, const InputTarget& target, const StepWindow& window = {},
                                Gate* gate = nullptr);
    // Given a gate, the key goes out only as its judge allows on the read right before.
    ActionResult executePressKey(const Params& params, const StepWindow& window = {}, Gate* gate = nullptr);
    static KeyEffect keyEffect(const Params& params);
    // Space or Return (Enter), which press the control that has the focus.
    static bool mayActivate(const Params& params);
    // Whether typing the text key by key would press Return.
    static bool holdsLineBreak(const QString& text);

    // Why execute() will refuse a loop action without touching anything (a link that is no web
    // link, a link or a message missing), in the running language; nothing when it may go ahead.
    // Asked before the user is, so nobody allows what would be refused anyway.
    static std::optional<QString> loopRefusal(const AgentLoopAction& action);

    // The application to open a file with: the running application's identifier, else a known
    // installed identifier, else the name, else nothing.
    std::optional<QString> resolvedOpenAppPath(const std::optional<QString>& bundleId, const std::optional<QString>& appName,
                                               const std::optional<ApplicationInfo>& running);

    // "<application> 没有到前台，这一步没有执行，免得操作到别的应用里": nothing was done, since the
    // window it was meant for is not the one in front.
    static QString notInFront(const QString& application);
    // Nothing was done, since what the step would act on (the focused element, a field's text,
    // the control to press) no longer reads as it did when the step looked at it, when the user
    // may have been asked about it.
    static QString changedSinceRead(const QString& application);
    // Nothing was done, since the control the user allowed a click on (`control` its name, may be
    // empty) no longer shows: a menu closes when the user answers with the mouse elsewhere. Says
    // how to go on, to the user and to the model that reads the step's failure.
    static QString goneSinceAllowed(const QString& application, const QString& control);

    // The application answers no accessibility call any more (AXActionBridge::answers): its
    // windows can be neither read nor acted on, which a search that finds nothing there must not
    // pass off as a window without the element.
    static QString stoppedAnswering(const QString& application);
    // A search or a read ran out of its time over an application that still answers (busy, or a
    // large window on a loaded desktop): nothing was done, and the step may be tried again.
    enum class Unread { search, read };
    static QString ranOutOfTime(const QString& application, Unread what);
    // Why the guarded calls made on this thread since `before` went unanswered, where any did
    // (AXActionBridge::UnansweredCalls): stoppedAnswering where the application left a ping
    // unanswered too, else ranOutOfTime.
    static QString unansweredText(const AXActionBridge::UnansweredCalls& before, const QString& application, Unread what);
    // The name of the application a search with `bundleId` looks in (the frontmost without one),
    // as a failure names it.
    QString scopedName(const std::optional<QString>& bundleId);
    // Nothing was done, since the menu or menu item to click (clicked with the pointer where it
    // shows, AXActionBridge::pressedWithPointer) no longer shows: its menu closed.
    static QString menuItemNotShowing(const QString& application);
    // The same of any other control clicked with the pointer: it is in a hidden tab or pane.
    static QString controlNotShowing(const QString& application);
    // Nothing was done, since the control to click with the pointer (`control` its name, may be
    // empty) shows, but no part of it lies on the screen (its window reaches past the edge).
    static QString controlOutOfView(const QString& application, const QString& control);
    // Nothing was done, since the screen point to click lies beyond the screen.
    static QString pointOutOfView(QPointF point);
    // Nothing was typed, since the field (`field` its name, may be empty) takes no typing
    // (InputTarget::readOnly).
    static QString readOnlyField(const QString& application, const QString& field);
    // The keys or the value went out, but the field (`field` its name, may be empty) holds none of
    // the text after them: the typing did not take, which the step must not call done. `reads`,
    // where not empty, is what the field reads now, as the text quotes it.
    static QString notTyped(const QString& application, const QString& field, const QString& reads = {});
    // The same where the field holds only part of the text (a length limit, a mask), reading `reads`.
    static QString typedInPart(const QString& application, const QString& field, const QString& reads);
    // The keys (`byKeys`) or the value went out to the application, which then answered no read of
    // the field in time: the text is not seen there yet (the keys may still wait for it), and the
    // step is not done.
    static QString typedNotSeen(const QString& application, bool byKeys);
    // What a step that typed says (`done`) where the field reads otherwise than the text typed
    // (formatted, or with more beside it): what it reads now, quoted.
    static QString typedReading(const QString& done, const QString& reads);
    // "<application> 的另一个窗口在前台…": nothing was done, since the focus is in another window of
    // the application the step acts in (another process of it, or a window of its own).
    static QString otherWindowInFront(const QString& application);
    // Nothing was done, since what lies over the control to click with the pointer (`control` its
    // name, may be empty) would take the click: another application's window, or another element
    // of its own (AXActionBridge::pointerCover), named.
    static QString coveredControl(const QString& application, const QString& control, const AXActionBridge::PointerCover& cover);
    // One of Vesk's own windows lying over what the pointer is to click, as standAsideOf tells it:
    // another of its windows, which nothing moves, or the run's panel that could not stand aside.
    struct OwnCover {
        WindowInfo window;
        bool panel = false;
    };
    // Nothing was clicked, since one of Vesk's own windows lies over the control (`control` its
    // name, may be empty) or over the screen point.
    static QString coveredByOwnWindow(const QString& application, const QString& control, const OwnCover& cover);
    static QString pointUnderOwnWindow(QPointF point, const OwnCover& cover);
    // A click refused because the model asked for one of Vesk's own elements: the user's words, and
    // the model's, which name the action that calls Vesk's functions.
    static ActionResult ownInterfaceRefusal();

    // Whether the screen point lies on one of the process's windows that show (its popups and menus
    // too, which no window manager lists).
    static bool onOwnWindow(WindowSystem& windows, qint64 ownPid, QPointF point);

    // Key names (lower case) to X keysyms; nothing for a name off the list, which is never pressed.
    static std::optional<quint32> keysym(const QString& keyName);
    // Modifier words contained in the text; command and control both give Control.
    static unsigned modifierFlags(const QString& modifiers);

private:
    // The failure when the step's window is no longer the focused one; nothing while it is.
    std::optional<ActionResult> awayFromFront(const StepWindow& window);
    // Why nothing went to `window` of `application`, by the window that has the focus (`focused`,
    // read after): another window of the same application (otherWindowInFront), else another
    // application's, or none (notInFront).
    static ActionResult notInFrontOf(const WindowInfo& window, const QString& application, const std::optional<WindowInfo>& focused);
    // The topmost window at the screen point where it is one of Vesk's own (its pop-ups too): the
    // one a click there would land on.
    std::optional<WindowInfo> ownWindowOver(QPointF point);
    // Where `over`, one of Vesk's own windows, lies over `point`, which the pointer is to click
    // (within `area`, the control's frame on the screen): the run's panel is asked to stand aside,
    // clear of the area where it can and of the point at least, and the point is waited for to be
    // clear as the window system places it, for a bounded time. Nothing once no window of Vesk's
    // lies there; else the one that does (any other window of Vesk's is not moved).
    std::optional<OwnCover> standAsideOf(QPointF point, const QRectF& area, const WindowInfo& over);
    // The element clicked with the pointer where it shows, where its press goes that way
    // (AXActionBridge::pressedWithPointer): `pressed` once clicked, or why it was not (one of
    // Vesk's own windows over it, another window or element over it, named with the control's
    // `name`, or it no longer shows). Nothing where it is to be pressed by its
    // action: of a toolkit that does not run the press inside the call, or with no frame to click;
    // then too a control with no part on the screen is refused (controlOutOfView).
    // Given `looked`, where it lies and what covers it as the read right before the act read them
    // (Reach::pointed), not read again.
    std::optional<ActionResult> clickedWhereShowing(const AccessibleElementPtr& element, const QString& role,
                                                    const QString& application, const QString& pressed,
                                                    const QString& name = {},
                                                    const std::optional<AXActionBridge::PointedRead>& looked = std::nullopt);
    // The gate's word on what is read now: nothing while the act may go, else how it ends.
    std::optional<ActionResult> judged(Gate* gate, Reach now, const StepWindow& window);
    // The last word before a key the gate allowed: the texts its judgement read (the field the key
    // reaches, the window's fields), read again alone (AXActionBridge::textsAsJudged).
    bool stillAsJudged(const Gate& gate);
    // The window a key goes to: the step's, else the one that holds the focus as the key is about
    // to go out (none: the key goes nowhere, since it would reach whatever lies under the pointer).
    StepWindow keyWindow(const StepWindow& window);
    // The key, or the text, for that window only (keyWindow), each key one step with the check
    // that the window holds the focus (AXActionBridge::simulateKeyPressIn). The failure
    // (notInFront) where a key did not go out for that.
    std::optional<ActionResult> pressInFront(const StepWindow& window, quint32 keysym, unsigned modifiers,
                                             const std::optional<QString>& scope);
    // The elements whose texts the gate's judgement read: the field the key reaches, the window's.
    static QList<AccessibleElementPtr> judgedElements(const Gate& gate);
    std::optional<ActionResult> typeInFront(const StepWindow& window, const QString& text, const std::optional<QString>& scope);
    // The menus among `menus` (ActionExecutor::Gate::menus) that hold `item`, the outer first.
    QList<ClickTarget> menusHolding(const ClickTarget& item, const QList<ClickTarget>& menus);
    // Opens again the menus of `path` (menusHolding), by the clicks that opened them, the outer
    // first: nothing once the item shows, else why the click on it cannot go (no such menu, one
    // that would not open, a click on a title that failed).
    std::optional<ActionResult> reopenedMenus(const Params& params, const ClickTarget& item, const QList<ClickTarget>& path,
                                              const StepWindow& window, const QString& application);
    // Closes those of the menus of `path` that show, the inner first; given the step's window, by
    // Escapes for that window only.
    void closeMenus(const QList<ClickTarget>& path, const ClickTarget& item, const StepWindow& window);
    FieldRead readField(const AccessibleElementPtr& element);
    // The step's end once the keys (`byKeys`) or the value went into the target's field: `done`
    // where the field holds the text as typed (TypedTextCheck), or where it cannot be told (a text
    // that cannot be read, a password field holding characters, a text read only in part); `done`
    // with what the field reads where it took the text and reads otherwise;
    // else a failure saying what the field holds (part of it, none of it), or that the application
    // answered no read (typedNotSeen). The field may take a moment: it is read again until it
    // holds the text, for about two seconds, within a step no later than the step's verdict is
    // due (AXActionBridge::stepVerdictDue), and at least half a second. `before` what the field
    // held right before the text went in.
    ActionResult typedInto(const InputTarget& target, const QString& text, const std::optional<QString>& before, QString done,
                           bool byKeys, const QString& application);
    // The focused element and what kind it is, the window's fields (always, or where the focus
    // is on a control) and the field keys reach, and the control a click presses, in one read;
    // `beforeAct` as AXActionBridge::readReachBeforeAct reads. Given a point, the window read is
    // the one lying there (AXActionBridge::ReachQuery::point); `pointed` as
    // AXActionBridge::ReachQuery::pointed.
    Reach readReach(const std::optional<QString>& scope, const AccessibleElementPtr& control, bool fieldsAlways,
                    bool beforeAct, const std::optional<QPointF>& point = std::nullopt, bool pointed = false);
    void pause(std::chrono::milliseconds duration);
    bool openUrlOnMain(const QUrl& url);
    ActionResult onMain(std::function<ActionResult()> work);

    AXActionBridge bridge_;
    Dependencies deps_;
};

} // namespace vesk
