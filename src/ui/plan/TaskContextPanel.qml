import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// Why the plan item exists and what finishing it means: its description, origin, expected output,
// completion criteria and points to confirm; for a suggested item that lacks its evidence or output,
// a warning and "补充上下文与完成标准". Below it, the older tasks merged into it.
ColumnLayout {
    id: root
    required property var panel
    signal fillIn()
    spacing: 8

    Rectangle {
        objectName: "contextPanel"
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        radius: 8
        color: VeskTheme.withOpacity(root.panel.tint === "warning" ? VeskTheme.warning : VeskTheme.accent, 0.07)
        implicitHeight: body.implicitHeight + 20
        ColumnLayout {
            id: body
            anchors.fill: parent
            anchors.margins: 10
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                VeskText { text: root.panel.header || ""; font.pixelSize: 11; font.weight: Font.DemiBold; color: VeskTheme.textSecondary }
                Item { Layout.fillWidth: true }
                VeskText {
                    objectName: "contextConfidence"
                    visible: !!root.panel.confidenceText
                    text: root.panel.confidenceText || ""
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: root.panel.confidenceHigh ? VeskTheme.success : VeskTheme.warning
                }
            }
            GlyphLine { visible: !!root.panel.detail; glyph: "quote.bubble"; text: root.panel.detail || ""; color: VeskTheme.textPrimary }
            GlyphLine { visible: !!root.panel.evidenceWarning; glyph: "exclamationmark.triangle.fill"; text: root.panel.evidenceWarning || ""; color: VeskTheme.warning }
            GlyphLine { visible: !!root.panel.origin; glyph: "arrow.turn.down.right"; text: root.panel.origin || ""; pixelSize: 10 }
            GlyphLine { visible: !!root.panel.deliverable; glyph: "checkmark.seal"; text: root.panel.deliverable || ""; color: VeskTheme.success; weight: Font.Medium }
            GlyphLine { visible: !!root.panel.deliverableWarning; glyph: "questionmark.diamond"; text: root.panel.deliverableWarning || ""; color: VeskTheme.warning }
            ColumnLayout {
                visible: (root.panel.criteria || []).length > 0
                Layout.topMargin: 2
                spacing: 2
                VeskText { text: L10n.string("完成标准"); font.pixelSize: 10; font.weight: Font.DemiBold; color: VeskTheme.textMuted }
                // Each list here is made again with each change of the panel: its rows sit in a
                // positioner, not right in a layout, which keeps the rows it lost until its next
                // pass (a width change before that laid out the freed rows).
                Column {
                    Layout.fillWidth: true
                    spacing: 2
                    Repeater {
                        model: root.panel.criteria || []
                        delegate: GlyphLine { required property string modelData; width: parent.width; glyph: "circle.dashed"; text: modelData }
                    }
                }
            }
            Rectangle {
                visible: (root.panel.notes || []).length > 0
                Layout.fillWidth: true
                radius: 8
                color: VeskTheme.withOpacity(VeskTheme.warning, 0.08)
                implicitHeight: notes.implicitHeight + 16
                ColumnLayout {
                    id: notes
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 2
                    VeskText { text: L10n.string("需要你确认"); font.pixelSize: 10; font.weight: Font.DemiBold; color: VeskTheme.warning }
                    Column {
                        Layout.fillWidth: true
                        spacing: 2
                        Repeater {
                            model: root.panel.notes || []
                            delegate: GlyphLine { required property string modelData; width: parent.width; glyph: "exclamationmark.triangle"; text: modelData }
                        }
                    }
                }
            }
            VeskPressable {
                id: fill
                objectName: "fillInContext"
                visible: root.panel.showFillIn === true
                text: L10n.string("补充上下文与完成标准")
                onClicked: root.fillIn()
                contentItem: VeskText { text: fill.text; font.pixelSize: 11; font.weight: Font.DemiBold; color: VeskTheme.accent }
            }
        }
    }
    ColumnLayout {
        id: merged
        property bool open: false
        visible: (root.panel.mergedSources || []).length > 0
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        spacing: 6
        VeskPressable {
            id: mergedToggle
            objectName: "mergedSources"
            Layout.fillWidth: true
            text: root.panel.mergedLabel || ""
            onClicked: merged.open = !merged.open
            contentItem: RowLayout {
                VeskText { text: mergedToggle.text; font.pixelSize: 11; font.weight: Font.DemiBold; color: VeskTheme.accent }
                Item { Layout.fillWidth: true }
                SystemSymbol { name: merged.open ? "chevron.up" : "chevron.down"; size: 10; color: VeskTheme.accent }
            }
        }
        Column {
            visible: merged.open
            Layout.fillWidth: true
            Layout.leftMargin: 12
            spacing: 6
            Repeater {
                model: merged.open ? (root.panel.mergedSources || []) : []
                delegate: VeskText {
                    required property var modelData
                    text: modelData.title
                    font.pixelSize: 11
                    color: VeskTheme.textSecondary
                }
            }
        }
    }
}
