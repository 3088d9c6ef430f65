import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// Why the login item could not be written, under the launch-at-login switch; gone once dismissed.
RowLayout {
    id: line
    required property var model
    visible: line.model.loginItemError !== ""
    spacing: 8
    VeskText {
        objectName: "loginItemError"
        Layout.fillWidth: true
        text: line.model.loginItemError
        font.pixelSize: 12
        color: VeskTheme.danger
        wrapMode: Text.Wrap
    }
    VeskMutedTextButton {
        text: L10n.string("知道了")
        onClicked: line.model.dismissLoginItemError()
    }
}
