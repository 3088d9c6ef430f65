import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// Whether Vesk is watching now and for how long, what the live analysis is doing, and the one
// button that pauses or starts observing.
Rectangle {
    id: block
    required property PlanHomeModel model
    readonly property bool recording: model.isRecording

    objectName: "observationBlock"
    implicitHeight: row.implicitHeight + 20
    radius: 8
    color: VeskTheme.withOpacity(recording ? VeskTheme.success : VeskTheme.textMuted, 0.05)
    Accessible.role: Accessible.Grouping
    Accessible.name: model.observationAccessibleName

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 10
        spacing: 8

        SystemSymbol {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            name: block.recording ? "eye" : "eye.slash"
            size: 12
            color: block.recording ? VeskTheme.success : VeskTheme.textMuted
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
            spacing: 3
            VeskText {
                objectName: "observationTitle"
                Layout.fillWidth: true
                text: block.model.observationTitle
                font.pixelSize: 12
                font.weight: Font.Medium
                color: block.recording ? VeskTheme.textPrimary : VeskTheme.textMuted
                wrapMode: Text.Wrap
            }
            VeskText {
                Layout.fillWidth: true
                text: block.model.observationHint
                font.pixelSize: 11
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
            }
            VeskText {
                objectName: "observationStatus"
                Layout.fillWidth: true
                visible: text.length > 0
                text: block.model.observationStatus
                font.pixelSize: 12
                color: VeskTheme.textMuted
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        VeskOutlineCapsuleButton {
            objectName: "observationButton"
            Layout.alignment: Qt.AlignTop
            Layout.leftMargin: 8
            compact: true
            text: block.model.observationButton
            onClicked: block.model.toggleObservation()
        }
    }
}
