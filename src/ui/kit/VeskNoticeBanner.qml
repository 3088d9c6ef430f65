import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// One line of what an action did, tinted as a success or a failure, with "关闭"; shown while it
// has text. `dismissed` is the close button. The line comes with the action's reply, which may be
// late, and goes when another action clears it: its room waits a moment while the pointer rests (a
// failure shows at once).
VeskNoticeRoom {
    id: banner
    property string text
    property bool isError: false
    signal dismissed()

    shown: banner.text !== ""
    failure: banner.isError
    Rectangle {
        width: parent.width
        implicitHeight: row.implicitHeight + 14
        radius: 10
        color: banner.isError ? VeskTheme.withOpacity(VeskTheme.danger, 0.08) : VeskTheme.withOpacity(VeskTheme.success, 0.08)
        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 8
            spacing: 8
            SystemSymbol {
                name: banner.isError ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                size: 12
                color: banner.isError ? VeskTheme.danger : VeskTheme.success
            }
            VeskText {
                objectName: banner.objectName + "Text"
                Layout.fillWidth: true
                text: banner.text
                font.pixelSize: 12
                color: VeskTheme.textPrimary
                wrapMode: Text.Wrap
            }
            VeskMutedTextButton {
                text: L10n.string("关闭")
                onClicked: banner.dismissed()
            }
        }
    }
}
