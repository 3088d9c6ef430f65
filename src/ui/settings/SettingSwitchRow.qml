import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// One on/off setting: title and detail (looked up unless `verbatim`), and a switch. The switch
// shows `checked`; a flip reports `toggled` with the new value and leaves `checked` to the caller.
RowLayout {
    id: row
    property string title
    property string detail
    property string badge: ""
    property bool checked
    property bool verbatim: false
    property string icon: ""
    property bool switchEnabled: true
    signal toggled(bool on)

    width: parent ? parent.width : implicitWidth
    spacing: 14
    IconTile {
        visible: row.icon !== ""
        symbol: row.icon
        Layout.alignment: Qt.AlignVCenter
    }
    // Takes what the switch leaves; a long title wraps, with its badge after it.
    Column {
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: 3
        Flow {
            width: parent.width
            spacing: 8
            VeskText {
                id: titleText
                width: Math.min(implicitWidth, parent.width)
                wrapMode: Text.Wrap
                text: row.verbatim ? row.title : L10n.string(row.title)
                font.pixelSize: row.icon !== "" ? 15 : 14
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
            }
            Rectangle {
                visible: row.badge !== ""
                implicitWidth: badgeText.implicitWidth + 14
                implicitHeight: badgeText.implicitHeight + 4
                radius: height / 2
                color: VeskTheme.withOpacity(VeskTheme.accent, 0.14)
                VeskText {
                    id: badgeText
                    anchors.centerIn: parent
                    text: L10n.string(row.badge)
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: VeskTheme.accent
                }
            }
        }
        VeskText {
            width: parent.width
            text: row.verbatim ? row.detail : L10n.string(row.detail)
            font.pixelSize: 12
            color: VeskTheme.textSecondary
            lineHeight: 1.15
            wrapMode: Text.Wrap
        }
    }
    SettingsSwitch {
        id: toggle
        Layout.leftMargin: 12
        Layout.alignment: Qt.AlignVCenter
        checked: row.checked
        enabled: row.switchEnabled
        Accessible.name: row.verbatim ? row.title : L10n.string(row.title)
        onToggled: {
            const value = toggle.checked
            toggle.checked = Qt.binding(() => row.checked)
            row.toggled(value)
        }
    }
}
