import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit

// A secret the user enters (a model key, a token, an address that carries one), in the kit's
// inline field. Masked, the field itself holds only a row of mask dots, one for each character of
// the secret, and is marked as a password field: its text, what the accessibility bus reads of it,
// a selection and the clipboard never hold the secret. What the user types, pastes or deletes on
// the dots is applied to the secret at the same place and handed out with secretEdited. Revealed,
// it is an ordinary field showing the secret. The owner keeps the secret and gives it back through
// `secret`; the caller gives the placeholder, font and `accessibleName` (its label's text).
VeskInlineTextField {
    id: field
    // The secret as its owner keeps it.
    property string secret
    // Shown in the clear while true (the owner's reveal button).
    property bool revealed: false
    // The secret after an edit of the user's; the owner stores it and gives it back as `secret`.
    signal secretEdited(string secret)
    // The field's label: what a screen reader names it by, masked or not (its placeholder without one).
    property string accessibleName

    readonly property string maskCharacter: "\u25CF"

    echoMode: revealed ? TextInput.Normal : TextInput.Password
    passwordCharacter: maskCharacter
    Accessible.name: accessibleName !== "" ? accessibleName : placeholderText
    // Masked, the field is a password field by its echo mode, which is what its accessible state
    // and role say. The text field also marks its accessibility record as a password edit (when
    // the echo mode changes, and when the accessibility bridge starts), and such a record has no
    // name: a screen reader then said only "password". The mark is taken off the record each time,
    // so the label is read out; the role and the state still come from the echo mode.
    function keepName() {
        if (Accessible.passwordEdit)
            Accessible.passwordEdit = false
    }
    Accessible.onPasswordEditChanged: Qt.callLater(field.keepName)
    onEchoModeChanged: Qt.callLater(field.keepName)

    // What the field holds for the secret: the secret itself only while revealed.
    function shownText() {
        return revealed ? secret : maskCharacter.repeat(secret.length)
    }

    // Puts the shown text in place where it differs, keeping the cursor where it stood. Assigned,
    // not bound: an edit the owner does not take must not leave typed characters in the field.
    function showSecret() {
        const shown = shownText()
        if (text === shown)
            return
        const cursor = cursorPosition
        text = shown
        cursorPosition = Math.min(cursor, text.length)
    }

    // The secret after the user's edit of the dots: the edit kept a run of dots before and after
    // it, and what it inserted is the run of other characters between them; an edit that only
    // removed characters removed them at the cursor.
    function editedSecret() {
        const edited = text
        let first = -1
        let last = -1
        for (let i = 0; i < edited.length; ++i) {
            if (edited[i] !== maskCharacter) {
                if (first < 0)
                    first = i
                last = i
            }
        }
        if (first < 0) {
            const removed = secret.length - edited.length
            if (removed <= 0)
                return secret
            return secret.slice(0, cursorPosition) + secret.slice(cursorPosition + removed)
        }
        const kept = edited.length - 1 - last
        if (first + kept > secret.length)
            return secret
        return secret.slice(0, first) + edited.slice(first, last + 1) + secret.slice(secret.length - kept)
    }

    onTextEdited: {
        const cursor = cursorPosition
        field.secretEdited(revealed ? text : editedSecret())
        showSecret()
        cursorPosition = Math.min(cursor, text.length)
    }
    onSecretChanged: showSecret()
    onRevealedChanged: showSecret()
    Component.onCompleted: {
        showSecret()
        Qt.callLater(field.keepName)
    }
}
