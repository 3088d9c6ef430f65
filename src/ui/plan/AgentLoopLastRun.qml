import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The last run of the automation loop started for the item, on the item's card: how it ended and
// when, its closing line, and the steps it took, unfolded on a press. Views only; the panel model
// reads the loop's run log.
ColumnLayout {
    id: root
    property AgentExecutionPanelModel panel: null
    property string itemId
    property var run: ({})
    property bool open: false
    readonly property color toneColor: run.tone === "success" ? VeskTheme.success
        : run.tone === "warning" ? VeskTheme.warning : VeskTheme.danger
    objectName: "loopLastRun"
    visible: !!run.title
    Layout.leftMargin: 12
    Layout.rightMargin: 12
    Layout.bottomMargin: 8
    spacing: 4

    function reload() { root.run = root.panel ? root.panel.lastRun(root.itemId) : ({}) }
    onPanelChanged: reload()
    onItemIdChanged: reload()
    Connections {
        target: root.panel
        function onChanged() { root.reload() }
    }

    VeskPressable {
        id: toggle
        objectName: "loopLastRunToggle"
        Layout.fillWidth: true
        text: root.run.title || ""
        onClicked: root.open = !root.open
        contentItem: RowLayout {
            spacing: 6
            SystemSymbol { name: "arrow.triangle.2.circlepath"; size: 11; color: root.toneColor }
            VeskText {
                objectName: "loopLastRunTitle"
                Layout.fillWidth: true
                text: toggle.text
                font.pixelSize: 11
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                color: VeskTheme.textPrimary
            }
            VeskText { text: root.run.time || ""; font.pixelSize: 10; color: VeskTheme.textSecondary }
            SystemSymbol { name: root.open ? "chevron.up" : "chevron.down"; size: 9; color: VeskTheme.textMuted }
        }
    }
    VeskText {
        Layout.fillWidth: true
        visible: text.length > 0
        text: root.run.message || ""
        font.pixelSize: 10
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        color: VeskTheme.textSecondary
    }
    // The steps are made again with every change of the run log: in a positioner, not right in
    // this layout, which keeps the rows it lost until its next pass (a width change before that
    // laid out the freed rows).
    Column {
        visible: root.open && (root.run.steps || []).length > 0
        Layout.fillWidth: true
        spacing: 4
        Repeater {
            model: root.open ? (root.run.steps || []) : []
            delegate: RowLayout {
                id: stepRow
                required property var modelData
                width: parent.width
                spacing: 6
                SystemSymbol {
                    name: stepRow.modelData.success ? "checkmark.circle.fill" : "xmark.circle.fill"
                    size: 10
                    color: stepRow.modelData.success ? VeskTheme.success : VeskTheme.danger
                }
                VeskText { text: stepRow.modelData.label; font.pixelSize: 10; font.weight: Font.Medium; color: VeskTheme.textSecondary }
                VeskText {
                    Layout.fillWidth: true
                    text: stepRow.modelData.message
                    font.pixelSize: 10
                    elide: Text.ElideRight
                    color: VeskTheme.textSecondary
                }
            }
        }
    }
}
