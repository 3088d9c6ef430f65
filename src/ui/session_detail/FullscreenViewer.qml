import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.SessionDetail

// One screenshot large over a dark backdrop: step with the side buttons or the keys, switch
// between fitting the window and the actual size (button or Space), close with the button, Esc or
// a click on the backdrop. Stepping moves the playback tab's selection too.
FocusScope {
    id: viewer
    required property PlaybackModel model

    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onPressed: (event) => { event.accepted = viewer.model.handleFullscreenKey(event.key, event.modifiers) }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.88)
        MouseArea {
            anchors.fill: parent
            onClicked: viewer.model.closeFullscreen()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 12
            VeskText {
                objectName: "fullscreenTitle"
                visible: viewer.model.fullscreenIndex >= 0
                text: L10n.format("截图 %lld / %lld", [viewer.model.fullscreenIndex + 1, viewer.model.count])
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.9)
            }
            Item { Layout.fillWidth: true }
            VeskPressable {
                id: fitButton
                objectName: "fullscreenFit"
                focusPolicy: Qt.NoFocus
                leftPadding: 12
                rightPadding: 12
                topPadding: 6
                bottomPadding: 6
                focusRadius: height / 2
                text: L10n.string(viewer.model.fullscreenFit ? "原尺寸" : "适应窗口")
                VeskToolTip {
                    visible: !!parent && parent.hovered
                    text: L10n.string("空格切换")
                }
                onClicked: viewer.model.toggleFullscreenFit()
                background: Rectangle { radius: height / 2; color: Qt.rgba(1, 1, 1, 0.14) }
                contentItem: Row {
                    spacing: 4
                    SystemSymbol {
                        name: viewer.model.fullscreenFit ? "arrow.up.left.and.arrow.down.right" : "arrow.down.right.and.arrow.up.left"
                        size: 11
                        color: Qt.rgba(1, 1, 1, 0.9)
                    }
                    VeskText {
                        text: fitButton.text
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: Qt.rgba(1, 1, 1, 0.9)
                    }
                }
            }
            VeskPressable {
                id: closeButton
                objectName: "fullscreenClose"
                focusPolicy: Qt.NoFocus
                leftPadding: 14
                rightPadding: 14
                topPadding: 6
                bottomPadding: 6
                focusRadius: height / 2
                text: L10n.string("关闭")
                VeskToolTip {
                    visible: !!parent && parent.hovered
                    text: L10n.string("Esc 关闭")
                }
                onClicked: viewer.model.closeFullscreen()
                background: Rectangle { radius: height / 2; color: Qt.rgba(1, 1, 1, 0.22) }
                contentItem: Row {
                    spacing: 4
                    SystemSymbol { name: "xmark"; size: 11; color: "white" }
                    VeskText {
                        text: closeButton.text
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: "white"
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            VeskPressable {
                id: previous
                objectName: "fullscreenPrevious"
                focusPolicy: Qt.NoFocus
                Layout.preferredWidth: 56
                Layout.preferredHeight: 96
                enabled: viewer.model.fullscreenIndex > 0
                Accessible.name: L10n.string("上一张")
                onClicked: viewer.model.navigateFullscreen(-1)
                contentItem: SystemSymbol {
                    name: "chevron.left"
                    size: 22
                    color: Qt.rgba(1, 1, 1, previous.enabled ? 0.85 : 0.2)
                }
            }
            Item {
                id: area
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                // Swallows clicks on the image so only the backdrop closes.
                MouseArea { anchors.fill: parent }

                ScreenshotImage {
                    id: fitted
                    objectName: "fullscreenImage"
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    visible: viewer.model.fullscreenFit
                    path: viewer.model.fullscreenFit ? viewer.model.fullscreenPath : ""
                    maxPixelSize: 1600
                }
                Flickable {
                    id: actual
                    anchors.fill: parent
                    visible: !viewer.model.fullscreenFit
                    contentWidth: full.pixelSize.width + 32
                    contentHeight: full.pixelSize.height + 32
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AlwaysOn }
                    ScrollBar.horizontal: VeskScrollBar { policy: ScrollBar.AlwaysOn }
                    ScreenshotImage {
                        id: full
                        objectName: "fullscreenActual"
                        x: 16
                        y: 16
                        width: pixelSize.width
                        height: pixelSize.height
                        fit: false
                        path: viewer.model.fullscreenFit ? "" : viewer.model.fullscreenPath
                        maxPixelSize: 8192
                    }
                }
                readonly property ScreenshotImage shown: viewer.model.fullscreenFit ? fitted : full
                VeskText {
                    objectName: "fullscreenUnavailable"
                    anchors.centerIn: parent
                    visible: area.shown.unavailable
                    text: L10n.string("图片不可用")
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Qt.rgba(1, 1, 1, 0.9)
                }
                VeskText {
                    anchors.centerIn: parent
                    visible: !area.shown.ready && !area.shown.unavailable
                    text: L10n.string("加载中…")
                    font.pixelSize: 11
                    color: Qt.rgba(1, 1, 1, 0.55)
                }
            }
            VeskPressable {
                id: next
                objectName: "fullscreenNext"
                focusPolicy: Qt.NoFocus
                Layout.preferredWidth: 56
                Layout.preferredHeight: 96
                enabled: viewer.model.fullscreenIndex < viewer.model.count - 1
                Accessible.name: L10n.string("下一张")
                onClicked: viewer.model.navigateFullscreen(1)
                contentItem: SystemSymbol {
                    name: "chevron.right"
                    size: 22
                    color: Qt.rgba(1, 1, 1, next.enabled ? 0.85 : 0.2)
                }
            }
        }

        VeskText {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 12
            text: L10n.string("↑ ↓ 或 ← → 切换 · Enter 下一张 · Shift+Enter 上一张 · 空格 缩放 · Esc 关闭")
            font.pixelSize: 10
            color: Qt.rgba(1, 1, 1, 0.55)
        }
    }
}
