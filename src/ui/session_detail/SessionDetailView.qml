import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.SessionDetail

// The detail sheet of the selected recording: header with its start, frame count, duration and
// analysed mark, the report / tasks / playback switch, the folder and close buttons, the selected
// tab below, and the engine's toast and failure banner floating over the top. Without a selected
// recording, an empty state. `closeAction` closes the sheet.
FocusScope {
    id: sheet
    required property SessionDetailModel model
    property var closeAction: null

    implicitWidth: 1100
    implicitHeight: 800

    Rectangle {
        anchors.fill: parent
        color: VeskTheme.windowBg
    }

    readonly property var tabs: [
        {tab: 0, title: "报告", symbol: "chart.pie"},
        {tab: 1, title: "任务", symbol: "checklist"},
        {tab: 2, title: "回看", symbol: "play.rectangle"}
    ]

    EmptyStateView {
        anchors.fill: parent
        visible: !sheet.model.hasSession
        icon: "sidebar.left"
        title: "选择一个录制会话"
        subtitle: "在侧边栏选择或创建一个录制来查看详细分析"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: sheet.model.hasSession

        // Header.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 16
            Layout.bottomMargin: 8
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                VeskText {
                    Layout.fillWidth: true
                    objectName: "detailStart"
                    text: sheet.model.startText
                    font.pixelSize: 12
                    font.bold: true
                    color: VeskTheme.textPrimary
                    elide: Text.ElideRight
                }
                RowLayout {
                    spacing: 4
                    VeskText {
                        text: L10n.format("%lld 帧", [sheet.model.frameCount])
                        font.pixelSize: 10
                        color: VeskTheme.textSecondary
                    }
                    VeskText {
                        text: L10n.string("·")
                        font.pixelSize: 10
                        color: VeskTheme.textSecondary
                    }
                    VeskText {
                        text: sheet.model.durationText
                        font.pixelSize: 10
                        color: VeskTheme.textSecondary
                    }
                    SystemSymbol {
                        visible: sheet.model.hasAnalysis
                        name: "checkmark.circle.fill"
                        size: 10
                        color: VeskTheme.success
                    }
                }
            }
            Item { Layout.minimumWidth: 4; Layout.fillWidth: true }

            // Tab switch.
            Rectangle {
                implicitWidth: tabRow.implicitWidth + 4
                implicitHeight: tabRow.implicitHeight + 4
                radius: 12
                color: VeskTheme.cardBg
                Row {
                    id: tabRow
                    anchors.centerIn: parent
                    spacing: 1
                    Repeater {
                        model: sheet.tabs
                        VeskSegment {
                            id: tabButton
                            required property var modelData
                            selected: sheet.model.tabIndex === modelData.tab
                            objectName: "detailTab_" + modelData.symbol
                            accessibleRole: Accessible.PageTab
                            focusPolicy: Qt.TabFocus
                            text: L10n.string(modelData.title)
                            leftPadding: 8
                            rightPadding: 8
                            topPadding: 5
                            bottomPadding: 5
                            onClicked: sheet.model.switchTab(modelData.tab)
                            background: Rectangle {
                                radius: 8
                                color: tabButton.selected ? VeskTheme.selectedBg : "transparent"
                                border.width: tabButton.selected ? 1 : 0
                                border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.2)
                            }
                            contentItem: Row {
                                spacing: 4
                                SystemSymbol {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: tabButton.modelData.symbol
                                    size: 11
                                    color: tabButton.selected ? VeskTheme.textPrimary : VeskTheme.textSecondary
                                }
                                VeskText {
                                    text: tabButton.text
                                    font.pixelSize: 11
                                    font.weight: tabButton.selected ? Font.DemiBold : Font.Normal
                                    color: tabButton.selected ? VeskTheme.textPrimary : VeskTheme.textSecondary
                                }
                            }
                        }
                    }
                }
            }

            VeskPressable {
                objectName: "detailFolder"
                focusPolicy: Qt.TabFocus
                Layout.leftMargin: 8
                padding: 6
                Accessible.name: L10n.string("在文件管理器中打开录制文件夹")
                VeskToolTip {
                    visible: !!parent && parent.hovered
                    text: L10n.string("在文件管理器中打开录制文件夹")
                }
                onClicked: sheet.model.openFolder()
                background: Rectangle { radius: 8; color: VeskTheme.cardBg }
                contentItem: SystemSymbol { name: "folder"; size: 13; color: VeskTheme.textSecondary }
            }
            VeskPressable {
                objectName: "detailClose"
                focusPolicy: Qt.TabFocus
                Layout.leftMargin: 4
                padding: 4
                Accessible.name: L10n.string("关闭")
                VeskToolTip {
                    visible: !!parent && parent.hovered
                    text: L10n.string("关闭")
                }
                onClicked: if (sheet.closeAction) sheet.closeAction()
                contentItem: SystemSymbol { name: "xmark.circle.fill"; size: 16; color: VeskTheme.textSecondary }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: VeskTheme.separator
        }

        // What the last "open folder" did.
        VeskNoticeBanner {
            objectName: "detailFolderNotice"
            Layout.fillWidth: true
            Layout.margins: 8
            text: sheet.model.folderNotice
            isError: sheet.model.folderNoticeIsError
            onDismissed: sheet.model.dismissFolderNotice()
        }

        // The selected tab; only it exists.
        Loader {
            id: content
            objectName: "detailContent"
            focus: true
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: {
                switch (sheet.model.tabIndex) {
                case 0: return reportTab
                case 1: return sheet.model.tasks ? tasksTab : laterTab
                case 2: return sheet.model.playback ? playbackTab : laterTab
                default: return laterTab
                }
            }
        }
    }

    Component {
        id: reportTab
        ReportTab { model: sheet.model }
    }
    Component {
        id: playbackTab
        PlaybackTab { model: sheet.model.playback }
    }
    Component {
        id: tasksTab
        TasksTab { model: sheet.model.tasks }
    }
    Component {
        id: laterTab
        Item {}
    }

    // The fullscreen viewer and the feedback sheet lie over the whole sheet, each a pop-up of its
    // own: while one is open it has the keys (Tab goes round its controls, the tab's own keys rest)
    // and gives them back to the tab as it closes. Each draws its own backdrop over the sheet.
    component SheetOver: Popup {
        parent: sheet
        x: 0
        y: 0
        width: sheet.width
        height: sheet.height
        padding: 0
        modal: true
        dim: false
        focus: true
        // Escape is theirs: the viewer and the feedback sheet close on it themselves.
        closePolicy: Popup.NoAutoClose
        background: null
        onClosed: content.forceActiveFocus()
    }
    SheetOver {
        id: fullscreenPopupSheet
        objectName: "fullscreenPopup"
        PopupAccessibleName { popup: fullscreenPopupSheet; name: L10n.format("截图 %lld / %lld", [sheet.model.playback ? sheet.model.playback.fullscreenIndex + 1 : 0, sheet.model.playback ? sheet.model.playback.count : 0]) }
        visible: sheet.model.playback !== null && sheet.model.playback.fullscreenOpen
        contentItem: Loader {
            objectName: "fullscreenLoader"
            focus: true
            active: sheet.model.playback !== null && sheet.model.playback.fullscreenOpen
            sourceComponent: FullscreenViewer { model: sheet.model.playback }
        }
    }
    SheetOver {
        id: feedbackPopupSheet
        objectName: "feedbackPopup"
        PopupAccessibleName { popup: feedbackPopupSheet; name: L10n.string("标记分析问题") }
        visible: feedbackLoader.current !== null
        contentItem: Loader {
            id: feedbackLoader
            objectName: "feedbackLoader"
            readonly property FeedbackSheetModel current: sheet.model.feedbackSheet
            focus: true
            active: current !== null
            sourceComponent: FeedbackSheet { sheet: feedbackLoader.current }
        }
    }

    // Overlay: the engine's toast, then its failure banner.
    Column {
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 48, 560)
        spacing: 8
        visible: sheet.model.hasSession

        Rectangle {
            objectName: "detailToast"
            visible: sheet.model.hasToast
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, toastRow.implicitWidth + 32)
            height: toastRow.implicitHeight + 20
            radius: 10
            color: VeskTheme.cardBg
            border.width: 1
            border.color: VeskTheme.separator
            Accessible.role: Accessible.AlertMessage
            Accessible.name: sheet.model.toastText
            RowLayout {
                id: toastRow
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8
                SystemSymbol {
                    name: sheet.model.toastIsError ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                    color: sheet.model.toastIsError ? VeskTheme.danger : VeskTheme.success
                }
                VeskText {
                    Layout.fillWidth: true
                    Layout.maximumWidth: 480
                    text: sheet.model.toastText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: VeskTheme.textPrimary
                    wrapMode: Text.Wrap
                }
            }
        }

        Rectangle {
            objectName: "detailFailure"
            visible: sheet.model.hasFailure
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 520)
            height: failureRow.implicitHeight + 20
            radius: 10
            color: VeskTheme.cardBg
            border.width: 1
            border.color: VeskTheme.withOpacity(VeskTheme.danger, 0.35)
            RowLayout {
                id: failureRow
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 8
                SystemSymbol {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    name: "exclamationmark.triangle.fill"
                    size: 11
                    color: VeskTheme.danger
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    VeskText {
                        Layout.fillWidth: true
                        text: sheet.model.failureMessage
                        font.pixelSize: 11
                        color: VeskTheme.danger
                        wrapMode: Text.Wrap
                    }
                    VeskText {
                        Layout.fillWidth: true
                        text: L10n.string("本次分析已降级为非 AI 的兜底结果，内容可能不准确。")
                        font.pixelSize: 10
                        color: VeskTheme.textSecondary
                        wrapMode: Text.Wrap
                    }
                    RowLayout {
                        spacing: 12
                        VeskMutedTextButton {
                            objectName: "copyDiagnostics"
                            id: copyButton
                            text: L10n.string("复制诊断信息")
                            onClicked: sheet.model.copyDiagnostics()
                            contentItem: VeskText {
                                text: copyButton.text
                                font.pixelSize: 11
                                color: VeskTheme.accent
                            }
                        }
                        VeskMutedTextButton {
                            objectName: "dismissFailure"
                            text: L10n.string("关闭")
                            onClicked: sheet.model.dismissFailure()
                        }
                    }
                }
            }
        }
    }
}
