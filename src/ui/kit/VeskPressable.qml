import QtQuick
import QtQuick.Templates as T
import Vesk.Ui.Kit

// The look every Vesk button shares: while pressed the label shrinks to 0.97 and fades to 0.88,
// easing back on release; while the desktop has animations off it only fades, at once. Reachable
// with Tab, drawn with a focus outline, and activated with Space, Return or Enter. Derived buttons
// give the content and the background. Assistive programs read it through PressableAccessible:
// disabled, with nothing to press, while `enabled` is off (itself or above it).
T.AbstractButton {
    id: control
    property real focusRadius: 8
    // What assistive programs read of the button's kind and, for a toggle, whether it is on. A
    // button whose toggle state its caller keeps (a picker's segment, the row of the page shown)
    // sets these, not Accessible.role, .checkable and .checked: Qt Quick Controls resets those
    // from the button's own checkable and checked each time assistive technology turns on. Left
    // as they are, the button reads as its own checkable and checked say (a check box while
    // checkable); a caller that keeps the state sets accessibleCheckable and accessibleChecked
    // together. Plain values, read only when asked: a binding on each of the page's buttons cost
    // every page its evaluation at creation.
    property int accessibleRole: Accessible.NoRole
    property bool accessibleCheckable: false
    property bool accessibleChecked: false
    // A button that folds and unfolds what it heads (a section's header) says so, and whether what
    // it heads is unfolded now: a screen reader reads "expanded" or "collapsed" with its name.
    property bool accessibleExpandable: false
    property bool accessibleExpanded: false
    // A button that opens a menu (a "…" button, a chooser) says so: the menu key and Shift+F10, which
    // open a menu wherever the focus is, press it as Space does.
    property bool opensMenu: false

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 0
    scale: control.pressed && !VeskMotion.reduceMotion ? 0.97 : 1.0
    opacity: control.pressed ? 0.88 : 1.0
    Behavior on scale {
        enabled: !VeskMotion.reduceMotion
        NumberAnimation { duration: 140; easing.type: Easing.Bezier; easing.bezierCurve: [0.16, 1.0, 0.3, 1.0, 1.0, 1.0] }
    }
    Behavior on opacity {
        enabled: !VeskMotion.reduceMotion
        NumberAnimation { duration: 140; easing.type: Easing.Bezier; easing.bezierCurve: [0.16, 1.0, 0.3, 1.0, 1.0, 1.0] }
    }

    Accessible.role: Accessible.Button
    Accessible.name: control.text
    // An assistive program's press and toggle both come here (PressableAccessible sends a toggle
    // as a press).
    Accessible.onPressAction: control.activate()
    // One handler for every key the button takes beyond Space (which the button itself handles):
    // each handler is made anew with every button of a page.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            control.activate()
        } else if (control.opensMenu && (event.key === Qt.Key_Menu
                                         || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)))) {
            event.accepted = true
            control.clicked()
        }
    }

    // What a click does, for Return, Enter and an assistive program's press or toggle: a
    // checkable button turns over first.
    function activate() {
        if (!control.enabled)
            return
        if (control.checkable) {
            control.toggle()
            control.toggled()
        }
        control.clicked()
    }

    VeskFocusRing {
        target: control
        cornerRadius: control.focusRadius
    }
}
