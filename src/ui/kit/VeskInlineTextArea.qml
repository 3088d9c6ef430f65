import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit

// The inline text look for several lines: the box shows at least `minimumLines` and at most
// `maximumLines` lines and scrolls beyond. Tab moves the focus on instead of typing a tab.
ScrollView {
    id: area
    property alias text: edit.text
    // Shown while the box is empty, wrapping to its width (a control's own placeholder keeps to
    // one line and cuts a long hint short).
    property string placeholderText
    property alias textArea: edit
    property int minimumLines: 2
    property int maximumLines: 4
    // What a screen reader names the box by; without one, its placeholder (the words the box
    // shows while empty name it, filled or not).
    property string accessibleName
    // The user changed the text (typing, pasting, deleting).
    signal edited(string text)

    readonly property real lineHeight: metrics.height
    implicitHeight: Math.min(Math.max(edit.contentHeight, minimumLines * lineHeight, hint.visible ? hint.implicitHeight : 0),
                             maximumLines * lineHeight)
                    + edit.topPadding + edit.bottomPadding
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    activeFocusOnTab: false

    FontMetrics {
        id: metrics
        font: edit.font
    }

    TextArea {
        id: edit
        leftPadding: 12
        rightPadding: 12
        topPadding: 8
        bottomPadding: 8
        wrapMode: TextEdit.Wrap
        color: VeskTheme.textPrimary
        placeholderTextColor: VeskTheme.textMuted
        selectionColor: VeskTheme.withOpacity(VeskTheme.accent, 0.35)
        selectedTextColor: VeskTheme.textPrimary
        font.pixelSize: 13
        activeFocusOnTab: true
        Accessible.name: area.accessibleName !== "" ? area.accessibleName : area.placeholderText
        VeskText {
            id: hint
            x: edit.leftPadding
            y: edit.topPadding
            width: edit.width - edit.leftPadding - edit.rightPadding
            visible: edit.length === 0 && edit.preeditText === ""
            text: area.placeholderText
            // The field itself carries these words as its name: read once, not twice.
            Accessible.ignored: true
            font: edit.font
            color: VeskTheme.textMuted
            wrapMode: Text.Wrap
        }
        onTextChanged: if (activeFocus) area.edited(text)
        KeyNavigation.priority: KeyNavigation.BeforeItem
        Keys.onTabPressed: (event) => { edit.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
        Keys.onBacktabPressed: (event) => { edit.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
        background: Rectangle {
            implicitWidth: 200
            radius: 8
            color: VeskTheme.cardBg
            border.width: 1
            border.color: VeskTheme.separator
        }
    }
    VeskFocusRing { target: edit }
}
