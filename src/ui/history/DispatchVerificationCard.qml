import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// The pre-dispatch check of one hand-off: what will be done, its risk, the high-risk actions with
// their ticks, open questions and the full prompt. `card` comes from the view model (every text is
// made there); the ticks are the caller's: a click only asks for a toggle. Read-only for a past run.
ColumnLayout {
    id: root
    required property var card
    property bool readOnly: false
    property bool compact: false
    // Unset until the user opens or closes the prompt; a read-only card starts open.
    property var promptExpanded: null
    readonly property bool expanded: promptExpanded === null ? readOnly : promptExpanded
    signal acknowledgementToggled(string id)

    spacing: compact ? 12 : 16

    readonly property color riskColor: card.riskLevel === "high" ? VeskTheme.danger
                                     : card.riskLevel === "medium" ? VeskTheme.warning : VeskTheme.success
    readonly property string riskIcon: card.riskLevel === "high" ? "exclamationmark.triangle.fill"
                                     : card.riskLevel === "medium" ? "exclamationmark.circle.fill" : "checkmark.shield.fill"
    readonly property var actions: card.highRiskActions || []
    readonly property bool anyUnticked: actions.some(a => !a.acknowledged)

    // The meta labels share one column, as wide as the longest in the running language. Measured
    // here rather than by a hidden column of the labels: a width that arrives with a later polish
    // left the first row laid out for the narrower one.
    FontMetrics { id: labelMetrics; font.pixelSize: 13; font.weight: Font.DemiBold }
    readonly property real labelWidth: Math.max(68, ...["交付目标", "验收标准", "预计耗时", "附带资料"].map(
        label => Math.ceil(labelMetrics.advanceWidth(L10n.format("%@：", [L10n.string(label)]))) + 1))

    // The start of `text` that fits `room` with an ellipsis, ended between two words where the
    // cut falls inside an English word ("deletin…" reads as another word); Chinese is cut at any
    // character.
    function cutBetweenWords(text, metrics, room) {
        if (room <= 0)
            return ""
        const cut = metrics.elidedText(text, Qt.ElideRight, room)
        if (cut === text || !cut.endsWith("\u2026"))
            return cut
        let kept = cut.slice(0, -1)
        const inWord = /[A-Za-z0-9]/
        if (inWord.test(kept.charAt(kept.length - 1)) && inWord.test(text.charAt(kept.length))) {
            const lastSpace = kept.search(/\s\S*$/)
            if (lastSpace > 0)
                kept = kept.slice(0, lastSpace)
        }
        // Ended on the word, not on the space or comma after it.
        return kept.replace(/[\s,;:，；：、]+$/, "") + "\u2026"
    }

    // Each Repeater here is over a list made again at every change of the card, so its rows are
    // remade each time: they sit in positioners, not right in a layout. A layout hidden with its
    // sheet (a closed audit sheet still follows the window's width) takes no note of rows removed
    // from it, and its next resize would lay out the freed rows.
    component Frame: Rectangle {
        radius: 12
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.6)
    }

    // --- Auto-submit notice ---
    Rectangle {
        visible: !root.readOnly
        Layout.fillWidth: true
        implicitHeight: notice.implicitHeight + 24
        radius: 8
        color: VeskTheme.withOpacity(VeskTheme.accent, 0.08)
        RowLayout {
            id: notice
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8
            SystemSymbol { name: "bolt.fill"; size: 13.5; color: VeskTheme.accent; Layout.alignment: Qt.AlignTop }
            VeskText {
                Layout.fillWidth: true
                text: L10n.string("提交后自动开跑，不再二次确认")
                font.pixelSize: 14; font.weight: Font.Medium
                color: VeskTheme.textPrimary
                wrapMode: Text.Wrap
            }
        }
    }

    // --- What will be done ---
    Frame {
        Layout.fillWidth: true
        implicitHeight: what.implicitHeight + 32
        ColumnLayout {
            id: what
            x: 16; y: 16
            width: parent.width - 32
            spacing: 12
            // The heading, and the risk at the line's end: one line, at most 70 % of it, cut between
            // two words where the heading leaves it too little room. The room is the line's, never
            // the badge's text's.
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                SystemSymbol { name: "scope"; size: 13; color: VeskTheme.accent }
                VeskText { text: L10n.string("将执行什么"); font.pixelSize: 14; font.bold: true; color: VeskTheme.textPrimary }
                Item {
                    id: riskSlot
                    Layout.fillWidth: true
                    implicitHeight: riskBadge.implicitHeight
                    // Less the badge's padding (8 a side), its icon and a pixel for rounding.
                    readonly property real textRoom: Math.min(width, what.width * 0.7) - 17 - riskIcon.implicitWidth - badgeRow.spacing
                    FontMetrics { id: riskMetrics; font: riskText.font }
                    Rectangle {
                        id: riskBadge
                        objectName: "riskBadge"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: badgeRow.implicitWidth + 16
                        implicitHeight: badgeRow.implicitHeight + 6
                        radius: height / 2
                        color: VeskTheme.withOpacity(root.riskColor, 0.1)
                        RowLayout {
                            id: badgeRow
                            anchors.centerIn: parent
                            spacing: 4
                            SystemSymbol { id: riskIcon; name: root.riskIcon; size: 11.5; color: root.riskColor }
                            VeskText {
                                id: riskText
                                objectName: "riskLine"
                                text: root.cutBetweenWords(root.card.riskLine || "", riskMetrics, riskSlot.textRoom)
                                Accessible.name: root.card.riskLine || ""
                                font.pixelSize: 12; font.weight: Font.Medium
                                color: root.riskColor
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }
            // The card's selectable texts are read out as texts: a read-only TextEdit given no
            // role of its own is left out of the accessibility tree.
            TextEdit {
                objectName: "verificationHeadline"
                Layout.fillWidth: true
                text: root.card.headline || ""
                readOnly: true; selectByMouse: true
                Accessible.role: Accessible.StaticText; Accessible.name: text
                font.pixelSize: root.compact ? 15 : 17; font.bold: true
                color: VeskTheme.textPrimary
                wrapMode: TextEdit.Wrap
            }
            Column {
                visible: (root.card.steps || []).length > 0
                Layout.fillWidth: true
                Layout.topMargin: 4; Layout.bottomMargin: 4
                spacing: 6
                Repeater {
                    model: root.card.steps || []
                    RowLayout {
                        required property string modelData
                        required property int index
                        width: parent.width
                        spacing: 8
                        VeskText {
                            Layout.preferredWidth: 20
                            Layout.alignment: Qt.AlignTop
                            text: (parent.index + 1) + "."
                            font.pixelSize: 13; font.weight: Font.DemiBold
                            color: VeskTheme.accent
                        }
                        TextEdit {
                            Layout.fillWidth: true
                            text: parent.modelData
                            readOnly: true; selectByMouse: true
                            Accessible.role: Accessible.StaticText; Accessible.name: text
                            font.pixelSize: 14
                            color: VeskTheme.textPrimary
                            wrapMode: TextEdit.Wrap
                        }
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.withOpacity(VeskTheme.separator, 0.5) }
            Column {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: [["交付目标", root.card.deliverable || ""],
                            ["验收标准", root.card.criteria || ""],
                            ["预计耗时", root.card.estimate || ""],
                            ["附带资料", root.card.attached || ""]]
                    RowLayout {
                        required property var modelData
                        // The deliverable always shows; the others only with something to say.
                        visible: modelData[0] === "交付目标" || modelData[1] !== ""
                        width: parent.width
                        spacing: 10
                        VeskText {
                            Layout.preferredWidth: root.labelWidth
                            Layout.alignment: Qt.AlignTop
                            text: L10n.format("%@：", [L10n.string(parent.modelData[0])])
                            font.pixelSize: 13; font.weight: Font.DemiBold
                            color: VeskTheme.textSecondary
                            elide: Text.ElideRight
                        }
                        TextEdit {
                            Layout.fillWidth: true
                            text: parent.modelData[1]
                            readOnly: true; selectByMouse: true
                            Accessible.role: Accessible.StaticText; Accessible.name: text
                            font.pixelSize: 13
                            color: VeskTheme.textPrimary
                            wrapMode: TextEdit.Wrap
                        }
                    }
                }
            }
        }
    }

    // --- High-risk actions ---
    Rectangle {
        objectName: "highRiskSection"
        visible: root.actions.length > 0
        Layout.fillWidth: true
        implicitHeight: ack.implicitHeight + 28
        radius: 12
        color: VeskTheme.withOpacity(VeskTheme.warning, 0.08)
        border.width: 1
        border.color: VeskTheme.withOpacity(VeskTheme.warning, 0.28)
        ColumnLayout {
            id: ack
            x: 14; y: 14
            width: parent.width - 28
            spacing: 10
            RowLayout {
                spacing: 6
                SystemSymbol { name: "exclamationmark.shield.fill"; size: 13.5; color: VeskTheme.warning }
                VeskText {
                    objectName: "highRiskTitle"
                    text: root.readOnly ? L10n.string("分发前已确认的高风险项") : L10n.string("分发前请逐项勾选确认")
                    font.pixelSize: 14; font.bold: true
                    color: VeskTheme.textPrimary
                }
            }
            Column {
                Layout.fillWidth: true
                spacing: 10
                Repeater {
                    model: root.actions
                    VeskPressable {
                        id: actionRow
                        required property var modelData
                        objectName: "highRisk:" + modelData.id
                        width: parent.width
                        enabled: !root.readOnly
                        text: modelData.title
                        // Read as the box drawn: a check box, ticked as shown; a run that kept no
                        // ticks draws no box (its "未记录" reads instead).
                        accessibleRole: root.card.acknowledgementsRecorded !== false ? Accessible.CheckBox : Accessible.Button
                        accessibleCheckable: root.card.acknowledgementsRecorded !== false
                        accessibleChecked: accessibleCheckable && modelData.acknowledged === true
                        onClicked: root.acknowledgementToggled(modelData.id)
                        background: Item {}
                        contentItem: RowLayout {
                            spacing: 10
                            // A run stored before ticks were kept has no record of them: say so
                            // rather than draw an empty box that reads as a refusal.
                            SystemSymbol {
                                visible: root.card.acknowledgementsRecorded !== false
                                Layout.alignment: Qt.AlignTop
                                Layout.topMargin: 1
                                name: actionRow.modelData.acknowledged ? "checkmark.square.fill" : "square"
                                size: 15
                                color: actionRow.modelData.acknowledged ? VeskTheme.accent : VeskTheme.textMuted
                            }
                            VeskText {
                                objectName: "acknowledgementNotRecorded"
                                visible: root.card.acknowledgementsRecorded === false
                                Layout.alignment: Qt.AlignTop
                                text: L10n.string("未记录")
                                font.pixelSize: 12; font.weight: Font.Medium
                                color: VeskTheme.textMuted
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 3
                                VeskText { Layout.fillWidth: true; text: actionRow.modelData.title; font.pixelSize: 14; font.weight: Font.DemiBold; color: VeskTheme.textPrimary; wrapMode: Text.Wrap }
                                VeskText { Layout.fillWidth: true; text: actionRow.modelData.sentence; font.pixelSize: 13; color: VeskTheme.textSecondary; wrapMode: Text.Wrap }
                                VeskText {
                                    Layout.fillWidth: true
                                    visible: actionRow.modelData.evidence !== ""
                                    text: L10n.string("依据：") + actionRow.modelData.evidence
                                    font.pixelSize: 12
                                    color: VeskTheme.textMuted
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                }
            }
            VeskText {
                objectName: "acknowledgementFooter"
                visible: root.anyUnticked && root.card.acknowledgementsRecorded !== false
                text: L10n.string("勾选全部高风险项后才能分发。")
                font.pixelSize: 12; font.weight: Font.Medium
                color: VeskTheme.warning
            }
        }
    }

    // --- Open questions ---
    Frame {
        visible: (root.card.openQuestions || []).length > 0
        Layout.fillWidth: true
        implicitHeight: questions.implicitHeight + 28
        ColumnLayout {
            id: questions
            x: 14; y: 14
            width: parent.width - 28
            spacing: 6
            VeskText { text: L10n.string("需先确认的开放问题"); font.pixelSize: 13; font.bold: true; color: VeskTheme.textPrimary }
            Column {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: root.card.openQuestions || []
                    RowLayout {
                        required property string modelData
                        width: parent.width
                        spacing: 8
                        SystemSymbol { name: "questionmark.circle.fill"; size: 12.5; color: VeskTheme.info; Layout.alignment: Qt.AlignTop; Layout.topMargin: 1 }
                        VeskText { Layout.fillWidth: true; text: parent.modelData; font.pixelSize: 13; color: VeskTheme.textSecondary; wrapMode: Text.Wrap }
                    }
                }
            }
        }
    }

    // --- Full prompt ---
    Frame {
        objectName: "promptSection"
        visible: root.card.hasPrompt === true
        Layout.fillWidth: true
        implicitHeight: promptColumn.implicitHeight + 32
        ColumnLayout {
            id: promptColumn
            x: 16; y: 16
            width: parent.width - 32
            spacing: 10
            VeskPressable {
                objectName: "promptToggle"
                Layout.fillWidth: true
                text: L10n.string("完整正文预览")
                topPadding: 2; bottomPadding: 2
                onClicked: root.promptExpanded = !root.expanded
                background: Item {}
                contentItem: RowLayout {
                    spacing: 8
                    SystemSymbol { name: "doc.text.fill"; size: 13.5; color: VeskTheme.accent }
                    VeskText { text: L10n.string("完整正文预览"); font.pixelSize: root.compact ? 13 : 14; font.bold: true; color: VeskTheme.textPrimary }
                    Rectangle {
                        implicitWidth: lengthText.implicitWidth + 14
                        implicitHeight: lengthText.implicitHeight + 4
                        radius: height / 2
                        color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.6)
                        VeskText { id: lengthText; anchors.centerIn: parent; text: root.card.promptLength || ""; font.pixelSize: 12; font.weight: Font.Medium; color: VeskTheme.textMuted }
                    }
                    // At the line's end, wrapped where the title and the count leave it too little room.
                    VeskText {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignRight
                        wrapMode: Text.Wrap
                        text: root.expanded ? L10n.string("点击收起") : L10n.string("点击展开")
                        font.pixelSize: 12; color: VeskTheme.textMuted
                    }
                }
            }
            ColumnLayout {
                visible: root.expanded
                Layout.fillWidth: true
                spacing: 12
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: markRow.implicitHeight + 16
                    radius: 6
                    color: VeskTheme.withOpacity(VeskTheme.accent, 0.07)
                    RowLayout {
                        id: markRow
                        x: 12; y: 8
                        width: parent.width - 24
                        spacing: 8
                        SystemSymbol { name: "checkmark.seal.fill"; size: 12.5; color: VeskTheme.accent; Layout.alignment: Qt.AlignTop; Layout.topMargin: 1 }
                        TextEdit {
                            Layout.fillWidth: true
                            text: root.card.submissionMark || ""
                            readOnly: true; selectByMouse: true
                            Accessible.role: Accessible.StaticText; Accessible.name: text
                            font.pixelSize: 13
                            color: VeskTheme.textSecondary
                            wrapMode: TextEdit.Wrap
                        }
                    }
                }
                // Made only when shown: laying out a whole hand-off prompt is most of what opening
                // the sheet would cost, and it starts folded.
                Loader {
                    Layout.fillWidth: true
                    active: root.expanded
                    sourceComponent: Rectangle {
                        implicitHeight: promptText.implicitHeight + 32
                        radius: 8
                        color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.75)
                        border.width: 1
                        border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.6)
                        TextEdit {
                            id: promptText
                            objectName: "promptText"
                            x: 16; y: 16
                            width: parent.width - 32
                            text: root.card.prompt || ""
                            readOnly: true; selectByMouse: true
                            Accessible.role: Accessible.StaticText; Accessible.name: text
                            font.family: "monospace"
                            font.pixelSize: root.compact ? 12 : 13.5
                            color: VeskTheme.textPrimary
                            wrapMode: TextEdit.Wrap
                        }
                    }
                }
            }
        }
    }
}
