#pragma once

#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QInputEvent;
class QMouseEvent;
class QPointingDevice;
class QQuickItem;
class QQuickWindow;

namespace vesk {

class Clock;

// Sends the quick second press of a double-click only where it does again what the first did. A
// press in the same Qt Quick window within the desktop's double-click interval of a click, with the
// same button, reaches the items only when what it would go to first is what the user saw there
// when the click began: within the desktop's double-click distance, the very control the click went
// to (the control, the field, the item whose tap handler took it); further off (a hand on a
// trackpad slides), any control that lay under that point then. A control is the same when it is
// of the same kind and name and lies in the same place of the same rows (a row named by its key: a
// row its list made afresh with the same key is the same row; a row without one only while it
// lives); and nothing is the same once the click showed another page or step in its place (a
// wizard's next step, a page's other tab, where a loader outside every row shows another item), so
// the one button whose text and action follow the step takes no second press; only a double-click
// that means something of its own to the control that took its first click (a title that a double
// tap renames, a field that selects a word) goes on to it wherever that click led (the chat's empty
// state swapped for the conversation the title opened). Otherwise the press
// reaches no item, nor does anything of it (its double-click event, its moves, its release). So a
// control that stays what it was keeps both clicks (an add button adds twice, a heading folds and
// unfolds, a check flips on each click, also one whose row its click made afresh, a field selects
// a word, a conversation's title opens its rename), and one that the first click closed, took
// away, moved off or turned into another step's gives the second press to nothing: not to the next
// row that moved up, the button under a sheet that closed, the card that a grown block pushed
// under the pointer, or the next step. A third quick click is measured from the second, as the
// desktop does. After the interval every press goes where it falls. Times are the
// events' own timestamps, so a test drives it with the events it sends.
//
// After a click the window's rows are not where they will be until it lays out again (a list made
// afresh lies at its top until then). So the window's next mouse events wait until it has laid out
// since that click, and then reach what lies under them; a busy handler that kept the window from
// drawing no longer sends the next click to a row in passing.
//
// A control that moved under the pointer takes no press within the double-click interval after it
// moved, whatever moved it (a notice that came or went above it, a row above that grew, a view that
// scrolled): the user aimed at what lay there before (the hand on its way to a button when a notice
// pushed the page down lands on the button that came in its place). A control that moved but still
// lies under the point it lay under before takes the press. The interval runs from the frame that
// drew it in its new place, on the events' clock, carried on between events by `clock`; a press made
// before that frame (a window busy while the user clicked on) goes where the earlier rules send it.
//
// Watches the windows' mouse events from the application while it lives: one for the application,
// made before its first window; a test makes its own. A press that reaches the items costs one walk
// of what the window shows (where each control lies, and what each page's loader shows); a press
// within the interval of a click or on a control that moved lately, the items under it looked
// through once more. While the pointer is over a window, each frame it draws measures again where
// the controls last found lie (they are looked for afresh at a press, after a click, as the pointer
// comes and at most twice a second while the window keeps drawing); the frames of a window the
// pointer is not over cost nothing. Main thread.
class DoubleClickGuard : public QObject {
    Q_OBJECT

public:
    // With the process-wide clock.
    explicit DoubleClickGuard(QObject* parent = nullptr);
    explicit DoubleClickGuard(Clock& clock, QObject* parent = nullptr);
    ~DoubleClickGuard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A control as the user knows it: its kind, its name and the rows it lies in. Not its text,
    // which may follow its state (a check's "mark as done" turning into "mark as not done").
    struct Target {
        QByteArray kind;
        QString name;
        // Its place from the window's root: a row by its key, anything else by its place among the
        // items beside it that are no rows.
        QString path;
        // The rows without a key that it lies in (a list by count, of numbers), which are the same
        // only while they live: their list makes them afresh when it changes.
        QList<QPointer<QQuickItem>> keyless;
        bool operator==(const Target& other) const;
    };
    // A control the window drew, and where in its scene.
    struct Placed {
        QQuickItem* item;
        QRectF rect;
        // Drawn at least half opaque: a control still fading in is not yet there to aim at.
        bool seen;
    };
    // What the window showed as a press reached its items.
    struct Screen {
        // Each control that takes a press, with the part of the scene it showed in.
        std::vector<std::pair<Target, QRectF>> controls;
        // Each loader outside every row that showed an item (a page, a step), with that item.
        std::vector<std::pair<QPointer<QQuickItem>, QPointer<QObject>>> pages;
    };
    struct Press {
        QPointer<QQuickWindow> window;
        ulong timestamp = 0;
        QPointF global;
        int button = 0;
        std::shared_ptr<const Screen> screen;
    };
    // The last click in `press.window`; that window is null when there is none.
    struct Click {
        Press press;
        // The control that took its press: the control, the field, the item whose handler took it.
        std::optional<Target> taker;
        // A second click on the taker means something of its own (a double-click renames a
        // title, selects a field's word).
        bool doubleClicks = false;
        // The window has laid out since.
        bool laidOut = true;
    };

    // A control that moved while the pointer was over its window: where it lay before (the part
    // common to every place it left, where it moved again before it rested for an interval), and
    // when it was last drawn in a new place, on the events' clock (unknown before the first event
    // that tells it; then `drawnAt`, the monotonic clock's, stands for it).
    struct Moved {
        QPointer<QQuickItem> control;
        QRectF from;
        std::optional<qint64> at;
        qint64 drawnAt = 0;
    };

    bool windowEvent(QQuickWindow* window, QMouseEvent* event);
    // The events' clock: the last mouse event's time and when it came.
    void timed(const QInputEvent* event);
    std::optional<qint64> eventTimeNow() const;
    qint64 monotonicMs() const;
    void pointerIn(QQuickWindow* window);
    void pointerOut(QQuickWindow* window);
    void windowDrawn();
    // Takes `placed` (sorted by item) as the controls the pointer's window shows now, and notes
    // each that lies elsewhere than before.
    void follow(QQuickWindow* window, std::vector<Placed> placed);
    // Notes each of the controls last found that lies elsewhere now.
    void measure(QQuickWindow* window);
    void moved(QQuickItem* control, const QRectF& from, const QRectF& to);
    void forgetOldMoves();
    // Whether a press goes to a control that came under its point within the interval before it.
    bool cameUnder(QQuickWindow* window, const QMouseEvent* press);
    // Whether `event`, in its turn, reaches no item.
    bool holdsBack(QQuickWindow* window, QMouseEvent* event);
    void clicked(QQuickWindow* window, const QMouseEvent* release);
    // Whether a press within the interval of the click does again what the click did.
    bool doesAgain(QQuickWindow* window, const QMouseEvent* press) const;
    void windowLaidOut();
    void deliverWaiting();
    bool waitsForLayout(const QQuickWindow* window) const;
    static bool withinIntervalOf(const Press& first, const QQuickWindow* window, const QMouseEvent* event);
    static std::shared_ptr<const Screen> look(QQuickWindow* window, Qt::MouseButton button, std::vector<Placed>& placed);
    static std::vector<Placed> place(QQuickWindow& window);
    static Target targetOf(QQuickItem* item);

    // The last press that reached its window's items.
    Press lastPress_;
    Click click_;
    // The window whose press is being held back, until its buttons are all up.
    QPointer<QQuickWindow> holding_;
    // The mouse events of `waitingWindow_` that came before it laid out after a click, oldest first.
    struct Waiting {
        QEvent::Type type;
        QPointF position;
        QPointF scene;
        QPointF global;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        ulong timestamp;
        const QPointingDevice* device;
    };
    std::vector<Waiting> waiting_;
    QPointer<QQuickWindow> waitingWindow_;
    // The waiting event being delivered now, which the filter lets through.
    const QEvent* passing_ = nullptr;

    Clock& clock_;
    // The last mouse event's own time, and the monotonic clock's time as it came.
    std::optional<qint64> eventTime_;
    qint64 eventCame_ = 0;
    // The window the pointer is over, and where the controls last found in it lay as it last drew
    // (sorted by item), and when they were found.
    struct Known {
        QQuickItem* item;
        QPointer<QQuickItem> control;
        QRectF rect;
        bool seen;
        // Drawn in the last frame (not hidden, not gone).
        bool drawn;
    };
    QPointer<QQuickWindow> pointerWindow_;
    std::vector<Known> drawn_;
    qint64 lookedAt_ = 0;
    static constexpr qint64 kLookAgainMs = 500;
    // The controls that moved lately, by item.
    QHash<QQuickItem*, Moved> moved_;
};

} // namespace vesk
