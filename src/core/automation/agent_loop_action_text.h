#pragma once

#include "core/automation/agent_loop_models.h"

#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// What the automation loop tells the user about an action, in the running language: the name of
// a step as the loop's panel lists it, and the question asked before an action that needs the
// user's leave, saying in words what will be done, where and on which control. Every text from
// outside that a question shows (a window's title, a field's name and text, a control's name, an
// application's name, and what the model wrote after reading the screen: a message, a link, what
// to type, keys) is on one line and can neither open nor close the question's quotes: its own
// quotation marks and their look-alikes show as inner ones (『』, ‘’, '), and direction controls
// are dropped. Each is shortened to `quotedLength` user-perceived characters; wholeTexts gives the
// model's own ones whole.
namespace AgentLoopActionText {

inline constexpr qsizetype quotedLength = 80;

// "打开应用", "点击", "输入文字", ...; also for kinds the model made up (unsupported).
QString stepName(AgentLoopActionKind kind);

// The question for an action that always asks (AgentLoopAction::needsUserConfirmation): the
// message and its recipient, the link, stopping the recording; an openApp without a link names
// the application it brings forward.
// `application` names the application as the user sees it; empty: the one the parameters name.
QString confirmation(const AgentLoopAction& action, const QString& application = {});

// The questions before the two operations only a plan item's step carries (the loop never opens
// a file nor hands work to a tool): opening the file `filePath` with the application the
// parameters name, and handing `prompt` to the tool `target` (a tool's raw name).
QString openFileConfirmation(const AgentLoopParams& params);
QString dispatchConfirmation(const AgentLoopParams& params);

// The question before typing into a field that holds text: the text goes in place of what is
// there. `existing` absent: the field's text could not be read. `application`, the title of its
// `window` and `field` name where it goes; any may be empty.
QString replaceConfirmation(const QString& text, const std::optional<QString>& existing, const QString& application,
                            const QString& field, const QString& window = {});

// The question before a submitting key press (Return or Enter, with any modifiers) in an
// application the run typed into where no text field can be read. `keys` as the model wrote them
// ("shift+return").
QString submitConfirmation(const QString& keys, const QString& application);

// The control a click presses, as the question names it: by its visible name, else by the point
// on the screen.
QString clickedControl(const QString& name, const std::optional<QPointF>& point);

// The questions before what may send or erase the text of an application's field (`field` its
// name, may be empty; `text` what it holds, absent when it cannot be read): a click on a control
// (`control` from clickedControl), a submitting key press, a key press that may erase or replace
// it (`keys` as the model wrote them), and a paste of `clipboard` over it (absent: unread).
QString clickConfirmation(const QString& control, const QString& application, const QString& field,
                          const std::optional<QString>& text);
QString submitConfirmation(const QString& keys, const QString& application, const QString& field,
                           const std::optional<QString>& text);
QString eraseConfirmation(const QString& keys, const QString& application, const QString& field,
                          const std::optional<QString>& text);
QString pasteConfirmation(const QString& keys, const std::optional<QString>& clipboard, const QString& application,
                          const QString& field, const std::optional<QString>& text);
// The question before Space or Return where the focus is on a control, not a text field, in an
// application the run typed `typed` into: the key may press a Send button.
QString activateConfirmation(const QString& keys, const QString& application, const QString& typed);
// The questions before Space, Return or Enter (`keys`) and before a click (`control` from
// clickedControl) in an application whose focused element cannot be read: either may press a
// button or send a field's text that nobody can read from here.
QString unreadFocusKeyConfirmation(const QString& keys, const QString& application);
QString unreadFocusClickConfirmation(const QString& control, const QString& application);
// The question before typing a text with line breaks key by key (the field took no value): each
// line break is Return, which may send the line before it.
QString lineBreakConfirmation(const QString& text, const QString& application, const QString& field);

// The model's own note on the step (its description, written after reading the screen), as the
// question's panel shows it below the question: "模型的说明：「<note>」", quoted as outside text;
// empty for a blank note.
QString modelNote(const QString& description);

// The whole texts of an action that a question quotes shortened (a message, the text to type, a
// link), one sentence each; empty when the question quotes them whole.
QStringList wholeTexts(const AgentLoopAction& action);

// A step refused before anyone was asked, with the reason: "没有执行「<what>」：<reason>".
QString refusedBecause(const QString& what, const QString& reason);

// The step's end when the user said no (or could not be asked): "没有得到你的确认，未执行：<what>".
QString refused(const QString& what);
// The status line while the question is open.
QString waitingFor(const QString& what);

} // namespace AgentLoopActionText

} // namespace vesk
