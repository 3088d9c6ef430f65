import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.SessionDetail

// The report's way out: a one-page PDF file or a PNG image on the clipboard, and a status line.
RowLayout {
    id: bar
    required property ReportModel report
    spacing: 12

    Repeater {
        model: [
            {key: "pdf", label: "导出 PDF", symbol: "doc.richtext"},
            {key: "image", label: "复制为图片", symbol: "photo.on.rectangle"}
        ]
        VeskPressable {
            id: button
            required property var modelData
            readonly property color tint: modelData.key === "pdf" ? VeskTheme.accent : VeskTheme.textSecondary
            objectName: modelData.key === "pdf" ? "exportPdf" : "copyImage"
            leftPadding: 14
            rightPadding: 14
            topPadding: 7
            bottomPadding: 7
            focusRadius: height / 2
            enabled: bar.report.exportEnabled
            opacity: enabled ? 1 : 0.5
            text: L10n.string(modelData.label)
            onClicked: modelData.key === "pdf" ? bar.report.exportPdf() : bar.report.copyImage()
            background: Rectangle {
                radius: height / 2
                color: "transparent"
                border.width: 1
                border.color: button.modelData.key === "pdf" ? VeskTheme.withOpacity(VeskTheme.accent, 0.55)
                                                             : VeskTheme.withOpacity(VeskTheme.separator, 0.6)
            }
            contentItem: Row {
                spacing: 4
                SystemSymbol { name: button.modelData.symbol; size: 11; color: button.tint }
                VeskText {
                    text: button.text
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: button.tint
                }
            }
        }
    }
    VeskText {
        objectName: "exportStatus"
        Layout.fillWidth: true
        visible: bar.report.exportStatusText.length > 0
        text: bar.report.exportStatusText
        font.pixelSize: 11
        color: bar.report.exportStatusIsError ? VeskTheme.danger : VeskTheme.success
        elide: Text.ElideRight
    }
    Item { Layout.fillWidth: true }
}
