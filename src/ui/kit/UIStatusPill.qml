import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// The analysis state of a recording: "analyzed", "pending" or "processing" (with a small spinner).
// Its three texts stay as they are in every language.
Rectangle {
    id: pill
    property string status: "pending"

    readonly property color statusColor: status === "analyzed" ? VeskTheme.success
                                       : status === "processing" ? VeskTheme.analysis
                                       : VeskTheme.textSecondary
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: VeskTheme.withOpacity(statusColor, 0.12)

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 4
        VeskText {
            text: L10n.string(pill.status === "analyzed" ? "已分析" : pill.status === "processing" ? "分析中" : "待分析")
            font.pixelSize: 10
            font.weight: Font.DemiBold
            color: pill.statusColor
        }
        SystemSymbol {
            visible: pill.status === "processing"
            name: "circle.dashed"
            size: 10
            color: pill.statusColor
            RotationAnimator on rotation {
                running: pill.status === "processing" && pill.visible
                from: 0
                to: 360
                duration: 1200
                loops: Animation.Infinite
            }
        }
    }
}
