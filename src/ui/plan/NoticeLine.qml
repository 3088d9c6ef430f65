import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// One line the user is to see: a failure (a dispatch that did not go out, a plan that was not
// saved) in the danger colour, or, with `isError` false, a progress line (a hand-off under way) in
// the muted colour; takes no room while `text` is empty. `dismissAction`, when given, adds "知道了".
// Most lines come with a reply or go when something elsewhere clears them: the line's room waits a
// moment while the pointer rests (a failure shows at once). One that only ever answers the click
// under the pointer sets `area` to null, so that it shows at once.
VeskNoticeRoom {
    id: line
    property string text
    property bool isError: true
    property var dismissAction: null
    readonly property color tone: isError ? VeskTheme.danger : VeskTheme.textSecondary

    shown: text.length > 0
    failure: isError

    Rectangle {
        width: parent.width
        implicitHeight: row.implicitHeight + 16
        radius: 8
        color: VeskTheme.withOpacity(line.tone, 0.08)
        Accessible.role: line.isError ? Accessible.AlertMessage : Accessible.StaticText
        Accessible.name: line.text

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.margins: 8
            spacing: 6
            SystemSymbol {
                name: line.isError ? "exclamationmark.triangle.fill" : "paperplane"
                size: 10
                color: line.tone
            }
            VeskText {
                Layout.fillWidth: true
                text: line.text
                font.pixelSize: 11
                color: line.tone
                wrapMode: Text.Wrap
            }
            VeskPressable {
                id: dismiss
                visible: line.dismissAction !== null
                text: L10n.string("知道了")
                leftPadding: 4
                rightPadding: 4
                onClicked: line.dismissAction()
                contentItem: VeskText {
                    text: dismiss.text
                    font.pixelSize: 10
                    color: VeskTheme.textMuted
                }
            }
        }
    }
}
