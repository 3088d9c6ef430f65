import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit

// The inline text look for several lines: the box shows at least `minimumLines` and at most
// `maximumLines` lines and scrolls beyond. Tab moves the focus on instead of typing a tab.
VeskScrollView {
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
    readonly property bool hinting: edit.length === 0 && edit.preeditText === ""
    // The box's height changes only outside the arrangement of the layouts that hold it: a change
    // that reaches them while they arrange the box (its hint taking more or fewer lines as it is
    // given its width, while its card is being made) leaves Qt's layouts holding the old heights
    // and following no later change of their rows. So the box is at least as wide as its hint on
    // one line, the width a layout first lays it out at, takes the hint's height a turn of the
    // event loop after the hint's lines change, and then has the layouts around it measure their
    // rows afresh, which also mends one a change during its making left holding old heights. (Each
    // box waits on a timer of its own, which goes with it: a call left queued for later outlived a
    // box whose row was removed, and failed on it.)
    implicitWidth: Math.max(edit.implicitWidth, hinting ? Math.ceil(hint.implicitWidth) + edit.leftPadding + edit.rightPadding : 0)
    property real hintHeight: 0
    function takeHintHeight() {
        if (hintHeight === hint.implicitHeight)
            return
        hintHeight = hint.implicitHeight
        VeskLayouts.remeasure(area)
    }
    readonly property Timer hintTimer: Timer { interval: 0; onTriggered: area.takeHintHeight() }
    Component.onCompleted: hintTimer.restart()
    implicitHeight: Math.min(Math.max(edit.contentHeight, minimumLines * lineHeight, hinting ? hintHeight : 0),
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
            visible: area.hinting
            text: area.placeholderText
            // The field itself carries these words as its name: read once, not twice.
            Accessible.ignored: true
            font: edit.font
            color: VeskTheme.textMuted
            wrapMode: Text.Wrap
            onImplicitHeightChanged: area.hintTimer.restart()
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
    // Drawn on the box itself, outside what it scrolls: the scrolling area clips its content to
    // the box, which left of a ring just outside it only the four rounded corners.
    VeskFocusRing {
        parent: area
        anchors.fill: parent
        target: edit
    }
}
