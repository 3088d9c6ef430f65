import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// One desktop permission: its symbol and status colour, title with the granted badge, the detail
// and the button that opens the desktop's setting (none without an action title). Texts are
// looked up in the running language.
Rectangle {
    id: line
    property string icon
    property string title
    property string detail
    property bool granted
    property string actionTitle
    signal action()
    readonly property color tone: line.granted ? VeskTheme.success : VeskTheme.warning

    implicitHeight: layout.implicitHeight + 24
    radius: 8
    color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.55)
    border.width: 1
    border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.75)

    // Where the line is narrow (the settings in the main window), the button goes under the text.
    readonly property bool narrow: width < 460
    GridLayout {
        id: layout
        x: 12
        y: 12
        width: parent.width - 24
        columns: line.narrow ? 2 : 3
        columnSpacing: 12
        rowSpacing: 8
        Rectangle {
            Layout.row: 0
            Layout.column: 0
            Layout.alignment: Qt.AlignTop
            implicitWidth: 28
            implicitHeight: 28
            radius: 7
            color: VeskTheme.withOpacity(line.tone, 0.12)
            SystemSymbol {
                anchors.centerIn: parent
                name: line.icon
                size: 14
                color: line.tone
            }
        }
        // Takes what the symbol and the button leave: with a width of its own to start from, the
        // row would squeeze it first and wrap its detail letter by letter.
        Column {
            Layout.row: 0
            Layout.column: 1
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 120
            spacing: 2
            Flow {
                width: parent.width
                spacing: 8
                VeskText {
                    id: titleText
                    width: Math.min(implicitWidth, parent.width)
                    wrapMode: Text.Wrap
                    text: L10n.string(line.title)
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                Row {
                    height: titleText.height
                    spacing: 3
                    SystemSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: line.granted ? "checkmark.circle.fill" : "xmark.circle.fill"
                        size: 11.5
                        color: line.tone
                    }
                    VeskText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.string(line.granted ? "已授权" : "未授权")
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: line.tone
                    }
                }
            }
            VeskText {
                width: parent.width
                text: L10n.string(line.detail)
                font.pixelSize: 12
                color: VeskTheme.textMuted
                wrapMode: Text.Wrap
            }
        }
        VeskOutlineCapsuleButton {
            objectName: "permissionAction"
            Layout.column: line.narrow ? 1 : 2
            Layout.row: line.narrow ? 1 : 0
            visible: line.actionTitle !== ""
            compact: true
            text: L10n.string(line.actionTitle)
            onClicked: line.action()
        }
    }
}
