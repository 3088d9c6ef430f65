import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The composer's card: rounded, its border brighter while focused and accent-tinted while the
// assistant works; a change of `flareTrigger` makes the border flash once.
Rectangle {
    id: surface
    property bool focused: false
    property bool working: false
    property int flareTrigger: 0
    // Files dropped on the card come out here (only while `acceptsFiles`); accept the drop to take it.
    property bool acceptsFiles: false
    signal filesDropped(var urls, var drop)
    default property alias content: holder.data

    radius: 16
    color: VeskTheme.cardBg
    border.width: 1
    border.color: working ? VeskTheme.withOpacity(VeskTheme.accent, 0.5)
                  : focused ? VeskTheme.withOpacity(VeskTheme.accent, 0.35) : VeskTheme.separator
    implicitHeight: holder.childrenRect.height

    onFlareTriggerChanged: flare.restart()
    Rectangle {
        id: glow
        anchors.fill: parent
        anchors.margins: -2
        radius: surface.radius + 2
        color: "transparent"
        border.width: 2
        border.color: VeskTheme.accent
        opacity: 0
        NumberAnimation on opacity { id: flare; running: false; from: 0.8; to: 0; duration: 600; easing.type: Easing.OutCubic }
    }
    DropArea {
        anchors.fill: parent
        enabled: surface.acceptsFiles
        onDropped: (drop) => { if (drop.hasUrls && drop.urls.length > 0) surface.filesDropped(drop.urls, drop) }
    }
    Item {
        id: holder
        anchors.left: parent.left
        anchors.right: parent.right
        height: childrenRect.height
    }
}
