import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// One ended run: its status header, the receipt, why it failed or is incomplete (with the inline
// retry), the undo countdown, the rollback advice and the closing actions. Everything shown comes
// from `model`; the buttons only call it.
ColumnLayout {
    id: result
    required property var model
    readonly property var header: model.header
    readonly property var receipt: model.receipt
    readonly property color statusColor: header.color ? VeskTheme[header.color] : VeskTheme.accent

    spacing: 18

    component Card: Rectangle {
        radius: 12
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.6)
    }
    // One receipt line is a label and its value, side by side in the receipt's grid.
    component ReceiptLabel: VeskText {
        // The labels' column is as wide as the longest label in the running language, and never
        // gives way to a value: the value shrinks, and wraps.
        Layout.preferredWidth: Math.max(46, implicitWidth)
        Layout.minimumWidth: Math.max(46, implicitWidth)
        Layout.alignment: Qt.AlignTop
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: VeskTheme.textPrimary
    }
    component ReceiptValue: TextEdit {
        Layout.fillWidth: true
        readOnly: true
        Accessible.role: Accessible.StaticText; Accessible.name: text
        selectByMouse: true
        font.pixelSize: 14
        color: VeskTheme.textSecondary
        wrapMode: Text.Wrap
    }
    component FooterButton: VeskPressable {
        id: footerButton
        property string symbol
        property color tint: VeskTheme.textPrimary
        property color fill: VeskTheme.cardBg
        property color outline: "transparent"
        property bool strong: false
        leftPadding: 14; rightPadding: 14; topPadding: 7; bottomPadding: 7
        background: Rectangle { radius: 7; color: footerButton.fill; border.width: footerButton.outline.a > 0 ? 1 : 0; border.color: footerButton.outline }
        contentItem: RowLayout {
            spacing: 5
            SystemSymbol { name: footerButton.symbol; size: 11; font.weight: footerButton.strong ? Font.Bold : Font.DemiBold; color: footerButton.tint }
            VeskText { text: footerButton.text; font.pixelSize: 13; font.weight: footerButton.strong ? Font.DemiBold : Font.Medium; color: footerButton.tint }
        }
    }

    EmptyStateView {
        objectName: "resultRunMissing"
        visible: !result.model.found
        Layout.fillWidth: true
        icon: "questionmark.circle"
        title: "找不到这条执行"
        subtitle: "它可能已被清理。"
    }

    // --- Status header ---
    Card {
        objectName: "resultHeader"
        visible: result.model.found
        Layout.fillWidth: true
        implicitHeight: headerRow.implicitHeight + 24
        RowLayout {
            id: headerRow
            x: 12; y: 12
            width: parent.width - 24
            spacing: 10
            SystemSymbol { Layout.alignment: Qt.AlignTop; Layout.topMargin: 2; name: result.header.icon || "circle"; size: 20; color: result.statusColor }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                VeskText {
                    objectName: "resultHeadline"
                    Layout.fillWidth: true
                    text: result.header.headline || ""
                    font.pixelSize: 18; font.bold: true
                    color: VeskTheme.textPrimary
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                RowLayout {
                    spacing: 8
                    Rectangle {
                        implicitWidth: tool.implicitWidth + 16
                        implicitHeight: tool.implicitHeight + 6
                        radius: 6
                        color: VeskTheme.cardHoverBg
                        VeskText { id: tool; anchors.centerIn: parent; text: result.header.tool || ""; font.pixelSize: 12; font.weight: Font.DemiBold; color: VeskTheme.textSecondary }
                    }
                    RowLayout {
                        spacing: 4
                        Rectangle { implicitWidth: 6; implicitHeight: 6; radius: 3; color: result.statusColor }
                        VeskText { objectName: "resultStatus"; text: result.header.status || ""; font.pixelSize: 12; font.weight: Font.DemiBold; color: result.statusColor }
                    }
                    VeskText { text: "·"; font.pixelSize: 12; color: VeskTheme.textMuted }
                    VeskText { text: result.header.updated || ""; font.pixelSize: 12; color: VeskTheme.textMuted }
                }
            }
        }
    }

    // --- Receipt ---
    Card {
        objectName: "resultReceipt"
        visible: result.model.found
        Layout.fillWidth: true
        implicitHeight: receiptColumn.implicitHeight + 24
        ColumnLayout {
            id: receiptColumn
            x: 12; y: 12
            width: parent.width - 24
            spacing: 12
            RowLayout {
                spacing: 6
                SystemSymbol { name: "doc.text.fill"; size: 14; color: VeskTheme.accent }
                VeskText { text: L10n.string("执行回执"); font.pixelSize: 14; font.bold: true; color: VeskTheme.textPrimary }
            }
            ColumnLayout {
                visible: result.receipt.hasList === true
                Layout.fillWidth: true
                spacing: 10
                // One grid for the lines: its label column is as wide as the widest label's own
                // text from the first layout on. A width measured apart and handed to each line
                // arrived after the lines were laid out, and a line with a short value kept the
                // narrower column, its label running into the value.
                GridLayout {
                    objectName: "receiptLines"
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 8
                    rowSpacing: 10
                    ReceiptLabel { text: L10n.string("结果：") }
                    ReceiptValue { text: result.receipt.summary || "" }
                    ReceiptLabel { text: L10n.string("产物：") }
                    ReceiptValue { text: result.receipt.deliverable || "" }
                    ReceiptLabel { visible: (result.receipt.tests || "") !== ""; text: L10n.string("验证：") }
                    ReceiptValue { visible: (result.receipt.tests || "") !== ""; text: result.receipt.tests || "" }
                }
                ColumnLayout {
                    visible: (result.receipt.raw || "") !== ""
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    spacing: 8
                    Rectangle { Layout.fillWidth: true; Layout.bottomMargin: 2; implicitHeight: 1; color: VeskTheme.separator }
                    VeskPressable {
                        id: rawToggle
                        objectName: "rawToggle"
                        Layout.fillWidth: true
                        text: L10n.string("查看完整会话与排查过程")
                        accessibleExpandable: true
                        accessibleExpanded: result.model.rawExpanded
                        topPadding: 3; bottomPadding: 3
                        onClicked: result.model.toggleRaw()
                        background: Item {}
                        contentItem: RowLayout {
                            spacing: 6
                            SystemSymbol {
                                Layout.preferredWidth: 12
                                name: "chevron.right"; size: 10; color: VeskTheme.accent
                                rotation: result.model.rawExpanded ? 90 : 0
                                Behavior on rotation { NumberAnimation { duration: 160; easing.type: Easing.InOutQuad } }
                            }
                            VeskText { text: rawToggle.text; font.pixelSize: 13; font.weight: Font.Medium; color: VeskTheme.accent }
                            Item { Layout.fillWidth: true }
                        }
                    }
                    Rectangle {
                        visible: result.model.rawExpanded
                        Layout.fillWidth: true
                        implicitWidth: Math.ceil(rawText.implicitWidth) + 20
                        implicitHeight: rawText.implicitHeight + 20
                        radius: 8
                        color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.55)
                        TextEdit {
                            id: rawText
                            objectName: "rawDialogue"
                            x: 10; y: 10
                            width: parent.width - 20
                            text: result.receipt.raw || ""
                            readOnly: true
                            Accessible.role: Accessible.StaticText; Accessible.name: text
                            selectByMouse: true
                            font.pixelSize: 12
                            color: VeskTheme.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
            VeskText {
                objectName: "receiptLine"
                visible: result.receipt.hasList === false
                Layout.fillWidth: true
                text: result.receipt.line || ""
                font.pixelSize: 14
                color: result.receipt.muted ? VeskTheme.textMuted : VeskTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }

    // --- Failed or incomplete ---
    Rectangle {
        objectName: "failedCard"
        visible: result.model.found && result.model.reasons.length > 0
        Layout.fillWidth: true
        implicitHeight: failedColumn.implicitHeight + 24
        radius: 12
        color: VeskTheme.withOpacity(VeskTheme.warning, 0.08)
        border.width: 1
        border.color: VeskTheme.withOpacity(VeskTheme.warning, 0.3)
        ColumnLayout {
            id: failedColumn
            x: 12; y: 12
            width: parent.width - 24
            spacing: 12
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                SystemSymbol { name: "exclamationmark.triangle.fill"; size: 14; color: VeskTheme.warning }
                VeskText { text: L10n.string("失败 / 未完成"); font.pixelSize: 14; font.bold: true; color: VeskTheme.textPrimary }
                Item { Layout.fillWidth: true }
                VeskPressable {
                    id: retryButton
                    objectName: "retryButton"
                    visible: result.model.canRetry
                    enabled: result.model.retryEnabled
                    text: result.model.retrying ? L10n.string("重试中…") : L10n.string("行内重试")
                    leftPadding: 11; rightPadding: 11; topPadding: 5; bottomPadding: 5
                    onClicked: result.model.retry()
                    background: Rectangle {
                        radius: 6
                        color: VeskTheme.withOpacity(VeskTheme.accent, retryButton.enabled ? 0.14 : 0.06)
                        border.width: 1
                        border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.3)
                    }
                    contentItem: RowLayout {
                        spacing: 5
                        SystemSymbol { name: "arrow.clockwise"; size: 11; font.weight: Font.DemiBold; color: retryButton.enabled ? VeskTheme.accent : VeskTheme.textMuted }
                        VeskText { text: retryButton.text; font.pixelSize: 12; font.weight: Font.DemiBold; color: retryButton.enabled ? VeskTheme.accent : VeskTheme.textMuted }
                    }
                }
            }
            // Made again with each run shown: in a positioner, not in a layout, which keeps the
            // rows it lost until its next pass (a width change before that laid out the freed rows).
            Column {
                id: reasonColumn
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: result.model.reasons
                    RowLayout {
                        id: reasonRow
                        required property var modelData
                        width: reasonColumn.width
                        spacing: 8
                        SystemSymbol {
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 1
                            name: reasonRow.modelData.incomplete ? "exclamationmark.circle.fill" : "xmark.circle.fill"
                            size: 14
                            color: reasonRow.modelData.incomplete ? VeskTheme.warning : VeskTheme.danger
                        }
                        TextEdit {
                            Layout.fillWidth: true
                            text: reasonRow.modelData.text
                            readOnly: true
                            Accessible.role: Accessible.StaticText; Accessible.name: text
                            selectByMouse: true
                            font.pixelSize: 14
                            color: VeskTheme.textPrimary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }

    // --- Undo window ---
    // The countdown ends by itself, under a pointer that may rest on the buttons below.
    VeskNoticeRoom {
        shown: result.model.found && result.model.undoSection.state === "undone"
        Layout.fillWidth: true
        Rectangle {
            objectName: "undoNotice"
            width: parent.width
            implicitHeight: undoneRow.implicitHeight + 20
            radius: 8
            color: VeskTheme.withOpacity(VeskTheme.warning, 0.08)
            RowLayout {
                id: undoneRow
                x: 10; y: 10
                width: parent.width - 20
                spacing: 8
                SystemSymbol { name: "arrow.uturn.backward.circle.fill"; size: 14; color: VeskTheme.warning }
                VeskText { Layout.fillWidth: true; text: L10n.string("已撤销，转为人工接管。"); font.pixelSize: 14; color: VeskTheme.textSecondary; wrapMode: Text.Wrap }
            }
        }
    }
    VeskNoticeRoom {
        shown: result.model.found && result.model.undoSection.state === "countdown"
        Layout.fillWidth: true
        Rectangle {
            objectName: "undoCountdown"
            width: parent.width
            implicitHeight: countdownRow.implicitHeight + 24
            radius: 8
            color: VeskTheme.withOpacity(VeskTheme.accent, 0.08)
            border.width: 1
            border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.2)
            RowLayout {
                id: countdownRow
                x: 12; y: 12
                width: parent.width - 24
                spacing: 8
                SystemSymbol { name: "timer"; size: 14; color: VeskTheme.accent }
                VeskText { text: L10n.string("可撤销"); font.pixelSize: 14; font.weight: Font.DemiBold; color: VeskTheme.textPrimary }
                VeskText { objectName: "undoCountdownText"; Layout.fillWidth: true; text: result.model.undoSection.text || ""; font.pixelSize: 13; color: VeskTheme.textSecondary; wrapMode: Text.Wrap }
            }
        }
    }

    RollbackAdvice {
        visible: result.model.found && result.model.rollback.length > 0
        Layout.fillWidth: true
        suggestions: result.model.rollback
    }

    Item { visible: result.model.found; Layout.minimumHeight: 12; implicitHeight: 12 }

    // --- Closing actions ---
    RowLayout {
        objectName: "resultFooter"
        // A hand-off withdrawn before it was sent has nothing to undo, take over or complete.
        visible: result.model.found && !result.model.withdrawn
        Layout.fillWidth: true
        spacing: 10
        FooterButton {
            objectName: "undoButton"
            enabled: result.model.canUndo
            text: L10n.string("撤销")
            symbol: "arrow.uturn.backward"
            tint: enabled ? VeskTheme.danger : VeskTheme.textMuted
            fill: enabled ? VeskTheme.withOpacity(VeskTheme.danger, 0.1) : VeskTheme.cardBg
            outline: enabled ? VeskTheme.withOpacity(VeskTheme.danger, 0.3) : VeskTheme.withOpacity(VeskTheme.separator, 0.6)
            onClicked: result.model.undo()
        }
        FooterButton {
            objectName: "takeoverButton"
            enabled: !result.model.takeoverDone
            text: result.model.takeoverDone ? L10n.string("已接管") : L10n.string("手动接管")
            symbol: "hand.raised"
            tint: enabled ? VeskTheme.textPrimary : VeskTheme.textMuted
            outline: VeskTheme.withOpacity(VeskTheme.separator, 0.75)
            onClicked: result.model.takeOver()
        }
        Item { Layout.fillWidth: true }
        FooterButton {
            objectName: "completeButton"
            visible: result.model.showComplete
            text: L10n.string("已完成")
            symbol: "checkmark"
            strong: true
            tint: VeskTheme.onAccent
            fill: VeskTheme.success
            rightPadding: 16; leftPadding: 16
            onClicked: result.model.complete()
        }
    }
}
