import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.SessionDetail

// The playback tab: the recording's screenshots listed with thumbnails on the left, the selected
// one large on the right with its verdict row. The arrow keys and Return step through the frames,
// "y" marks the frame right and moves on, "n" reports it wrong.
FocusScope {
    id: tab
    required property PlaybackModel model

    focus: true
    Keys.onPressed: (event) => { event.accepted = tab.model.handleKey(event.key, event.modifiers) }

    EmptyStateView {
        anchors.fill: parent
        visible: tab.model.count === 0
        icon: "play.rectangle"
        title: "暂无截图数据"
        // Screenshots are taken only in the capture mode that includes them (text alone is the
        // default), so an empty list says so rather than promising them.
        subtitle: "这段录制没有截图：「只采文本」只记录窗口文字。在设置的「采集方式」里选「含截屏」后，新的录制可以在这里逐帧回看。"
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        visible: tab.model.count > 0

        // Screenshot list.
        Rectangle {
            Layout.preferredWidth: 220
            Layout.fillHeight: true
            color: VeskTheme.sidebarBg
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 12
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                    VeskText {
                        text: L10n.string("截图列表")
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: VeskTheme.textPrimary
                    }
                    Item { Layout.fillWidth: true }
                    VeskText {
                        text: L10n.format("%lld 张", [tab.model.count])
                        font.pixelSize: 11
                        color: VeskTheme.textSecondary
                    }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.separator }
                ListView {
                    id: list
                    objectName: "screenshotList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 2
                    topMargin: 4
                    bottomMargin: 4
                    model: tab.model
                    reuseItems: true
                    ScrollBar.vertical: VeskScrollBar {}
                    delegate: VeskPressable {
                        id: row
                        required property string path
                        required property int number
                        required property string appName
                        required property string fileName
                        required property int index
                        readonly property bool selected: tab.model.selectedIndex === index
                        width: list.width - 8
                        x: 4
                        focusPolicy: Qt.NoFocus
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 6
                        bottomPadding: 6
                        Accessible.name: L10n.format("截图 %lld", [number])
                        Accessible.description: L10n.string(selected ? "已选中" : "未选中")
                        onClicked: tab.model.selectedIndex = index
                        background: Rectangle {
                            radius: 8
                            color: row.selected ? VeskTheme.selectedBg : "transparent"
                        }
                        contentItem: RowLayout {
                            spacing: 8
                            Rectangle {
                                implicitWidth: 80
                                implicitHeight: 50
                                radius: 4
                                clip: true
                                color: thumb.ready ? VeskTheme.withOpacity(VeskTheme.windowBg, 0.35)
                                                   : VeskTheme.withOpacity(VeskTheme.textMuted, 0.15)
                                ScreenshotImage {
                                    id: thumb
                                    anchors.fill: parent
                                    path: row.path
                                    maxPixelSize: 320
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                VeskText {
                                    Layout.fillWidth: true
                                    text: L10n.format("截图 %lld", [row.number])
                                    font.pixelSize: 11
                                    color: VeskTheme.textPrimary
                                    elide: Text.ElideRight
                                }
                                VeskText {
                                    Layout.fillWidth: true
                                    text: row.appName.length > 0 ? row.appName : row.fileName
                                    font.pixelSize: 10
                                    color: row.appName.length > 0 ? VeskTheme.textSecondary : VeskTheme.textMuted
                                    elide: Text.ElideRight
                                }
                            }
                            VeskText {
                                text: "#" + row.number
                                font.pixelSize: 10
                                color: VeskTheme.textMuted
                            }
                        }
                    }
                }
            }
        }
        Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: VeskTheme.separator }

        // Selected screenshot.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            EmptyStateView {
                anchors.fill: parent
                visible: tab.model.selectedPath.length === 0
                icon: "photo"
                title: "选择一张截图"
                subtitle: "从左侧列表选择截图查看详情"
            }

            VeskScrollView {
                id: detail
                objectName: "frameDetail"
                anchors.fill: parent
                visible: tab.model.selectedPath.length > 0
                contentWidth: availableWidth
                // The column's offset is room too: the way to the next frame ends above the bottom.
                contentHeight: frameColumn.y + frameColumn.implicitHeight
                ScrollBar.vertical.policy: ScrollBar.AsNeeded
                readonly property var frame: tab.model.selectedAnalysis
                readonly property bool analysed: frame.taskName !== undefined

                ColumnLayout {
                    id: frameColumn
                    x: 24
                    y: 24
                    width: detail.availableWidth - 48
                    spacing: 16

                    // The screenshot, large; a miss (not decoded yet, or unreadable) shows the
                    // placeholder with a reload, which builds the view anew and asks again.
                    Loader {
                        id: shot
                        objectName: "largeShot"
                        Layout.fillWidth: true
                        sourceComponent: shotComponent
                        function reload() { active = false; active = true }
                    }
                    FrameAnalysisCard {
                        objectName: "frameAnalysis"
                        Layout.fillWidth: true
                        visible: detail.analysed
                        analysis: detail.frame
                        interactive: false
                    }
                    VeskCard {
                        objectName: "frameContext"
                        Layout.fillWidth: true
                        visible: detail.analysed
                        padding: 24
                        ColumnLayout {
                            spacing: 8
                            VeskText { text: L10n.string("上下文"); font.pixelSize: 15; font.weight: Font.DemiBold; color: VeskTheme.textPrimary }
                            // A long window title takes a line of its own and ends in an ellipsis
                            // at the card's edge.
                            Flow {
                                id: contextPills
                                Layout.fillWidth: true
                                spacing: 16
                                ContextPill { objectName: "contextApp"; icon: "app"; text: detail.frame.appName || ""; maximumWidth: contextPills.width }
                                ContextPill { objectName: "contextWindow"; icon: "macwindow"; text: detail.frame.windowTitle || "-"; maximumWidth: contextPills.width }
                                ContextPill { objectName: "contextEvents"; icon: "cursorarrow.click.2"; text: detail.frame.eventsText || ""; maximumWidth: contextPills.width }
                            }
                            VeskText {
                                objectName: "contextTime"
                                text: detail.frame.timeText || ""
                                font.pixelSize: 11
                                color: VeskTheme.textMuted
                            }
                        }
                    }
                        VeskText {
                            objectName: "feedbackError"
                            Layout.fillWidth: true
                            visible: tab.model.feedbackError.length > 0
                            text: tab.model.feedbackError
                            font.pixelSize: 11
                            color: VeskTheme.danger
                            wrapMode: Text.Wrap
                        }
                        // Verdict on this frame (a frame without an analysis has nothing to judge).
                        RowLayout {
                            visible: detail.analysed
                            Layout.fillWidth: true
                            spacing: 12
                            SystemSymbol { name: "sparkles"; color: VeskTheme.accent }
                            VeskText {
                                text: L10n.string("这帧分析准确吗？")
                                font.pixelSize: 11
                                color: VeskTheme.textSecondary
                            }
                            Item { Layout.fillWidth: true }
                            Row {
                                objectName: "verdictText"
                                visible: tab.model.selectedVerdict.length > 0
                                spacing: 4
                                SystemSymbol {
                                    name: tab.model.selectedVerdict === "correct" ? "checkmark.circle.fill" : "exclamationmark.circle.fill"
                                    size: 11
                                    color: tab.model.selectedVerdict === "correct" ? VeskTheme.success : VeskTheme.danger
                                }
                                // A wrong verdict's kinds are shown as they are in every language.
                                VeskText {
                                    width: Math.min(implicitWidth, 320)
                                    text: tab.model.selectedVerdict === "correct" ? L10n.string("已标记正确") : tab.model.selectedVerdictIssues
                                    font.pixelSize: 11
                                    color: tab.model.selectedVerdict === "correct" ? VeskTheme.success : VeskTheme.danger
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                }
                            }
                            VeskPressable {
                                objectName: "thumbsUp"
                                focusPolicy: Qt.NoFocus
                                padding: 4
                                Accessible.name: L10n.string("分析正确")
                                VeskToolTip {
                                    visible: !!parent && parent.hovered
                                    text: L10n.string("分析正确")
                                }
                                onClicked: tab.model.markCorrect()
                                contentItem: SystemSymbol {
                                    name: tab.model.selectedVerdict === "correct" ? "hand.thumbsup.fill" : "hand.thumbsup"
                                    color: tab.model.selectedVerdict === "correct" ? VeskTheme.success : VeskTheme.textSecondary
                                }
                            }
                            VeskPressable {
                                objectName: "thumbsDown"
                                focusPolicy: Qt.NoFocus
                                padding: 4
                                Accessible.name: L10n.string("分析有误")
                                VeskToolTip {
                                    visible: !!parent && parent.hovered
                                    text: L10n.string("分析有误")
                                }
                                onClicked: tab.model.feedbackRequested(tab.model.selectedIndex)
                                contentItem: SystemSymbol {
                                    name: tab.model.selectedVerdict === "wrong" ? "hand.thumbsdown.fill" : "hand.thumbsdown"
                                    color: tab.model.selectedVerdict === "wrong" ? VeskTheme.danger : VeskTheme.textSecondary
                                }
                            }
                        }

                    // Previous / next, the position and the keys that do the same. Placed by
                    // anchors: the hint's lines follow the room between the buttons, which a row
                    // layout settles only in steps.
                    Item {
                        Layout.fillWidth: true
                        Layout.bottomMargin: 24
                        implicitHeight: Math.max(previousButton.implicitHeight, nextButton.implicitHeight, position.implicitHeight)
                        VeskOutlineCapsuleButton {
                            id: previousButton
                            objectName: "previousFrame"
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            compact: true
                            focusPolicy: Qt.NoFocus
                            opacity: enabled ? 1 : 0.5
                            enabled: tab.model.selectedIndex > 0
                            text: "\u2039 " + L10n.string("上一张")
                            onClicked: tab.model.step(-1)
                        }
                        Column {
                            id: position
                            anchors.horizontalCenter: parent.horizontalCenter
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            VeskText {
                                objectName: "selectedTitle"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: L10n.format("截图 %lld / %lld", [tab.model.selectedIndex + 1, tab.model.count])
                                font.pixelSize: 11
                                color: VeskTheme.textSecondary
                            }
                            VeskText {
                                id: keyHint
                                objectName: "keyHint"
                                // The room between the buttons, kept as wide on either side.
                                readonly property real room: Math.max(80, parent.parent.width
                                                                      - 2 * Math.max(previousButton.width, nextButton.width) - 24)
                                // Where it takes more than one line, it breaks between its phrases
                                // ("Enter 下一帧" stays whole), as many on a line as fit.
                                readonly property var lines: {
                                    const lines = []
                                    for (const phrase of L10n.string("↑↓ 翻帧 · Enter 下一帧 · Y 准 · N 不准").split(" · ")) {
                                        const joined = lines.length > 0 ? lines[lines.length - 1] + " · " + phrase : ""
                                        if (joined !== "" && hintMetrics.advanceWidth(joined) <= room - 1)
                                            lines[lines.length - 1] = joined
                                        else
                                            lines.push(phrase)
                                    }
                                    return lines
                                }
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: Math.min(room, Math.ceil(Math.max(...lines.map(line => hintMetrics.advanceWidth(line)))) + 1)
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                text: lines.join("\n")
                                font.pixelSize: 10
                                color: VeskTheme.textMuted
                                FontMetrics {
                                    id: hintMetrics
                                    font: keyHint.font
                                }
                            }
                        }
                        VeskOutlineCapsuleButton {
                            id: nextButton
                            objectName: "nextFrame"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            compact: true
                            focusPolicy: Qt.NoFocus
                            opacity: enabled ? 1 : 0.5
                            enabled: tab.model.selectedIndex < tab.model.count - 1
                            text: L10n.string("下一张") + " \u203a"
                            onClicked: tab.model.step(1)
                        }
                    }
                }
            }

            Component {
                id: shotComponent
                Item {
                    id: frameShot
                    readonly property real aspect: large.ready && large.pixelSize.height > 0
                        ? large.pixelSize.width / large.pixelSize.height : 1.6
                    implicitHeight: large.ready ? Math.min(400, width / aspect) : Math.min(300, width / 1.6)
                    Rectangle {
                        // The drop under the picture.
                        visible: large.ready
                        x: picture.x
                        y: picture.y + 4
                        width: picture.width
                        height: picture.height
                        radius: 12
                        color: Qt.rgba(0, 0, 0, 0.10)
                    }
                    Rectangle {
                        id: picture
                        width: large.ready ? Math.min(parent.width, parent.implicitHeight * frameShot.aspect) : Math.min(parent.width, parent.implicitHeight * 1.6)
                        height: parent.implicitHeight
                        radius: 12
                        clip: true
                        color: large.ready ? "transparent" : VeskTheme.hoverBg
                        ScreenshotImage {
                            id: large
                            objectName: "largeScreenshot"
                            anchors.fill: parent
                            path: tab.model.selectedPath
                            maxPixelSize: 1600
                            opacity: ready ? 1 : 0
                            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InQuad } }
                        }
                        MouseArea {
                            id: shotMouse
                            anchors.fill: parent
                            enabled: large.ready
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: tab.model.openFullscreen()
                        }
                        SystemSymbol {
                            objectName: "magnifierBadge"
                            visible: large.ready && shotMouse.containsMouse
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.margins: 10
                            name: "magnifyingglass.circle.fill"
                            size: 20
                            color: Qt.rgba(1, 1, 1, 0.85)
                        }
                        ColumnLayout {
                            objectName: "shotPlaceholder"
                            anchors.centerIn: parent
                            visible: !large.ready
                            spacing: 8
                            SystemSymbol { Layout.alignment: Qt.AlignHCenter; name: "photo"; size: 22; color: VeskTheme.textSecondary }
                            VeskText {
                                Layout.alignment: Qt.AlignHCenter
                                text: L10n.string("截图不可用")
                                font.pixelSize: 11
                                color: VeskTheme.textMuted
                            }
                            Button {
                                objectName: "reloadShot"
                                Layout.alignment: Qt.AlignHCenter
                                focusPolicy: Qt.NoFocus
                                text: L10n.string("重新加载")
                                onClicked: shot.reload()
                            }
                        }
                    }
                }
            }
        }
    }
}
