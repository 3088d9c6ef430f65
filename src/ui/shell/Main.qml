import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The main window. Its locale is set by the application (zh_CN, or en_US in an English run), and
// its whole content is built again when the appearance changes.
ApplicationWindow {
    id: window
    title: "Vesk"
    width: 800
    height: 600
    minimumWidth: 680
    minimumHeight: 520
    visible: true

    function rebuildContent() {
        content.active = false
        content.active = true
    }

    Loader {
        id: content
        objectName: "content"
        anchors.fill: parent
        sourceComponent: ColumnLayout {
            Item { Layout.fillHeight: true }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "Vesk"
                font.pixelSize: 40
                font.weight: Font.DemiBold
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "工作助手 · Work assistant"
                font.pixelSize: 16
                opacity: 0.7
            }
            Item { Layout.fillHeight: true }
        }
    }
}
