import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// One older or archived suggestion: its title, its age with how it got here, and its actions.
Rectangle {
    id: row
    required property var modelData
    required property PlanHomeModel model

    objectName: "stale:" + modelData.id
    implicitHeight: content.implicitHeight + 16
    radius: 8
    color: VeskTheme.cardHoverBg

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 8
        spacing: 10
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            VeskText {
                Layout.fillWidth: true
                text: row.modelData.title
                font.pixelSize: 13
                color: VeskTheme.textPrimary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            VeskText {
                Layout.fillWidth: true
                text: row.modelData.subtitle
                font.pixelSize: 10
                color: VeskTheme.textMuted
                elide: Text.ElideRight
            }
        }
        VeskPressable {
            id: primary
            objectName: row.modelData.canRestore ? "restore" : "archive"
            text: L10n.string(row.modelData.canRestore ? "恢复为建议" : "归档")
            Accessible.name: L10n.format(row.modelData.canRestore ? "恢复为建议：%@" : "归档：%@", [row.modelData.title])
            leftPadding: 4
            rightPadding: 4
            onClicked: row.modelData.canRestore ? row.model.restoreArchived(row.modelData.id)
                                                : row.model.archiveSuggestion(row.modelData.id)
            contentItem: VeskText {
                text: primary.text
                font.pixelSize: 11
                font.weight: row.modelData.canRestore ? Font.DemiBold : Font.Normal
                color: row.modelData.canRestore ? VeskTheme.accent : VeskTheme.textMuted
            }
        }
        VeskPressable {
            id: ignore
            objectName: "ignore"
            text: L10n.string("忽略")
            Accessible.name: L10n.format("忽略：%@", [row.modelData.title])
            leftPadding: 4
            rightPadding: 4
            onClicked: row.model.ignoreStale(row.modelData.id)
            contentItem: VeskText {
                text: ignore.text
                font.pixelSize: 11
                color: VeskTheme.textMuted
            }
        }
    }
}
