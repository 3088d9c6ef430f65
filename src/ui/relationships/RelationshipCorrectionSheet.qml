import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// The correction sheet of one suggestion: why it was wrong (one reason) and an optional note,
// handed to the host with "记录并忽略"; "取消" hands nothing on. Each showing starts at the first
// reason with an empty note. 460 wide; the height follows the content.
Rectangle {
    id: sheet
    property string suggestionTitle
    property var reasons: []
    property int reason: 0
    signal submitted(int reason, string note)
    signal cancelled()

    implicitWidth: 460
    implicitHeight: column.implicitHeight + 40
    color: VeskTheme.windowBg

    function reset() {
        sheet.reason = 0
        noteField.text = ""
    }

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 16
        VeskText {
            text: L10n.string("这条建议哪里不对？")
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: VeskTheme.textPrimary
        }
        VeskText {
            objectName: "correctionTitle"
            Layout.fillWidth: true
            text: sheet.suggestionTitle
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: VeskTheme.textSecondary
        }
        ColumnLayout {
            spacing: 2
            VeskText {
                text: L10n.string("原因")
                font.pixelSize: 13
                color: VeskTheme.textSecondary
            }
            // The reasons the host hands in: in a positioner, not right in this layout, which
            // keeps the buttons it lost until its next pass should they be handed anew.
            Column {
                visible: reasonButtons.count > 0
                spacing: 2
                Repeater {
                    id: reasonButtons
                    model: sheet.reasons
                    delegate: VeskRadioButton {
                        required property string modelData
                        required property int index
                        objectName: "reason:" + index
                        text: modelData
                        font.pixelSize: 13
                        checked: sheet.reason === index
                        onClicked: sheet.reason = index
                    }
                }
            }
        }
        VeskInlineTextArea {
            id: noteField
            objectName: "correctionNote"
            Layout.fillWidth: true
            minimumLines: 2
            maximumLines: 5
            placeholderText: L10n.string("补充正确关系或适用范围（可选）")
        }
        VeskText {
            Layout.fillWidth: true
            text: L10n.string("涉及人物或项目边界的纠正会保存在本机，并用于阻止相同错误再次出现。")
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: VeskTheme.textMuted
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Item { Layout.fillWidth: true }
            VeskOutlineCapsuleButton {
                objectName: "correctionCancel"
                compact: true
                text: L10n.string("取消")
                onClicked: sheet.cancelled()
            }
            VeskGoldCapsuleButton {
                objectName: "correctionSubmit"
                compact: true
                text: L10n.string("记录并忽略")
                onClicked: sheet.submitted(sheet.reason, noteField.text)
            }
        }
    }
}
