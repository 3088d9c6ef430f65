import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The composer's text: 1 to 6 lines, then it scrolls. Return submits, Shift+Return breaks the line,
// Esc asks to stop.
VeskScrollView {
    id: field
    property alias text: edit.text
    // Shown while the field is empty, wrapping to the field's width (a control's own placeholder
    // keeps to one line and cuts a long hint at a narrow window).
    property string placeholderText
    property alias edit: edit
    signal submitted()
    signal escaped()
    signal edited(string text)

    readonly property bool hinting: edit.length === 0 && edit.preeditText === ""
    // Its height changes only outside the arrangement of the layouts that hold it, as the kit's
    // inline text area's does: at least as wide as the hint on one line, the width a layout first
    // lays it out at, taking the hint's height a turn of the event loop after its lines change and
    // then having the layouts around it measure their rows afresh.
    implicitWidth: Math.max(edit.implicitWidth, hinting ? Math.ceil(hint.implicitWidth) + edit.leftPadding + edit.rightPadding : 0)
    property real hintHeight: 0
    function takeHintHeight() {
        if (hintHeight === hint.implicitHeight)
            return
        hintHeight = hint.implicitHeight
        VeskLayouts.remeasure(field)
    }
    // A timer of the box's own, which goes with it: a call left queued outlived a box whose
    // row was removed, and failed on it.
    readonly property Timer hintTimer: Timer { interval: 0; onTriggered: field.takeHintHeight() }
    Component.onCompleted: hintTimer.restart()
    implicitHeight: Math.min(Math.max(edit.contentHeight, metrics.height, hinting ? hintHeight : 0), 6 * metrics.height)
                    + edit.topPadding + edit.bottomPadding
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    FontMetrics { id: metrics; font: edit.font }

    TextArea {
        id: edit
        objectName: "composerInput"
        leftPadding: 16
        rightPadding: 16
        topPadding: 14
        bottomPadding: 8
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font.pixelSize: 14
        color: VeskTheme.textPrimary
        placeholderTextColor: VeskTheme.textMuted
        selectionColor: VeskTheme.withOpacity(VeskTheme.accent, 0.35)
        background: Item {}
        Accessible.name: field.placeholderText
        VeskText {
            id: hint
            x: edit.leftPadding
            y: edit.topPadding
            width: edit.width - edit.leftPadding - edit.rightPadding
            visible: field.hinting
            text: field.placeholderText
            // The field itself carries these words as its name: read once, not twice.
            Accessible.ignored: true
            font: edit.font
            color: VeskTheme.textMuted
            wrapMode: Text.Wrap
            onImplicitHeightChanged: field.hintTimer.restart()
        }
        onTextChanged: field.edited(text)
        Keys.onPressed: (event) => {
            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !(event.modifiers & Qt.ShiftModifier)) {
                event.accepted = true
                field.submitted()
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                event.accepted = true
                edit.insert(edit.cursorPosition, "\n")
            } else if (event.key === Qt.Key_Escape) {
                event.accepted = true
                field.escaped()
            }
        }
        // Tab moves on to the composer's buttons instead of typing a tab.
        Keys.onTabPressed: (event) => { edit.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
        Keys.onBacktabPressed: (event) => { edit.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
    }
}
