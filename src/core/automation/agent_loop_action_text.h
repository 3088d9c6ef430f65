#pragma once

#include "core/automation/agent_loop_models.h"

#include <QString>

#include <optional>

namespace vesk {

// What the automation loop tells the user about an action, in the running language: the name of
// a step as the loop's panel lists it, and the question asked before an action that needs the
// user's leave, saying in words what will be done and where (the panel lists the parameters
// below it). Texts the model wrote (a message, a link, what to type) are quoted, shortened to
// `quotedLength` user-perceived characters; the parameters carry them whole.
namespace AgentLoopActionText {

inline constexpr qsizetype quotedLength = 80;

// "打开应用", "点击", "输入文字", ...; also for kinds the model made up (unsupported).
QString stepName(AgentLoopActionKind kind);

// The question for an action that always asks (AgentLoopAction::needsUserConfirmation): the
// message and its recipient, the link, stopping the recording.
QString confirmation(const AgentLoopAction& action);

// The question before typing into a field that holds text: the text goes in place of what is
// there. `existing` absent: the field's text could not be read. `application` and `field` name
// where it goes; either may be empty.
QString replaceConfirmation(const QString& text, const std::optional<QString>& existing, const QString& application,
                            const QString& field);

// The question before a submitting key press (Return or Enter, with any modifiers) in an
// application the run typed into. `keys` as the model wrote them ("shift+return").
QString submitConfirmation(const QString& keys, const QString& application);

// The step's end when the user said no (or could not be asked): "没有得到你的确认，未执行：<what>".
QString refused(const QString& what);
// The status line while the question is open.
QString waitingFor(const QString& what);

} // namespace AgentLoopActionText

} // namespace vesk
