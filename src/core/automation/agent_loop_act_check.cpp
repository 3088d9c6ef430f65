#include "core/automation/agent_loop_act_check.h"

#include "core/base/text_units.h"

namespace vesk {

namespace {

using Reach = ActionExecutor::Reach;
using FieldRead = ActionExecutor::FieldRead;

using FieldText = AgentLoopActionText::FieldText;

// What the press of a control may send: every field of its window that holds text (or text that
// cannot be read; a password field whose length is not 0), the focused one too where the window's
// read missed it, an element of no known kind that has the focus, whose text cannot be read, and,
// beside those, the part of the window that the read could not reach. Of a control in a web page,
// the same of that page: the browser's own fields and a focus outside the page are not its to
// send. A page that merely holds the focus is no field.
AgentLoopActionText::FieldTexts sendable(const Reach& reach)
{
    AgentLoopActionText::FieldTexts fields;
    bool focusedListed = false;
    for (const FieldRead& field : reach.windowFields) {
        focusedListed = focusedListed || AXActionBridge::sameElement(field.element, reach.focused);
        if (!field.holdsText())
            continue;
        if (field.secret())
            fields.append({field.name, std::nullopt, FieldText::Kind::password});
        else
            fields.append({field.name, field.text});
    }
    if (reach.focusInside && !focusedListed) {
        if (reach.focus == Reach::Focus::textField && reach.field.holdsText())
            fields.append(reach.field.secret() ? FieldText{reach.field.name, std::nullopt, FieldText::Kind::password}
                                               : FieldText{reach.field.name, reach.field.text});
        if (reach.focus == Reach::Focus::other && reach.focusRole != QLatin1String("AXWebArea"))
            fields.append({reach.focusName, std::nullopt});
    }
    if (!reach.windowRead && !fields.isEmpty())
        fields.append({QString(), std::nullopt, FieldText::Kind::rest});
    return fields;
}

// The password field the run typed into, by its name, as a question lists what a press may send.
AgentLoopActionText::FieldTexts typedPassword(const QString& field)
{
    return {{field, std::nullopt, FieldText::Kind::password}};
}

} // namespace

AgentLoopActCheck::AgentLoopActCheck(Step step)
    : step_(std::move(step))
{
}

std::optional<AgentLoopQuestion> AgentLoopActCheck::question(const Reach& reach) const
{
    switch (step_.kind) {
    case AgentLoopActionKind::input:
        // Setting a field's value replaces everything in it: a note or a draft the user wrote
        // there is overwritten only with their leave.
        if (text::trimmed(step_.typing).isEmpty() || !reach.field.holdsText())
            return std::nullopt;
        // A password is named by its length only, into a field whose text is never shown either.
        if (reach.field.secret())
            return AgentLoopActionText::passwordReplaceConfirmation(step_.typing, step_.application, reach.field.name, step_.window);
        return AgentLoopActionText::replaceConfirmation(step_.typing, reach.field.text, step_.application, reach.field.name,
                                                        step_.window);
    case AgentLoopActionKind::click:
        return clickQuestion(reach);
    case AgentLoopActionKind::pressKey:
        return keyQuestion(reach);
    default:
        return std::nullopt;
    }
}

std::optional<AgentLoopQuestion> AgentLoopActCheck::clickQuestion(const Reach& reach) const
{
    // A click at a point lands in the window lying there: another application's, beside the
    // step's window or over it, is what the press acts in, and the question names it.
    const std::optional<WindowInfo>& there = reach.window;
    QString application = step_.application;
    std::optional<QString> typed = step_.loopText;
    std::optional<QString> typedPasswordField = step_.loopPasswordField;
    if (there && there->pid != step_.process) {
        application = !there->applicationName.isEmpty() ? there->applicationName
                      : !there->bundleIdentifier.isEmpty() ? there->bundleIdentifier
                                                           : there->title;
        typed = step_.typedByProcess.contains(there->pid) ? std::optional<QString>(step_.typedByProcess.value(there->pid))
                                                          : std::nullopt;
        typedPasswordField = step_.passwordFieldByProcess.contains(there->pid)
                                 ? std::optional<QString>(step_.passwordFieldByProcess.value(there->pid))
                                 : std::nullopt;
    }
    // The control as it reads now.
    const AgentLoopQuestion control =
        AgentLoopActionText::clickedControl(reach.controlTitle.value_or(step_.controlName), step_.point);
    // Another application's window than the one the step acts in was never the step's to act in:
    // whatever lies there (a pop-up of another program over it) is pressed only with the user's
    // leave, even where it holds nothing to send.
    const std::optional<AgentLoopQuestion> elsewhere =
        there && step_.process != 0 && there->pid != step_.process
            ? std::optional<AgentLoopQuestion>(AgentLoopActionText::otherApplicationClickConfirmation(control, application, step_.application))
            : std::nullopt;
    // A click into a field only puts the caret there; one on a menu opens it.
    if (step_.clickSendsNothing)
        return elsewhere;
    // A click on a control where a field holds text may send it (a Send button, a form's submit),
    // whoever wrote the text and whichever field has the focus.
    const AgentLoopActionText::FieldTexts fields = sendable(reach);
    if (!fields.isEmpty())
        return AgentLoopActionText::clickConfirmation(control, application, fields);
    if (reach.focus == Reach::Focus::unread)
        return AgentLoopActionText::unreadFocusClickConfirmation(control, application);
    // Fields the read could not vouch for may hold text.
    if (!reach.windowRead)
        return AgentLoopActionText::clickConfirmation(control, application, QString(), std::nullopt);
    // What the run typed counts even when no field shows it (an application whose composer is not
    // exposed).
    if (typed && typedPasswordField)
        return AgentLoopActionText::clickConfirmation(control, application, typedPassword(*typedPasswordField));
    if (typed)
        return AgentLoopActionText::clickConfirmation(control, application, reach.field.name, typed);
    return elsewhere;
}

std::optional<AgentLoopQuestion> AgentLoopActCheck::keyQuestion(const Reach& reach) const
{
    using KeyEffect = ActionExecutor::KeyEffect;
    if (step_.keyEffect == KeyEffect::none)
        return std::nullopt;
    switch (reach.focus) {
    case Reach::Focus::elsewhere:  // only a click at a point reads so; for a key, as good as unread
    case Reach::Focus::unread:
        // Whatever the focus is on may send or press something, or hold text the key erases.
        if (step_.activates)
            return AgentLoopActionText::unreadFocusKeyConfirmation(step_.keys, step_.application);
        return editQuestion(FieldRead{});
    case Reach::Focus::other:
        if (step_.activates)
            return AgentLoopActionText::unknownFocusKeyConfirmation(step_.keys, step_.application, reach.focusName);
        return editQuestion(FieldRead{reach.focused, reach.focusName, reach.focusRole, std::nullopt, std::nullopt});
    case Reach::Focus::control:
        if (step_.activates) {
            // Space or Return on a focused button (Tab moved the focus there) presses it as a
            // click does.
            const AgentLoopQuestion control = AgentLoopActionText::clickedControl(reach.focusName, std::nullopt);
            const AgentLoopActionText::FieldTexts fields = sendable(reach);
            if (!fields.isEmpty() || !reach.windowRead)
                return AgentLoopActionText::pressConfirmation(step_.keys, step_.application, control, fields);
            if (step_.loopText && step_.loopPasswordField)
                return AgentLoopActionText::pressConfirmation(step_.keys, step_.application, control,
                                                              typedPassword(*step_.loopPasswordField));
            if (step_.loopText)
                return AgentLoopActionText::pressConfirmation(step_.keys, step_.application, control, *step_.loopText);
            return std::nullopt;
        }
        // Keys that type may still land in the window's message field.
        return reach.field.holdsText() ? editQuestion(reach.field) : std::nullopt;
    case Reach::Focus::textField:
        break;
    }
    const FieldRead& field = reach.field;
    if (field.secret())
        return passwordKeyQuestion(field);
    if (step_.keyEffect == KeyEffect::submits) {
        // Return sends what the field holds, the user's draft as much as what the run typed. A
        // text read only in part is said to be unread: what the run typed is not all it holds.
        if (field.holdsText())
            return AgentLoopActionText::submitConfirmation(step_.keys, step_.application, field.name,
                                                           field.text || field.read || step_.loopPasswordField ? field.text
                                                                                                                : step_.loopText);
        if (step_.loopText)
            return AgentLoopActionText::submitConfirmation(step_.keys, step_.application);
        return std::nullopt;
    }
    return field.holdsText() ? editQuestion(field) : std::nullopt;
}

std::optional<AgentLoopQuestion> AgentLoopActCheck::passwordKeyQuestion(const FieldRead& field) const
{
    // Where the run typed a password, a field that counts no character may still hold it (a count
    // the toolkit gives wrong): Return may send it with the form whichever password field has the
    // focus; other keys change it only in the field it went into.
    if (step_.keyEffect == ActionExecutor::KeyEffect::submits) {
        if (field.holdsText())
            return AgentLoopActionText::passwordSubmitConfirmation(step_.keys, step_.application, field.name);
        if (step_.loopPasswordField)
            return AgentLoopActionText::passwordSubmitConfirmation(step_.keys, step_.application, *step_.loopPasswordField);
        if (step_.loopText)
            return AgentLoopActionText::submitConfirmation(step_.keys, step_.application);
        return std::nullopt;
    }
    if (field.holdsText() || step_.loopPasswordField == field.name)
        return editQuestion(field);
    return std::nullopt;
}

std::optional<AgentLoopQuestion> AgentLoopActCheck::editQuestion(const FieldRead& field) const
{
    // Only a password field's length is known, never whether it holds only what the run typed.
    if (field.secret()) {
        if (step_.keyEffect == ActionExecutor::KeyEffect::pastes)
            return AgentLoopActionText::passwordPasteConfirmation(step_.keys, step_.application, field.name);
        return AgentLoopActionText::passwordEraseConfirmation(step_.keys, step_.application, field.name);
    }
    // Keys that erase or replace (a selection included) may touch text only this run wrote
    // unasked; the rest of the field's text is the user's.
    if (field.text && step_.loopText && step_.loopText->startsWith(*field.text))
        return std::nullopt;
    if (step_.keyEffect == ActionExecutor::KeyEffect::pastes)
        return AgentLoopActionText::pasteConfirmation(step_.keys, step_.clipboard, step_.application, field.name, field.text);
    return AgentLoopActionText::eraseConfirmation(step_.keys, step_.application, field.name, field.text);
}

} // namespace vesk
