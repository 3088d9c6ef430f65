import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    id: window
    title: "Vesk"
    width: 1100
    height: 720
    minimumWidth: 760
    minimumHeight: 520
    visible: true

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12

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
    }
}
