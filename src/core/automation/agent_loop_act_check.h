#pragma once

#include "core/automation/action_executor.h"
#include "core/automation/agent_loop_action_text.h"

#include <QHash>
#include <QPointF>
#include <QString>

#include <optional>

namespace vesk {

// Which question a click, a key press or typing of one loop step needs before it goes out, judged
// by what it would send, erase or press as read (ActionExecutor::Reach): the same judgement on
// the step's first read and on the read right before the act. A click on a control may send any
// text field of its window (at a point, of the window lying there, named by its application); a
// key with the focus on a control presses it; a key where the focus is on something that is
// neither a control nor a field whose text (or, of a password field, length) can be read may
// press or send anything there.
// Nothing: the act may go unasked. A plain value; any thread.
class AgentLoopActCheck {
public:
    struct Step {
        AgentLoopActionKind kind = AgentLoopActionKind::unsupported;
        ActionExecutor::KeyEffect keyEffect = ActionExecutor::KeyEffect::none;
        bool activates = false;  // Space or Return: presses the control that has the focus
        QString keys;            // as pressed (AgentLoopActionText::pressedKeys)
        QString typing;          // what an input puts in
        QString application;     // as the user knows it
        QString window;          // the title of the step's window
        qint64 process = 0;      // of the step's window; 0: none known
        // What the run typed into the application; absent when it typed nothing there.
        std::optional<QString> loopText;
        // Set when that went into a password field (its name): then it is never quoted.
        std::optional<QString> loopPasswordField;
        // What the run typed into each application, by process: a click at a point that lands in
        // another application's window may send what the run typed there.
        QHash<qint64, QString> typedByProcess;
        // The password fields the run's text went into, by process: that text is never quoted.
        QHash<qint64, QString> passwordFieldByProcess;
        std::optional<QString> clipboard;  // what a paste puts in
        // The element a click presses, as located: its name, else the point; whether it sends
        // nothing (a field of any kind, which a click only focuses, or a menu, which it opens).
        QString controlName;
        std::optional<QPointF> point;
        bool clickSendsNothing = false;
    };

    explicit AgentLoopActCheck(Step step);

    std::optional<AgentLoopQuestion> question(const ActionExecutor::Reach& reach) const;

private:
    std::optional<AgentLoopQuestion> clickQuestion(const ActionExecutor::Reach& reach) const;
    std::optional<AgentLoopQuestion> keyQuestion(const ActionExecutor::Reach& reach) const;
    // A key with the focus in the password field `field`, which is read by its length alone.
    std::optional<AgentLoopQuestion> passwordKeyQuestion(const ActionExecutor::FieldRead& field) const;
    // Backspace, a paste, a letter over `field` (absent text: unread), asked unless the text is
    // only what the run typed.
    std::optional<AgentLoopQuestion> editQuestion(const ActionExecutor::FieldRead& field) const;

    Step step_;
};

} // namespace vesk
