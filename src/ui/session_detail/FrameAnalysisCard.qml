import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// What the vision model understood about the selected frame: task, topic, topic switch,
// confidence ring, the doing, the people, the next step, the reasoning and the L3 layer. Scrolls
// when taller than the room it is given.
Flickable {
    id: flick
    property var analysis: ({})

    implicitHeight: card.implicitHeight
    contentWidth: width
    contentHeight: card.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }

    VeskCard {
        id: card
        width: flick.width
        padding: 24
        ColumnLayout {
            spacing: 12
            RowLayout {
                Layout.fillWidth: true
                // Positioners, not layouts: the task's name wraps to the card's width, and layouts
                // kept the height it had at the card's first width (the symbol below the name's
                // line, the topic over the rule, the rows below spaced apart) until a resize.
                Column {
                    id: headline
                    Layout.fillWidth: true
                    spacing: 4
                    Row {
                        spacing: 4
                        SystemSymbol {
                            id: tagIcon
                            objectName: "frameTaskSymbol"
                            anchors.verticalCenter: parent.verticalCenter
                            name: "tag"
                            size: 12
                            color: VeskTheme.textPrimary
                        }
                        VeskText {
                            objectName: "frameTaskName"
                            width: headline.width - tagIcon.width - 4
                            text: flick.analysis.taskName || ""
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: VeskTheme.textPrimary
                            wrapMode: Text.Wrap
                        }
                    }
                    VeskText {
                        objectName: "frameTopic"
                        visible: (flick.analysis.topic || "").length > 0
                        text: flick.analysis.topic || ""
                        font.pixelSize: 11
                        color: VeskTheme.textSecondary
                    }
                    VeskBadge {
                        visible: flick.analysis.isTaskSwitch === true
                        text: L10n.string("主题切换")
                        tint: VeskTheme.warning
                    }
                }
                Item {
                    id: ring
                    objectName: "confidenceRing"
                    readonly property real value: flick.analysis.confidence || 0
                    implicitWidth: 40
                    implicitHeight: 40
                    Canvas {
                        id: canvas
                        anchors.fill: parent
                        property real fraction: ring.value / 100
                        property color tint: VeskTheme[flick.analysis.confidenceColor || "danger"]
                        onFractionChanged: requestPaint()
                        onTintChanged: requestPaint()
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            ctx.lineWidth = 4
                            ctx.strokeStyle = VeskTheme.separator
                            ctx.beginPath()
                            ctx.arc(20, 20, 17, 0, 2 * Math.PI)
                            ctx.stroke()
                            const f = Math.max(0, Math.min(fraction, 1))
                            if (f > 0) {
                                ctx.strokeStyle = tint
                                ctx.lineCap = "round"
                                ctx.beginPath()
                                ctx.arc(20, 20, 17, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * f)
                                ctx.stroke()
                            }
                        }
                    }
                    VeskText {
                        anchors.centerIn: parent
                        text: String(ring.value)
                        font.pixelSize: 11
                        font.bold: true
                        color: VeskTheme.textPrimary
                    }
                }
            }
            Rectangle { objectName: "frameHeaderRule"; Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.separator }
            InfoRow { Layout.fillWidth: true; label: L10n.string("具体内容"); value: flick.analysis.currentStep || ""; icon: "arrow.right.circle" }
            InfoRow {
                Layout.fillWidth: true
                visible: (flick.analysis.contacts || "").length > 0
                label: L10n.string("对接人")
                value: flick.analysis.contacts || ""
                icon: "person.2"
            }
            InfoRow { Layout.fillWidth: true; label: L10n.string("预测下一步"); value: flick.analysis.predictedNextStep || ""; icon: "arrow.forward.circle.fill" }
            InfoRow { Layout.fillWidth: true; label: L10n.string("推理依据"); value: flick.analysis.reasoning || ""; icon: "brain" }
            Rectangle {
                Layout.fillWidth: true
                visible: flick.analysis.l3Shown === true
                implicitHeight: 1
                color: VeskTheme.separator
            }
            ColumnLayout {
                objectName: "frameL3"
                Layout.fillWidth: true
                visible: flick.analysis.l3Shown === true
                spacing: 8
                VeskText {
                    text: L10n.string("意图与关联")
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                InfoRow {
                    Layout.fillWidth: true
                    visible: (flick.analysis.goal || "").length > 0
                    label: L10n.string("阶段目标")
                    value: flick.analysis.goal || ""
                    icon: "target"
                }
                InfoRow {
                    Layout.fillWidth: true
                    visible: (flick.analysis.intent || "").length > 0
                    label: L10n.string("深层意图")
                    value: flick.analysis.intent || ""
                    icon: "brain"
                }
                InfoRow {
                    Layout.fillWidth: true
                    visible: (flick.analysis.confidenceReason || "").length > 0
                    label: L10n.string("置信说明")
                    value: flick.analysis.confidenceReason || ""
                    icon: "checkmark.shield"
                }
                // The two lists are made again with each screenshot's analysis: in a positioner, not right in
                // this layout, which keeps the lists it lost until its next pass (a width change before that
                // laid out the freed lists).
                Column {
                    id: l3Lists
                    visible: (flick.analysis.evidence || []).length + (flick.analysis.links || []).length > 0
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: [
                            {heading: "证据引用", icon: "text.quote", items: flick.analysis.evidence || []},
                            {heading: "前后关联", icon: "link", items: flick.analysis.links || []}
                        ]
                        ColumnLayout {
                            id: list
                            required property var modelData
                            width: l3Lists.width
                            visible: modelData.items.length > 0
                            spacing: 4
                            VeskText {
                                text: L10n.string(list.modelData.heading)
                                font.pixelSize: 11
                                color: VeskTheme.textSecondary
                            }
                            Column {
                                id: entries
                                visible: entryRows.count > 0
                                Layout.fillWidth: true
                                spacing: 4
                                Repeater {
                                    id: entryRows
                                    model: list.modelData.items
                                    RowLayout {
                                        id: entry
                                        required property string modelData
                                        width: entries.width
                                        spacing: 6
                                        SystemSymbol {
                                            Layout.alignment: Qt.AlignTop
                                            Layout.topMargin: 2
                                            name: list.modelData.icon
                                            size: 10
                                            color: VeskTheme.textSecondary
                                        }
                                        VeskText {
                                            Layout.fillWidth: true
                                            text: entry.modelData
                                            font.pixelSize: 11
                                            color: VeskTheme.textSecondary
                                            wrapMode: Text.Wrap
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
