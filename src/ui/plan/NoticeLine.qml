import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// One failure the user is to see (a dispatch that did not go out, a plan that was not saved), in
// the danger colour; takes no room while `text` is empty. `dismissAction`, when given, adds "知道了".
Rectangle {
    id: line
    property string text
    property var dismissAction: null

    visible: text.length > 0
    implicitHeight: visible ? row.implicitHeight + 16 : 0
    radius: 8
    color: VeskTheme.withOpacity(VeskTheme.danger, 0.08)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6
        SystemSymbol {
            name: "exclamationmark.triangle.fill"
            size: 10
            color: VeskTheme.danger
        }
        VeskText {
            Layout.fillWidth: true
            text: line.text
            font.pixelSize: 11
            color: VeskTheme.danger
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
