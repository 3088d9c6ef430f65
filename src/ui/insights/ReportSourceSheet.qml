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
        Repeater {
            model: popup.sheet.rows || []
            delegate: ColumnLayout {
                required property var modelData
                Layout.fillWidth: true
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
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 13
                    color: VeskTheme.textPrimary
                }
                Repeater {
                    model: modelData.kind === "bullets" ? modelData.items : []
                    delegate: RowLayout {
                        required property string modelData
                        Layout.fillWidth: true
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
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 13
                            color: VeskTheme.textPrimary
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
