import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The assistant's emblem: the brand mark in a soft accent disc, breathing while `thinking`.
Item {
    id: avatar
    property real size: 28
    property bool thinking: false
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        id: disc
        anchors.fill: parent
        radius: width / 2
        color: VeskTheme.withOpacity(VeskTheme.accent, 0.12)
        border.width: 1
        border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.25)
        SequentialAnimation on opacity {
            running: avatar.thinking && avatar.visible
            loops: Animation.Infinite
            alwaysRunToEnd: true
            NumberAnimation { to: 0.55; duration: 700; easing.type: Easing.InOutSine }
            NumberAnimation { to: 1.0; duration: 700; easing.type: Easing.InOutSine }
        }
    }
    VeskBrandMark {
        anchors.centerIn: parent
        width: avatar.size * 0.6
    }
}
