#pragma once

#include "platform/availability.h"

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace vesk {

// How long each call into another application's accessibility tree waits for its answer, as the
// code making it states: a call made on a thread while a limit lives there waits at most that
// long; when the limit ends, the one before it (or the default) holds again. A limit holds on its
// own thread only, so a snapshot's short one never shortens the calls of an act made after it, on
// that thread or another. A limit may also end every wait at one moment, whatever each call's own
// time (the bound of a whole step of work, shared by all its calls): a call made after it gives up
// at once, and a limit made inside it keeps it.
class AccessibilityCallLimit {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds defaultTimeout{2000};

    explicit AccessibilityCallLimit(std::chrono::milliseconds timeout)
        : AccessibilityCallLimit(timeout, Deadline::max())
    {
    }
    AccessibilityCallLimit(std::chrono::milliseconds timeout, Deadline deadline)
        : before_(slot())
    {
        slot().timeout = std::max(timeout, std::chrono::milliseconds(1));
        slot().deadline = std::min(before_.deadline, deadline);
    }
    ~AccessibilityCallLimit() { slot() = before_; }
    AccessibilityCallLimit(const AccessibilityCallLimit&) = delete;
    AccessibilityCallLimit& operator=(const AccessibilityCallLimit&) = delete;

    // What a call made on this thread now waits for its answer (nothing once the deadline passed).
    static std::chrono::milliseconds current()
    {
        const Limit& limit = slot();
        if (limit.deadline == Deadline::max())
            return limit.timeout;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit.deadline - std::chrono::steady_clock::now());
        return std::clamp(left, std::chrono::milliseconds(0), limit.timeout);
    }
    // When a call sent on this thread now gives up waiting for its answer.
    static Deadline callDeadline()
    {
        const Limit& limit = slot();
        const Deadline now = std::chrono::steady_clock::now();
        return limit.deadline - now < limit.timeout ? limit.deadline : now + limit.timeout;
    }
    // How many calls made on this thread went without an answer within their limit so far, as the
    // backend counts them: a read that gave up on one returns less than the application holds.
    static quint64 unansweredCalls() { return unanswered(); }
    static void countUnanswered() { ++unanswered(); }

private:
    struct Limit {
        std::chrono::milliseconds timeout = defaultTimeout;
        Deadline deadline = Deadline::max();
    };
    static quint64& unanswered()
    {
        thread_local quint64 count = 0;
        return count;
    }
    static Limit& slot()
    {
        thread_local Limit limit;
        return limit;
    }
    Limit before_;
};

// Whether this process may read other applications' trees, as the desktop answered: it may, it
// may not (the desktop said so: no accessibility bus, no registry on it, a refusal), or no answer
// came in time (a slow moment of the bus, which says nothing about the permission).
enum class AccessibilityAccess { granted, denied, unanswered };

// One element of another application's accessibility tree. Reads block for at most the call
// limit of their thread (AccessibilityCallLimit) and give empty values when the element is gone.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    // Role string in the vocabulary the capture side stores: "AXButton", "AXTextField",
    // "AXSecureTextField", "AXWebArea", "AXWindow", ...
    virtual QString role() = 0;
    // The element's name; empty when it has none (the capture side treats empty as absent).
    virtual QString title() = 0;
    virtual QString description() = 0;
    virtual std::optional<QString> value() = 0;
    // The element's text as value() reads it, with how long the whole of it is: a backend may read
    // only the beginning of a long text, and then `read` is not all the element holds. Of such a
    // text it reads the end as well, so that two reads of one text that differ at its end differ.
    struct Text {
        QString read;
        QString end;        // of a text not read whole: as much of its end as of its beginning
        qint64 length = 0;  // of the whole text, in the backend's own count of characters
        bool whole = true;  // `read` is all of it
        bool operator==(const Text&) const = default;
    };
    // Absent where value() is. A backend that reads every text whole need not override it.
    virtual std::optional<Text> valueText()
    {
        std::optional<QString> read = value();
        if (!read)
            return std::nullopt;
        const qint64 length = read->size();
        return Text{std::move(*read), {}, length, true};
    }
    // How many characters the element's text holds, by the backend's count alone, none of them
    // read: what tells an empty password field from one holding a password. Absent where the
    // backend cannot tell without reading the text (the default) or gives no count.
    virtual std::optional<qint64> textLength() { return std::nullopt; }
    virtual std::optional<QPoint> position() = 0;
    virtual std::optional<QSize> size() = 0;
    // Position and size together; a backend that reads both at once overrides this so that a
    // walk pays one read, not two.
    struct Frame {
        std::optional<QPoint> position;
        std::optional<QSize> size;
    };
    virtual Frame frame() { return {position(), size()}; }
    virtual bool isFocused() = 0;
    // Whether the element is shown on the screen: not in a hidden tab or a closed pane, nor
    // scrolled out of its view. True where the backend cannot tell.
    virtual bool isShowing() { return true; }
    // Whether the element holds text the user can edit, whatever its role: a text field, a
    // password field, a document being written, a web page's editable region. A backend that
    // reads states tells it by the editable state with text to read; by default a text area, a
    // text field or a password field.
    virtual bool holdsEditableText()
    {
        const QString kind = role();
        return kind == QLatin1String("AXTextField") || kind == QLatin1String("AXTextArea")
               || kind == QLatin1String("AXSecureTextField");
    }
    // Whether the element shows text that takes no typing: its toolkit marks it read-only, or
    // neither marks it editable nor lets its text be edited over the bus. A field so marked is
    // shown as a field all the same (holdsEditableText), and its text may still be sent by a
    // press. False where the backend cannot tell (the default).
    virtual bool isReadOnly() { return false; }
    // Its states, and with `text` its text, are read next inside the read batch open on this
    // thread: a backend whose calls each wait for an answer may ask for them now, together with
    // those of the other elements told so, and take those answers when they are read. Outside a
    // batch, and by default, nothing.
    virtual void readSoon(bool text) { (void)text; }
    // Its role, name and children are asked of the application inside the read batch open on
    // this thread, never taken from an answer kept from an earlier batch: a backend keeps those on
    // the word of the application's change events, and a toolkit may rename a control or give an
    // element children without a word, or say so late. Outside a batch, and by default, nothing
    // (every read asks anyway).
    virtual void readAfresh() {}
    // At most `listedChildren`: a list that long may have been cut.
    virtual QList<std::shared_ptr<AccessibleElement>> children() = 0;
    // The elements that the placeholder characters (U+FFFC) in the element's text stand for, in
    // the order of the placeholders: a web page's editable region holds one for each paragraph,
    // link or image below it, while the runs of plain text it lists as children stand in its text
    // as text. By default its children; a backend that tells which of them the text embeds names
    // only those. Absent where that cannot be read.
    virtual std::optional<QList<std::shared_ptr<AccessibleElement>>> embeddedElements() { return children(); }
    static constexpr qsizetype listedChildren = 500;
    // What lies at a screen point below this element, by the backend's own hit test: the deepest
    // element it names there (a backend may name only the child, which is then asked in turn), or
    // null where none of its descendants does. Absent where the backend has no hit test for the
    // element: the caller then goes by the children's frames.
    virtual std::optional<std::shared_ptr<AccessibleElement>> descendantAt(QPoint point)
    {
        (void)point;
        return std::nullopt;
    }
    // The document or file the element shows (a window's document path or URL), when exposed.
    virtual std::optional<QString> document() = 0;

    // The process that serves the element; 0 when it cannot be told.
    virtual qint64 processId() { return 0; }
    // Names the element itself, not this handle: two handles to one element have the same
    // non-empty identity. Empty when the backend cannot tell.
    virtual QString identity() { return {}; }
    // Whether the application that serves the element answers a call now: one call that nothing
    // keeps and that asks nothing of its toolkit, so that a false says the application has stopped
    // handling its accessibility connection (a toolkit running a modal dialog inside an action's
    // call does), not that the element is gone. Blocks up to the call limit of its thread; true
    // where the backend cannot tell.
    virtual bool answers() { return true; }
    // Whether the application that serves the element runs what a press of it does inside the
    // call that presses it (GTK's accessibility bridge does, before or after it answers): a modal
    // dialog opened there keeps the application from handling its accessibility connection until
    // the dialog closes. False where the backend cannot tell.
    virtual bool pressRunsInsideCall() { return false; }

    // Actions.
    virtual bool press() = 0;
    virtual bool setValue(const QString& value) = 0;
    virtual bool focus() = 0;
};

using AccessibleElementPtr = std::shared_ptr<AccessibleElement>;

// Entry to other applications' accessibility trees.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether the process may read other applications' trees, judged by an answer: a backend that
    // asks over a bus waits for one the call limit of its thread, and asks again when none came in
    // that time; unanswered only when neither ask was answered.
    virtual AccessibilityAccess access() = 0;
    bool isTrusted() { return access() == AccessibilityAccess::granted; }
    // Asks the desktop to let this process use accessibility (may show the desktop's own prompt or
    // settings); returns the state afterwards.
    virtual bool requestTrust() = 0;
    // The application element of a process; null when the process exposes no tree.
    virtual AccessibleElementPtr application(qint64 pid) = 0;
    virtual AccessibleElementPtr focusedWindow(qint64 pid) = 0;
    virtual AccessibleElementPtr focusedElement(qint64 pid) = 0;

    // While a batch lives, reads made on the thread that began it may share answers: a snapshot
    // visits the same elements in several passes and wants them as of one moment, not one round
    // trip per pass. Reads outside a batch always ask the application again; a backend may let a
    // later batch take an element's role, name or children from an earlier one while the
    // application announced no change of them (AccessibleElement::readAfresh keeps an element out
    // of that). End a batch on the thread that began it. The default shares nothing.
    class ReadBatch {
    public:
        virtual ~ReadBatch() = default;
    };
    virtual std::unique_ptr<ReadBatch> beginReadBatch() { return nullptr; }

    // The changes of the elements' texts their applications announce (text put in or taken out),
    // heard while the watch lives: what a key was judged by may have changed after the read that
    // judged it. `changes()` counts them from what has come in so far and waits for nothing (no
    // call into any application), so it may be asked at any moment, with the display server
    // held too. A backend that hears no such announcements gives no watch.
    class TextWatch {
    public:
        virtual ~TextWatch() = default;
        virtual quint64 changes() = 0;
    };
    virtual std::unique_ptr<TextWatch> watchTexts(const QList<std::shared_ptr<AccessibleElement>>& elements)
    {
        (void)elements;
        return nullptr;
    }
};

} // namespace vesk
