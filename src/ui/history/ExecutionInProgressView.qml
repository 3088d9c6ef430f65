import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// One run while it is under way: the overview card (status, tool, pause and stop, the five
// stages), the planned steps and the live log; once it has ended, the closing notice instead. The
// rollback advice follows whenever there is any. Everything shown comes from `model`.
ColumnLayout {
    id: live
    required property var model
    readonly property var overview: model.overview
    readonly property color statusColor: overview.color ? VeskTheme[overview.color] : VeskTheme.accent

    spacing: 16

    component Card: Rectangle {
        radius: 12
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.6)
    }

    EmptyStateView {
        objectName: "liveRunMissing"
        visible: !live.model.found
        Layout.fillWidth: true
        icon: "questionmark.circle"
        title: "找不到这条执行"
        subtitle: "它可能已被清理。回到历史的任务分派看看还有哪些。"
    }

    // --- Overview ---
    Card {
        objectName: "liveOverview"
        visible: live.model.found
        Layout.fillWidth: true
        implicitHeight: overviewColumn.implicitHeight + 36
        ColumnLayout {
            id: overviewColumn
            x: 18; y: 18
            width: parent.width - 36
            spacing: 16
            // The pause and stop buttons stand beside the headline where it keeps room for a few
            // words, else on a line of their own under it. Placed by hand: a grid that moved them
            // to a row of their own kept its one-row height and drew them over the stage bar.
            Item {
                id: overviewHeader
                readonly property bool controlsShown: runControls.visible
                readonly property bool narrow: width < 36 + 12 + 200 + 12 + runControls.implicitWidth
                readonly property real topRowHeight: Math.max(36, info.implicitHeight,
                                                              controlsShown && !narrow ? runControls.implicitHeight : 0)
                Layout.fillWidth: true
                implicitHeight: topRowHeight + (controlsShown && narrow ? 12 + runControls.implicitHeight : 0)
                Rectangle {
                    implicitWidth: 36; implicitHeight: 36; radius: 9
                    width: 36; height: 36
                    color: VeskTheme.withOpacity(live.statusColor, 0.14)
                    SystemSymbol { anchors.centerIn: parent; name: live.overview.icon || "circle"; size: 16; font.weight: Font.DemiBold; color: live.statusColor }
                }
                ColumnLayout {
                    id: info
                    x: 48
                    width: Math.max(0, overviewHeader.width - 48
                                       - (overviewHeader.controlsShown && !overviewHeader.narrow ? 12 + runControls.implicitWidth : 0))
                    height: implicitHeight
                    spacing: 6
                    VeskText {
                        objectName: "liveHeadline"
                        Layout.fillWidth: true
                        text: live.overview.headline || ""
                        font.pixelSize: 16; font.bold: true
                        color: VeskTheme.textPrimary
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    RowLayout {
                        spacing: 8
                        Rectangle {
                            implicitWidth: toolName.implicitWidth + 16
                            implicitHeight: toolName.implicitHeight + 5
                            radius: 5
                            color: VeskTheme.cardHoverBg
                            VeskText { id: toolName; anchors.centerIn: parent; text: live.overview.tool || ""; font.pixelSize: 12; font.weight: Font.DemiBold; color: VeskTheme.textSecondary }
                        }
                        RowLayout {
                            spacing: 4
                            Rectangle { implicitWidth: 6; implicitHeight: 6; radius: 3; color: live.statusColor }
                            VeskText { text: live.overview.stateTitle || ""; font.pixelSize: 12; font.weight: Font.DemiBold; color: live.statusColor }
                        }
                        Rectangle {
                            objectName: "pausedChip"
                            visible: live.overview.paused === true
                            implicitWidth: pausedText.implicitWidth + 14
                            implicitHeight: pausedText.implicitHeight + 4
                            radius: height / 2
                            color: VeskTheme.withOpacity(VeskTheme.warning, 0.14)
                            VeskText { id: pausedText; anchors.centerIn: parent; text: L10n.string("已暂停"); font.pixelSize: 11; font.weight: Font.DemiBold; color: VeskTheme.warning }
                        }
                    }
                }
                // --- Pause / resume and stop: at the right of the top row, or under the headline ---
                RowLayout {
                    id: runControls
                    visible: live.overview.live === true
                    x: overviewHeader.narrow ? info.x : overviewHeader.width - width
                    y: overviewHeader.narrow ? overviewHeader.topRowHeight + 12 : 0
                    width: implicitWidth
                    height: implicitHeight
                    spacing: 8
                    VeskPressable {
                        id: pauseButton
                        objectName: "pauseButton"
                        readonly property bool paused: live.overview.paused === true
                        text: paused ? L10n.string("继续") : L10n.string("暂停")
                        leftPadding: 12; rightPadding: 12; topPadding: 6; bottomPadding: 6
                        onClicked: live.model.togglePause()
                        background: Rectangle { radius: 7; color: VeskTheme.cardHoverBg; border.width: 1; border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.8) }
                        contentItem: RowLayout {
                            spacing: 5
                            SystemSymbol { name: pauseButton.paused ? "play.fill" : "pause.fill"; size: 11; color: VeskTheme.textPrimary }
                            VeskText { text: pauseButton.text; font.pixelSize: 13; font.weight: Font.Medium; color: VeskTheme.textPrimary }
                        }
                    }
                    VeskPressable {
                        id: stopButton
                        objectName: "stopButton"
                        text: L10n.string("立即停止")
                        leftPadding: 12; rightPadding: 12; topPadding: 6; bottomPadding: 6
                        onClicked: live.model.stop()
                        background: Rectangle { radius: 7; color: VeskTheme.withOpacity(VeskTheme.danger, 0.12); border.width: 1; border.color: VeskTheme.withOpacity(VeskTheme.danger, 0.3) }
                        contentItem: RowLayout {
                            spacing: 5
                            SystemSymbol { name: "stop.fill"; size: 11; color: VeskTheme.danger }
                            VeskText { text: stopButton.text; font.pixelSize: 13; font.weight: Font.Medium; color: VeskTheme.danger }
                        }
                    }
                }
            }
            // --- Stage bar ---
            // Five cells of equal width over the fixed stages; each binds where the run is.
            RowLayout {
                objectName: "stageBar"
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: ["准备", "打开", "送达", "执行中", "完成"]
                    ColumnLayout {
                        id: stageCell
                        required property string modelData
                        required property int index
                        readonly property int current: live.overview.stage === undefined ? 0 : live.overview.stage
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 6
                        Rectangle {
                            objectName: "stageFill:" + stageCell.index
                            Layout.fillWidth: true
                            implicitHeight: 5
                            radius: 2.5
                            color: stageCell.index <= stageCell.current ? VeskTheme.accent : VeskTheme.withOpacity(VeskTheme.separator, 0.6)
                            Behavior on color { ColorAnimation { duration: 250; easing.type: Easing.InOutQuad } }
                        }
                        VeskText {
                            Layout.alignment: Qt.AlignHCenter
                            text: L10n.string(stageCell.modelData)
                            font.pixelSize: 11
                            font.weight: stageCell.index === stageCell.current ? Font.DemiBold : Font.Normal
                            color: stageCell.index === stageCell.current ? VeskTheme.textPrimary
                                 : stageCell.index < stageCell.current ? VeskTheme.textSecondary : VeskTheme.textMuted
                        }
                    }
                }
            }
            RowLayout {
                objectName: "cancellationNotice"
                visible: (live.overview.cancellationNotice || "") !== ""
                Layout.fillWidth: true
                spacing: 6
                SystemSymbol { name: "info.circle"; size: 11; color: VeskTheme.textMuted }
                VeskText {
                    Layout.fillWidth: true
                    text: live.overview.cancellationNotice || ""
                    font.pixelSize: 12
                    color: VeskTheme.textMuted
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // --- Checklist ---
    Card {
        objectName: "liveChecklist"
        visible: live.model.found && live.overview.live === true && live.model.steps.length > 0
        Layout.fillWidth: true
        implicitHeight: checklist.implicitHeight + 32
        ColumnLayout {
            id: checklist
            x: 16; y: 16
            width: parent.width - 32
            spacing: 8
            RowLayout {
                spacing: 6
                SystemSymbol { name: "checklist"; size: 12; color: VeskTheme.accent }
                VeskText { text: L10n.string("执行清单"); font.pixelSize: 13; font.weight: Font.DemiBold; color: VeskTheme.textPrimary }
            }
            // The steps are made again whenever the run shown changes: in a positioner, not right in
            // this layout, which keeps the rows it lost until its next pass (a width change before
            // that laid out the freed rows).
            Column {
                id: stepColumn
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: live.model.steps
                    RowLayout {
                        id: stepRow
                        required property string modelData
                        required property int index
                        width: stepColumn.width
                        spacing: 8
                        VeskText {
                            Layout.preferredWidth: 20
                            Layout.alignment: Qt.AlignTop
                            text: (stepRow.index + 1) + "."
                            font.pixelSize: 12; font.weight: Font.DemiBold
                            color: VeskTheme.textMuted
                        }
                        VeskText {
                            Layout.fillWidth: true
                            text: stepRow.modelData
                            font.pixelSize: 13
                            color: VeskTheme.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }

    // --- Live log ---
    Card {
        objectName: "liveLog"
        visible: live.model.found && live.overview.live === true
        Layout.fillWidth: true
        implicitHeight: logColumn.implicitHeight
        ColumnLayout {
            id: logColumn
            width: parent.width
            spacing: 0
            VeskPressable {
                id: logHeader
                objectName: "logToggle"
                Layout.fillWidth: true
                text: L10n.string("实时日志")
                leftPadding: 16; rightPadding: 16; topPadding: 12; bottomPadding: 12
                onClicked: live.model.toggleLog()
                background: Item {}
                contentItem: RowLayout {
                    spacing: 8
                    SystemSymbol {
                        Layout.preferredWidth: 12
                        name: "chevron.right"; size: 11; color: VeskTheme.textMuted
                        rotation: live.model.showLog ? 90 : 0
                        Behavior on rotation { NumberAnimation { duration: 160; easing.type: Easing.InOutQuad } }
                    }
                    SystemSymbol { name: "terminal"; size: 13; color: VeskTheme.accent }
                    VeskText { text: logHeader.text; font.pixelSize: 14; font.weight: Font.DemiBold; color: VeskTheme.textPrimary }
                    Rectangle {
                        implicitWidth: countText.implicitWidth + 14
                        implicitHeight: countText.implicitHeight + 3
                        radius: height / 2
                        color: VeskTheme.cardHoverBg
                        VeskText { id: countText; anchors.centerIn: parent; text: live.model.eventList.count; font.pixelSize: 11; font.weight: Font.DemiBold; color: VeskTheme.textSecondary }
                    }
                    Item { Layout.fillWidth: true }
                    VeskText { text: live.model.showLog ? L10n.string("收起") : L10n.string("展开"); font.pixelSize: 12; color: VeskTheme.textMuted }
                }
            }
            Rectangle { visible: live.model.showLog; Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.withOpacity(VeskTheme.separator, 0.6) }
            VeskScrollView {
                objectName: "logEvents"
                visible: live.model.showLog
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(eventColumn.implicitHeight, 240)
                contentWidth: availableWidth
                clip: true
                ScrollBar.vertical.policy: eventColumn.implicitHeight > 240 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                // The rows are taken away and made again as the log changes (another run shown, a
                // shorter log): in a positioner, not in a layout, which keeps the rows it lost until
                // its next pass (the scroll view's width change before that laid out the freed rows).
                Column {
                    id: eventColumn
                    width: parent.width
                    spacing: 0
                    Repeater {
                        model: live.model.eventList
                        ColumnLayout {
                            id: eventRow
                            required property var modelData
                            required property int index
                            width: eventColumn.width
                            spacing: 0
                            RowLayout {
                                Layout.fillWidth: true
                                Layout.leftMargin: 16; Layout.rightMargin: 16; Layout.topMargin: 9; Layout.bottomMargin: 9
                                spacing: 14
                                VeskText {
                                    Layout.preferredWidth: 64
                                    Layout.alignment: Qt.AlignTop
                                    text: eventRow.modelData.time
                                    font.pixelSize: 12; font.family: "monospace"
                                    color: VeskTheme.textMuted
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 3
                                    RowLayout {
                                        spacing: 6
                                        VeskText { text: eventRow.modelData.status; font.pixelSize: 13; font.weight: Font.DemiBold; color: VeskTheme.textPrimary }
                                        VeskText {
                                            visible: eventRow.modelData.bracket !== ""
                                            text: eventRow.modelData.bracket
                                            font.pixelSize: 11; font.family: "monospace"
                                            color: VeskTheme.warning
                                        }
                                    }
                                    TextEdit {
                                        visible: eventRow.modelData.note !== ""
                                        Layout.fillWidth: true
                                        text: eventRow.modelData.note
                                        readOnly: true
                                        Accessible.role: Accessible.StaticText; Accessible.name: text
                                        selectByMouse: true
                                        font.pixelSize: 12
                                        color: VeskTheme.textSecondary
                                        wrapMode: Text.Wrap
                                    }
                                }
                            }
                            Rectangle {
                                visible: eventRow.index < live.model.eventList.count - 1
                                Layout.fillWidth: true
                                Layout.leftMargin: 16
                                implicitHeight: 1
                                color: VeskTheme.withOpacity(VeskTheme.separator, 0.35)
                            }
                        }
                    }
                }
            }
        }
    }

    // --- Terminal notice ---
    Card {
        objectName: "terminalNotice"
        visible: live.model.found && live.overview.live === false
        Layout.fillWidth: true
        implicitHeight: noticeRow.implicitHeight + 32
        RowLayout {
            id: noticeRow
            x: 16; y: 16
            width: parent.width - 32
            spacing: 12
            SystemSymbol {
                name: live.model.terminalNotice.icon || "circle"; size: 15
                color: live.model.terminalNotice.color ? VeskTheme[live.model.terminalNotice.color] : VeskTheme.accent
            }
            VeskText { Layout.fillWidth: true; text: live.model.terminalNotice.title || ""; font.pixelSize: 14; font.weight: Font.Medium; color: VeskTheme.textPrimary; wrapMode: Text.Wrap }
            VeskPressable {
                id: resultButton
                objectName: "showResult"
                visible: live.model.canShowResult
                text: L10n.string("查看执行结果")
                leftPadding: 12; rightPadding: 12; topPadding: 6; bottomPadding: 6
                onClicked: live.model.showResult()
                background: Rectangle { radius: 7; color: VeskTheme.accent }
                contentItem: RowLayout {
                    spacing: 5
                    VeskText { text: resultButton.text; font.pixelSize: 13; font.weight: Font.DemiBold; color: VeskTheme.onAccent }
                    SystemSymbol { name: "arrow.right"; size: 11; color: VeskTheme.onAccent }
                }
            }
        }
    }

    RollbackAdvice {
        visible: live.model.found && live.model.rollback.length > 0
        Layout.fillWidth: true
        suggestions: live.model.rollback
        padding: 14
        cornerRadius: 12
        spacing: 6
        headingSize: 12
        titleSize: 12
        detailSize: 11
    }
}
