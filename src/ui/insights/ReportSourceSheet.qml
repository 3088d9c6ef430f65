import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Insights

// Where one suggestion comes from and what it asks for, in a fixed-size sheet of the kit's (it has
// the keys while open). Read only.
VeskSheet {
    id: popup
    objectName: "reportSourceSheet"
    title: popup.sheet.title || ""
    // ReportSourceSheet::toVariant of the suggestion; empty while no sheet is shown.
    property var sheet: ({})
    signal closeRequested()

    readonly property bool hasSheet: sheet.title !== undefined
    visible: hasSheet
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 440
    height: 480
    padding: 20
    // A source only to read, with nothing to type or choose: a press beside it may close it.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: if (hasSheet) closeRequested()

    contentItem: ColumnLayout {
        spacing: 14
        VeskText {
            Layout.fillWidth: true
            text: popup.sheet.title || ""
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: VeskTheme.textPrimary
            wrapMode: Text.Wrap
        }
        // The rows are made again with each suggestion shown: in a positioner, not right in this
        // layout, which keeps the rows it lost until its next pass (a width change before that laid
        // out the freed rows).
        Column {
            id: sheetRows
            visible: sheetRowRepeater.count > 0
            Layout.fillWidth: true
            spacing: 14
            Repeater {
                id: sheetRowRepeater
                model: popup.sheet.rows || []
                delegate: ColumnLayout {
                    id: sheetRow
                    required property var modelData
                    width: sheetRows.width
                    spacing: modelData.kind === "labeled" ? 2 : 4
                    VeskText {
                        text: L10n.string(modelData.label)
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: VeskTheme.textMuted
                    }
                    TextEdit {
                        Layout.fillWidth: true
                        visible: modelData.kind === "labeled"
                        text: modelData.value
                        readOnly: true
                        Accessible.role: Accessible.StaticText; Accessible.name: text
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 13
                        color: VeskTheme.textPrimary
                    }
                    // A bulleted row's items, in a positioner like the rows.
                    Column {
                        id: bullets
                        visible: bulletRows.count > 0
                        Layout.fillWidth: true
                        spacing: 4
                        Repeater {
                            id: bulletRows
                            model: sheetRow.modelData.kind === "bullets" ? sheetRow.modelData.items : []
                            delegate: RowLayout {
                                required property string modelData
                                width: bullets.width
                                spacing: 6
                                VeskText {
                                    Layout.alignment: Qt.AlignTop
                                    text: L10n.string("•")
                                    color: VeskTheme.textMuted
                                }
                                TextEdit {
                                    Layout.fillWidth: true
                                    text: modelData
                                    readOnly: true
                                    Accessible.role: Accessible.StaticText; Accessible.name: text
                                    selectByMouse: true
                                    wrapMode: TextEdit.Wrap
                                    font.pixelSize: 13
                                    color: VeskTheme.textPrimary
                                }
                            }
                        }
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button {
                text: L10n.string("关闭")
                highlighted: true
                palette.button: VeskTheme.accent
                palette.highlight: VeskTheme.accent
                palette.buttonText: VeskTheme.onAccent
                palette.highlightedText: VeskTheme.onAccent
                onClicked: popup.closeRequested()
            }
        }
    }
}
