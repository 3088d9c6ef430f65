#pragma once

#include "core/automation/agent_loop_models.h"

#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <utility>

namespace vesk {

// What the automation loop tells the user about an action, in the running language: the name of
// a step as the loop's panel lists it, and the question asked before an action that needs the
// user's leave, saying in words what will be done, where and on which control.
//
// A question keeps its own words apart from the texts from outside it is about (a window's title,
// a field's name and text, a control's name, an application's name, and what the model wrote
// after reading the screen: a message, a recipient, a link, what to type, a file, a tool's name):
// its sentence holds none of them, each standing there as a mark (①, ②, ...) that the panel shows
// beside the piece. However an outside text is written (quotes of any shape, frames, line breaks,
// direction controls), it cannot pass as the question's words, since it never is among them.
struct AgentLoopQuestion {
    // The outside pieces in the order their marks come in the sentence, as the panel shows them
    // apart: whole, with their line breaks, without direction controls.
    QStringList pieces;

    // Our words, each piece by its mark: "在 ① 里给「②」发送：「③」".
    QString sentence() const;
    // The question on one line with its pieces written in (quoted so that they cannot open or
    // close its quotes, shortened), for where no panel shows it apart: a status line, the
    // message of a step the user refused.
    QString text() const { return line; }

    // The marks of the pieces too long to show whole, which the panel shows only the beginning of
    // (ended with "…").
    QStringList shortenedMarks() const;
    // The mark of pieces[index] in the sentence.
    static QString mark(qsizetype index);
    // The pieces as the views list them apart: {mark, text} each, in order.
    QVariantList pieceRows() const;

    bool operator==(const AgentLoopQuestion&) const = default;

    // Made by the question functions below: the sentence with one object-replacement character
    // where each piece goes, and the line text() gives.
    QString placed;
    QString line;
    // Beside `pieces`: whether each was cut to what the panel shows.
    QList<bool> shortened;
};

namespace AgentLoopActionText {

inline constexpr qsizetype quotedLength = 80;

// "打开应用", "点击", "输入文字", ...; also for kinds the model made up (unsupported).
QString stepName(AgentLoopActionKind kind);

// The question for an action that always asks (AgentLoopAction::needsUserConfirmation): the
// message and its recipient, the link, stopping the recording; an openApp without a link names
// the application it brings forward.
// `application` names the application as the user sees it; empty: the one the parameters name.
AgentLoopQuestion confirmation(const AgentLoopAction& action, const QString& application = {});

// The questions before the two operations only a plan item's step carries (the loop never opens
// a file nor hands work to a tool): opening the file `filePath` with the application the
// parameters name, and handing `prompt` to the tool `target` (a tool's raw name).
AgentLoopQuestion openFileConfirmation(const AgentLoopParams& params);
AgentLoopQuestion dispatchConfirmation(const AgentLoopParams& params);

// The question before typing into a field that holds text: the text goes in place of what is
// there. `existing` absent: the field's text could not be read. `application`, the title of its
// `window` and `field` name where it goes; any may be empty.
AgentLoopQuestion replaceConfirmation(const QString& text, const std::optional<QString>& existing, const QString& application,
                            const QString& field, const QString& window = {});

// A password the run types as everything the loop shows, keeps or sends on says it: by its length,
// never its text ("密码（8 个字符，不显示）").
QString typedPassword(const QString& password);
// The question before typing `password` into a password field (`field` its name, may be empty) of
// the application's `window`, whose text is never read: it goes in place of whatever is there.
AgentLoopQuestion passwordReplaceConfirmation(const QString& password, const QString& application, const QString& field,
                                              const QString& window = {});

// The question before a submitting key press (Return or Enter, with any modifiers) in an
// application the run typed into where no text field can be read. `keys` from pressedKeys.
AgentLoopQuestion submitConfirmation(const QString& keys, const QString& application);

// The control a click presses, as a question names it: by its visible name, else by the point
// on the screen; a part of the question it is given to.
AgentLoopQuestion clickedControl(const QString& name, const std::optional<QPointF>& point);

// The questions before what may send or erase the text of an application's field (`field` its
// name, may be empty; `text` what it holds, absent when it cannot be read): a click on a control
// (`control` from clickedControl), a submitting key press, a key press that may erase or replace
// it (`keys` from pressedKeys), and a paste of `clipboard` over it (absent: unread).
AgentLoopQuestion clickConfirmation(const AgentLoopQuestion& control, const QString& application, const QString& field,
                          const std::optional<QString>& text);
AgentLoopQuestion submitConfirmation(const QString& keys, const QString& application, const QString& field,
                           const std::optional<QString>& text);
AgentLoopQuestion eraseConfirmation(const QString& keys, const QString& application, const QString& field,
                          const std::optional<QString>& text);
AgentLoopQuestion pasteConfirmation(const QString& keys, const std::optional<QString>& clipboard, const QString& application,
                          const QString& field, const std::optional<QString>& text);
// The same with the focus in a password field (`field` its name, may be empty), whose text is
// never read: Return sends the password, a key may erase or change it, and a paste puts the
// clipboard in it, which is not quoted either (it becomes part of a password).
AgentLoopQuestion passwordSubmitConfirmation(const QString& keys, const QString& application, const QString& field);
AgentLoopQuestion passwordEraseConfirmation(const QString& keys, const QString& application, const QString& field);
AgentLoopQuestion passwordPasteConfirmation(const QString& keys, const QString& application, const QString& field);
// The text fields a click or a key's press may send, each by its name (may be empty) with its
// text (absent: it cannot be read), in the window's order. A password field is named as one and
// its text never stands in a question; `rest` stands for the part of a window that could not be
// read, which may hold fields too.
struct FieldText {
    enum class Kind { text, password, rest };
    QString name;
    std::optional<QString> text;
    Kind kind = Kind::text;
};
using FieldTexts = QList<FieldText>;
// The questions before a click on a control, and before Space or Return with the focus on a
// control (`control` from clickedControl), which the key may press: the press may send any of
// `fields` (one or more), or, with none, what the run typed into the application (`typed`).
AgentLoopQuestion clickConfirmation(const AgentLoopQuestion& control, const QString& application, const FieldTexts& fields);
AgentLoopQuestion pressConfirmation(const QString& keys, const QString& application, const AgentLoopQuestion& control,
                                    const FieldTexts& fields);
AgentLoopQuestion pressConfirmation(const QString& keys, const QString& application, const AgentLoopQuestion& control,
                                    const QString& typed);
// The question before Space, Return or Enter where the focus is on an element that is neither a
// control nor a text field whose text can be read (a composer an application draws itself),
// `element` its name (may be empty): the key may press something there or send its text.
AgentLoopQuestion unknownFocusKeyConfirmation(const QString& keys, const QString& application, const QString& element);
// The questions before Space, Return or Enter (`keys`) and before a click (`control` from
// clickedControl) in an application whose focused element cannot be read: either may press a
// button or send a field's text that nobody can read from here.
AgentLoopQuestion unreadFocusKeyConfirmation(const QString& keys, const QString& application);
AgentLoopQuestion unreadFocusClickConfirmation(const AgentLoopQuestion& control, const QString& application);
// The question before a click (`control` from clickedControl) that lands in a window of
// `application`, not of `stepApplication` the step acts in, where it would send nothing that can
// be read: the press is still one in another application.
AgentLoopQuestion otherApplicationClickConfirmation(const AgentLoopQuestion& control, const QString& application,
                                                    const QString& stepApplication);
// The question before typing a text with line breaks key by key (the field took no value): each
// line break is Return, which may send the line before it.
AgentLoopQuestion lineBreakConfirmation(const QString& text, const QString& application, const QString& field);
// The same for a password typed into a password field: the field by its name, the password by its
// length.
AgentLoopQuestion passwordLineBreakConfirmation(const QString& password, const QString& application, const QString& field);

// The model's own note on the step (its description, written after reading the screen) as the
// question's panel shows it apart under the question; empty for a blank note.
QString modelNote(const QString& description);
// Whether modelNote cuts the note to what the panel shows.
bool modelNoteShortened(const QString& description);
// What the panel says beside its buttons when it shows only the beginning of some texts: the
// pieces by their marks, and the model's note; empty when it shows every one whole.
QString shortenedNotice(const QStringList& marks, bool noteShortened);
// What the panel says beside its buttons of the texts whose end its scrolling box leaves out of
// sight until the user scrolls, whatever made them long (their length, blank-looking characters,
// line breaks): the pieces by their marks, and the model's note; empty when every one is in sight.
QString outOfSightNotice(const QStringList& marks, bool noteOutOfSight);

// The keys a key press of the loop presses, as Vesk parsed them from the action's parameters (the
// key's keysym and the modifier flags), never the model's own words: "Shift+Return", "Ctrl+V".
QString pressedKeys(const AgentLoopParams& params);

// Outside text (what a field reads) as a step's one-line message quotes it among its own words: as
// a question's one line writes its pieces (AgentLoopQuestion::text), so that it cannot open or
// close the message's quotes, cut to `quotedLength` characters and "…".
QString onOneLine(const QString& value);

// A step refused before anyone was asked, with the reason: "没有执行「<what>」：<reason>".
QString refusedBecause(const QString& what, const QString& reason);

// The step's end when the user said no (or could not be asked): "没有得到你的确认，未执行：<what>".
QString refused(const QString& what);
// The status line while the question is open.
QString waitingFor(const QString& what);

} // namespace AgentLoopActionText

} // namespace vesk
