import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// What a turn does or did. Live: the thinking orb, the shimmering status line (a new line rises
// into the fixed 22-point box as the old one leaves upwards), the step pill and, while open, the
// steps beside a guide line. Completed, above its reply: the outcome icon (a warning when a step
// failed), "已整理 N 步" and the steps while open. The header opens and closes the list when there
// are steps. Every motion keeps still while the desktop has animations off.
Item {
    id: view
    property string statusText
    property var steps: []
    property bool expanded: true
    property bool completed: false
    property bool failed: false
    signal toggled(bool expanded)
    readonly property bool showsList: expanded && steps.length > 0
    readonly property bool animates: !VeskMotion.reduceMotion

    // Its width is always the column's; only its height follows its content.
    implicitHeight: (completed ? completedLayout.implicitHeight : liveLayout.implicitHeight) + 4

    function toggle() {
        if (steps.length > 0)
            toggled(!expanded)
    }

    // --- live
    RowLayout {
        id: liveLayout
        visible: !view.completed
        y: 2
        width: view.width
        spacing: 6
        Item {
            Layout.alignment: Qt.AlignTop
            Layout.fillHeight: true
            implicitWidth: 28 + 4
            implicitHeight: orb.height
            AgentAvatar {
                id: orb
                x: (28 - width) / 2
                mode: "thinking"
                isThinking: false
                statusColor: VeskTheme.accent
            }
            Rectangle {
                visible: view.showsList
                x: (28 - width) / 2
                y: orb.height + 6 + 2
                width: 1.5
                height: Math.max(0, parent.height - y - 2)
                radius: 1
                gradient: Gradient {
                    GradientStop { position: 0; color: VeskTheme.withOpacity(VeskTheme.accent, 0.32) }
                    GradientStop { position: 0.5; color: VeskTheme.withOpacity(VeskTheme.separator, 0.35) }
                    GradientStop { position: 1; color: "transparent" }
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 6
            VeskPressable {
                id: liveHeader
                objectName: "liveHeader"
                Layout.fillWidth: true
                scale: 1.0
                text: view.statusText
                onClicked: view.toggle()
                contentItem: RowLayout {
                    spacing: 8
                    Item {
                        id: statusBox
                        Layout.minimumHeight: 28
                        // As wide as the line (and the one leaving), within the row.
                        // The orb's column and its spacing take 38 of the view's width.
                        Layout.maximumWidth: Math.max(0, view.width - 38 - (stepPill.visible ? stepPill.implicitWidth + 8 : 0))
                        implicitWidth: Math.max(current.implicitWidth, statusChange.running ? outgoing.implicitWidth : 0)
                        implicitHeight: 28
                        Item {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            height: 22
                            clip: true
                            ShimmerText {
                                id: current
                                anchors.verticalCenter: parent.verticalCenter
                                text: view.statusText
                                transform: Translate { id: currentShift }
                            }
                            VeskText {
                                id: outgoing
                                anchors.verticalCenter: parent.verticalCenter
                                opacity: 0
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: VeskTheme.textSecondary
                                transform: Translate { id: outgoingShift }
                            }
                        }
                        // A new line rises into the box while the old one leaves upwards.
                        property string shown: view.statusText
                        property string previous: view.statusText
                        onShownChanged: {
                            outgoing.text = previous
                            previous = shown
                            if (view.animates) {
                                statusChange.stop()
                                statusChange.start()
                            }
                        }
                        ParallelAnimation {
                            id: statusChange
                            readonly property var curve: [0.22, 1, 0.36, 1, 1, 1]
                            NumberAnimation { target: currentShift; property: "y"; from: 14; to: 0; duration: 320; easing.type: Easing.Bezier; easing.bezierCurve: statusChange.curve }
                            NumberAnimation { target: current; property: "opacity"; from: 0; to: 1; duration: 320; easing.type: Easing.Bezier; easing.bezierCurve: statusChange.curve }
                            NumberAnimation { target: outgoingShift; property: "y"; from: 0; to: -14; duration: 320; easing.type: Easing.Bezier; easing.bezierCurve: statusChange.curve }
                            NumberAnimation { target: outgoing; property: "opacity"; from: 1; to: 0; duration: 320; easing.type: Easing.Bezier; easing.bezierCurve: statusChange.curve }
                        }
                    }
                    Rectangle {
                        id: stepPill
                        visible: view.steps.length > 0
                        implicitWidth: pill.implicitWidth + 14
                        implicitHeight: pill.implicitHeight + 5
                        radius: height / 2
                        color: liveHeader.hovered ? VeskTheme.hoverBg : "transparent"
                        RowLayout {
                            id: pill
                            anchors.centerIn: parent
                            spacing: 4
                            VeskText {
                                visible: view.steps.length >= 2
                                text: L10n.format("%lld 步", [view.steps.length])
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                color: VeskTheme.textMuted
                            }
                            SystemSymbol {
                                name: "chevron.right"
                                size: 9.5
                                font.weight: Font.DemiBold
                                color: liveHeader.hovered ? VeskTheme.accent : VeskTheme.textMuted
                                rotation: view.expanded ? 90 : 0
                            }
                        }
                    }
                    Item { Layout.fillWidth: true }
                }
                background: Item {}
            }
            Loader {
                active: view.showsList && !view.completed
                visible: active
                Layout.fillWidth: true
                sourceComponent: stepList
            }
        }
    }

    // --- completed
    ColumnLayout {
        id: completedLayout
        visible: view.completed
        x: 38
        y: 2
        width: view.width - 38
        spacing: 6
        VeskPressable {
            id: completedHeader
            objectName: "completedHeader"
            scale: 1.0
            text: view.statusText
            accessibleExpandable: true
            accessibleExpanded: view.expanded
            onClicked: view.toggle()
            contentItem: RowLayout {
                spacing: 7
                SystemSymbol {
                    name: view.failed ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                    size: 11.5
                    font.weight: Font.Medium
                    color: view.failed ? VeskTheme.warning : VeskTheme.textMuted
                }
                VeskText {
                    objectName: "statusLine"
                    text: view.statusText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: completedHeader.hovered ? VeskTheme.textPrimary : VeskTheme.textMuted
                }
                SystemSymbol {
                    name: "chevron.right"
                    size: 9.5
                    font.weight: Font.DemiBold
                    color: completedHeader.hovered ? VeskTheme.accent : VeskTheme.textMuted
                    rotation: view.expanded ? 90 : 0
                }
            }
            background: Item {}
        }
        Loader {
            active: view.showsList && view.completed
            visible: active
            Layout.fillWidth: true
            Layout.leftMargin: 10
            sourceComponent: Item {
                implicitHeight: completedList.implicitHeight
                implicitWidth: completedList.implicitWidth
                Loader { id: completedList; width: parent.width; sourceComponent: stepList }
                Rectangle {
                    x: 3 - 10
                    y: 2
                    width: 1.5
                    height: Math.max(0, parent.height - 4)
                    radius: 1
                    color: VeskTheme.withOpacity(VeskTheme.accent, 0.25)
                }
            }
        }
    }

    // The steps, one row each; the list comes in from 4 points above, a row added later from 4
    // below. The rows are made again with each change of the turn: in a positioner, not in a
    // layout, which keeps the rows it lost until its next pass (a width change before that laid out
    // the freed rows).
    property var seenSteps: ({})
    property bool stepsPrimed: false
    Component {
        id: stepList
        Column {
            id: list
            objectName: "stepList"
            spacing: 6
            transform: Translate { id: listShift }
            Component.onCompleted: {
                if (view.animates)
                    listEntrance.start()
                Qt.callLater(() => { view.stepsPrimed = true })
            }
            ParallelAnimation {
                id: listEntrance
                NumberAnimation { target: listShift; property: "y"; from: -4; to: 0; duration: 180; easing.type: Easing.OutQuad }
                NumberAnimation { target: list; property: "opacity"; from: 0; to: 1; duration: 180; easing.type: Easing.OutQuad }
            }
            Repeater {
                model: view.steps
                RowLayout {
                    id: stepRow
                    required property var modelData
                    objectName: "stepRow"
                    width: list.width
                    spacing: 8
                    transform: Translate { id: rowShift }
                    Component.onCompleted: {
                        const fresh = view.seenSteps[modelData.id] === undefined
                        view.seenSteps[modelData.id] = true
                        if (fresh && view.animates && view.stepsPrimed)
                            rowEntrance.start()
                    }
                    ParallelAnimation {
                        id: rowEntrance
                        NumberAnimation { target: rowShift; property: "y"; from: 4; to: 0; duration: 180; easing.type: Easing.OutQuad }
                        NumberAnimation { target: stepRow; property: "opacity"; from: 0; to: 1; duration: 180; easing.type: Easing.OutQuad }
                    }
                    Item {
                        implicitWidth: 14
                        implicitHeight: 14
                        // The running step's dot with its soft glow.
                        Rectangle {
                            visible: stepRow.modelData.state === "running"
                            anchors.centerIn: parent
                            width: 11; height: 11; radius: 5.5
                            color: VeskTheme.withOpacity(VeskTheme.accent, 0.25)
                        }
                        Rectangle {
                            visible: stepRow.modelData.state === "running"
                            anchors.centerIn: parent
                            width: 7; height: 7; radius: 3.5
                            color: VeskTheme.accent
                        }
                        SystemSymbol {
                            visible: stepRow.modelData.state !== "running"
                            anchors.centerIn: parent
                            name: stepRow.modelData.state === "failed" ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                            size: 11.5
                            color: stepRow.modelData.state === "failed" ? VeskTheme.warning : VeskTheme.withOpacity(VeskTheme.success, 0.85)
                        }
                    }
                    VeskText {
                        Layout.fillWidth: true
                        text: L10n.string(stepRow.modelData.title)
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: stepRow.modelData.state === "running" ? VeskTheme.textPrimary : VeskTheme.textSecondary
                    }
                    Rectangle {
                        visible: stepRow.modelData.count >= 2
                        implicitWidth: repeat.implicitWidth + 11
                        implicitHeight: repeat.implicitHeight + 2
                        radius: height / 2
                        color: VeskTheme.withOpacity(VeskTheme.accent, 0.12)
                        VeskText {
                            id: repeat
                            anchors.centerIn: parent
                            text: L10n.format("×%lld", [stepRow.modelData.count])
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: VeskTheme.accent
                        }
                    }
                }
            }
        }
    }
}
