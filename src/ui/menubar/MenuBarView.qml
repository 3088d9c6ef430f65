import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Menubar

// The status item's popover: state, the primary control, analysis progress, totals, shortcuts
// and quit. 280 wide; as high as its content.
Rectangle {
    id: view
    required property MenuBarModel model
    width: 280
    implicitWidth: 280
    implicitHeight: column.implicitHeight
    height: implicitHeight
    color: VeskTheme.windowBg

    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: view.model.quit()
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: VeskTheme.separator
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        // Header: the mark, the name, and while recording a red dot with the elapsed time.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 8
            VeskBrandMark { width: 30 }
            VeskText {
                text: "Vesk"
                color: VeskTheme.textPrimary
                font.pixelSize: 15
                font.bold: true
                maximumLineCount: 1
            }
            Item { Layout.fillWidth: true }
            RowLayout {
                visible: view.model.isRecording
                spacing: 4
                Rectangle { width: 8; height: 8; radius: 4; color: VeskTheme.danger }
                VeskText {
                    objectName: "elapsed"
                    text: view.model.elapsedText
                    color: VeskTheme.textSecondary
                    font.pixelSize: 11
                    font.family: "DejaVu Sans Mono"  // digits of equal width
                }
            }
        }
        Divider {}

        // The primary control: stop, sign in, start, or why nothing can start. It has the focus
        // when the popover opens, so Return acts on it and Tab moves on from it.
        VeskPressable {
            id: primary
            objectName: "primaryControl"
            focus: true
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            readonly property color tint: view.model.primaryIsStop || view.model.primaryIsBlocked ? VeskTheme.danger
                                                                                                 : VeskTheme.accent
            text: L10n.string(view.model.primaryTitle)
            leftPadding: 12
            rightPadding: 12
            topPadding: 8
            bottomPadding: 8
            onClicked: view.model.primaryAction()
            background: Rectangle {
                radius: 8
                color: Qt.rgba(primary.tint.r, primary.tint.g, primary.tint.b, 0.1)
            }
            contentItem: RowLayout {
                id: primaryRow
                SystemSymbol {
                    name: view.model.primaryIcon
                    size: 15
                    color: primary.tint
                }
                VeskText {
                    objectName: "primaryTitle"
                    text: L10n.string(view.model.primaryTitle)
                    color: VeskTheme.textPrimary
                    font.pixelSize: 13
                }
                Item { Layout.fillWidth: true }
                VeskText {
                    visible: view.model.primaryIsStop
                    text: L10n.format("%lld 帧", [view.model.frameCount])
                    color: VeskTheme.textSecondary
                    font.pixelSize: 11
                }
            }
        }

        // Live analysis progress.
        Divider { visible: view.model.analysisShown }
        ColumnLayout {
            objectName: "analysisProgress"
            visible: view.model.analysisShown
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                SystemSymbol { name: "brain"; color: VeskTheme.analysis }
                VeskText {
                    objectName: "analysisTitle"
                    text: view.model.analysisTitle
                    color: VeskTheme.textPrimary
                    font.pixelSize: 11
                }
                Item { Layout.fillWidth: true }
                VeskText {
                    objectName: "analysisCount"
                    text: view.model.analysisCountText
                    color: VeskTheme.textSecondary
                    font.pixelSize: 11
                }
            }
            Rectangle {
                objectName: "analysisTrack"
                Layout.fillWidth: true
                implicitHeight: 4
                radius: 2
                color: VeskTheme.separator
                Rectangle {
                    objectName: "analysisBar"
                    width: parent.width * Math.max(0, Math.min(1, view.model.analysisProgress))
                    height: parent.height
                    radius: 2
                    color: VeskTheme.analysis
                }
            }
        }

        // Why the recordings are not being read: shown until the cause is gone.
        Divider { visible: view.model.analysisFailureText.length > 0 }
        RowLayout {
            objectName: "analysisFailure"
            visible: view.model.analysisFailureText.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            SystemSymbol { name: "exclamationmark.triangle"; color: VeskTheme.danger; Layout.alignment: Qt.AlignTop }
            // Each message a paragraph of its own and whole: a full disk says what to do in its
            // last sentence, and the popover grows to show it.
            Column {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: view.model.analysisFailureLines
                    delegate: VeskText {
                        required property string modelData
                        objectName: "analysisFailureText"
                        width: parent.width
                        text: modelData
                        color: VeskTheme.textPrimary
                        font.pixelSize: 11
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
        Divider {}

        // The recording totals.
        ColumnLayout {
            visible: view.model.hasSessions
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 4
            VeskText {
                text: L10n.string("今日")
                color: VeskTheme.textSecondary
                font.pixelSize: 11
            }
            RowLayout {
                Layout.fillWidth: true
                SystemSymbol { name: "video"; size: 11; color: VeskTheme.textPrimary }
                VeskText {
                    text: L10n.format("%lld 次录制", [view.model.sessionCount])
                    color: VeskTheme.textPrimary
                    font.pixelSize: 11
                }
                Item { Layout.fillWidth: true }
                SystemSymbol { name: "clock"; size: 11; color: VeskTheme.textPrimary }
                VeskText {
                    objectName: "totalTime"
                    text: view.model.totalTimeText
                    color: VeskTheme.textPrimary
                    font.pixelSize: 11
                }
            }
        }
        Divider { visible: view.model.hasSessions }

        // Shortcuts into the main window.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 2
            MenuBarButton {
                objectName: "openVesk"
                Layout.fillWidth: true
                title: L10n.string("打开 Vesk")
                symbol: "macwindow"
                onClicked: view.model.openVesk()
            }
            MenuBarButton {
                objectName: "openReport"
                Layout.fillWidth: true
                title: L10n.string("查看报告")
                symbol: "chart.pie"
                onClicked: view.model.openReport()
            }
            MenuBarButton {
                objectName: "openSettings"
                Layout.fillWidth: true
                title: L10n.string("设置...")
                symbol: "gearshape"
                onClicked: view.model.openSettings()
            }
        }
        Divider {}

        VeskPressable {
            id: quit
            objectName: "quitButton"
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            text: L10n.string("退出 Vesk")
            leftPadding: 16
            topPadding: 6
            bottomPadding: 6
            onClicked: view.model.quit()
            contentItem: VeskText {
                text: quit.text
                color: VeskTheme.textSecondary
                font.pixelSize: 13
            }
            background: Item {}
        }
    }
}
