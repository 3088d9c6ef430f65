import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// The read-only record of what the user confirmed before one run went out: its check card with
// the ticks stored for it, and its full prompt to copy. Nothing here writes a store. A kit sheet:
// it takes the keys while open (Tab goes round its own controls, Esc closes it).
VeskSheet {
    id: sheet
    required property var model
    readonly property var run: model.auditRun
    property bool copiedPrompt: false
    // The model names the run to audit; the sheet follows it (Esc closes it and clears the name).
    readonly property bool wanted: model.auditRun.id !== undefined
    onWantedChanged: wanted ? open() : close()

    title: L10n.string("分发前核对过什么")
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    onClosed: {
        copiedPrompt = false
        if (sheet.model.auditRun.id !== undefined)
            sheet.model.closeAudit()
    }
    // The sheet belongs to this visit of the history: gone with its page (the window went to
    // another page while it was open), it is not shown again when the history next opens.
    Component.onDestruction: if (sheet.model && sheet.model.auditRun.id !== undefined) sheet.model.closeAudit()

    // Each copy shows its confirmation for 1.8 s from the first press: a second press in that
    // time neither restarts nor extends it.
    Timer { id: copiedReset; interval: 1800; onTriggered: sheet.copiedPrompt = false }

    readonly property color stateColor: run.state === "inProgress" ? VeskTheme.accent
                                      : run.state === "failed" ? VeskTheme.danger
                                      : run.state === "completed" ? VeskTheme.success : VeskTheme.warning

    contentItem: ColumnLayout {
        spacing: 0

        // --- Header ---
        Rectangle {
            objectName: "auditSheetHeader"
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 32
            color: VeskTheme.withOpacity(VeskTheme.cardBg, 0.5)
            radius: 12
            GridLayout {
                id: header
                // Title, copy and close share one line where they fit; in a narrower sheet the copy
                // button goes under the title, so neither button is pushed past the sheet's edge.
                readonly property bool oneLine: width >= badge.implicitWidth + titleBlock.implicitWidth + closeX.implicitWidth
                                                         + 2 * columnSpacing
                                                         + (copyButton.visible ? copyButton.implicitWidth + columnSpacing : 0)
                // The title block's width when the copy button is under it.
                readonly property real titleRoom: width - badge.implicitWidth - closeX.implicitWidth - 2 * columnSpacing
                x: 24; y: 16
                width: parent.width - 48
                columns: oneLine ? 4 : 3
                columnSpacing: 12
                rowSpacing: 10
                Rectangle {
                    id: badge
                    Layout.row: 0; Layout.column: 0
                    implicitWidth: 38; implicitHeight: 38; radius: 9
                    color: VeskTheme.withOpacity(VeskTheme.accent, 0.14)
                    SystemSymbol { anchors.centerIn: parent; name: "list.clipboard"; size: 16; color: VeskTheme.accent }
                }
                ColumnLayout {
                    id: titleBlock
                    Layout.row: 0; Layout.column: 1
                    Layout.fillWidth: true
                    spacing: 4
                    VeskText {
                        objectName: "auditSheetTitle"
                        Layout.fillWidth: true
                        text: L10n.string("分发前核对过什么")
                        font.pixelSize: 17; font.bold: true; color: VeskTheme.textPrimary
                        wrapMode: Text.Wrap
                    }
                    // Tool, state and time on one line where they fit; in a narrow sheet the time
                    // goes under them rather than lose its end.
                    Item {
                        id: meta
                        readonly property real lineHeight: toolPill.implicitHeight
                        // Read off the header's own width, not this item's: the layout sets that
                        // from the height this chooses.
                        readonly property bool oneLine: header.oneLine || header.titleRoom >= implicitWidth
                        Layout.fillWidth: true
                        implicitWidth: toolPill.implicitWidth + stateRow.implicitWidth + metaDot.implicitWidth
                                       + auditTime.implicitWidth + 3 * metaStart.spacing
                        implicitHeight: oneLine ? lineHeight : 2 * lineHeight + 4
                        Row {
                            id: metaStart
                            spacing: 8
                            Rectangle {
                                id: toolPill
                                implicitWidth: toolName.implicitWidth + 14
                                implicitHeight: toolName.implicitHeight + 4
                                radius: 5
                                color: VeskTheme.cardHoverBg
                                VeskText { id: toolName; anchors.centerIn: parent; text: sheet.run.target || ""; font.pixelSize: 12; font.weight: Font.DemiBold; color: VeskTheme.textSecondary }
                            }
                            Row {
                                id: stateRow
                                height: meta.lineHeight
                                spacing: 4
                                Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 6; height: 6; radius: 3; color: sheet.stateColor }
                                VeskText { objectName: "auditState"; anchors.verticalCenter: parent.verticalCenter; text: L10n.string(sheet.run.stateLabel || ""); font.pixelSize: 12; font.weight: Font.DemiBold; color: sheet.stateColor }
                            }
                            VeskText { id: metaDot; visible: meta.oneLine; height: meta.lineHeight; verticalAlignment: Text.AlignVCenter; text: L10n.string("·"); font.pixelSize: 12; color: VeskTheme.textMuted }
                        }
                        VeskText {
                            id: auditTime
                            objectName: "auditTime"
                            x: meta.oneLine ? metaStart.width + metaStart.spacing : 0
                            y: meta.oneLine ? 0 : meta.lineHeight + 4
                            height: meta.lineHeight
                            verticalAlignment: Text.AlignVCenter
                            text: sheet.run.updated || ""
                            font.pixelSize: 12
                            color: VeskTheme.textMuted
                        }
                    }
                }
                VeskPressable {
                    id: copyButton
                    objectName: "auditCopy"
                    Layout.row: header.oneLine ? 0 : 1
                    Layout.column: header.oneLine ? 2 : 1
                    Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                    visible: sheet.run.canCopy === true
                    text: sheet.copiedPrompt ? L10n.string("已复制正文") : L10n.string("复制完整正文")
                    leftPadding: 12; rightPadding: 12; topPadding: 6; bottomPadding: 6
                    onClicked: {
                        sheet.model.copyAuditPrompt()
                        if (!sheet.copiedPrompt) {
                            sheet.copiedPrompt = true
                            copiedReset.restart()
                        }
                    }
                    background: Rectangle { radius: 7; color: VeskTheme.cardBg; border.width: 1; border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.8) }
                    contentItem: RowLayout {
                        spacing: 5
                        SystemSymbol {
                            name: sheet.copiedPrompt ? "checkmark" : "doc.on.doc"
                            size: 11.5
                            color: sheet.copiedPrompt ? VeskTheme.success : VeskTheme.textPrimary
                        }
                        VeskText {
                            text: copyButton.text
                            font.pixelSize: 13; font.weight: Font.Medium
                            color: sheet.copiedPrompt ? VeskTheme.success : VeskTheme.textPrimary
                        }
                    }
                }
                VeskPressable {
                    id: closeX
                    objectName: "auditCloseX"
                    Layout.row: 0
                    Layout.column: header.oneLine ? 3 : 2
                    text: L10n.string("关闭")
                    implicitWidth: 28; implicitHeight: 28
                    onClicked: sheet.close()
                    background: Rectangle { radius: 14; color: VeskTheme.cardBg; border.width: 1; border.color: VeskTheme.withOpacity(VeskTheme.separator, 0.6) }
                    contentItem: SystemSymbol { name: "xmark"; size: 12; color: VeskTheme.textSecondary }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.separator }

        // --- The check as it was confirmed ---
        VeskScrollView {
            id: auditScroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            DispatchVerificationCard {
                x: 24; y: 24
                width: auditScroll.availableWidth - 48
                card: sheet.run.card || ({})
                readOnly: true
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.separator }
        // --- Footer ---
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footer.implicitHeight + 28
            color: VeskTheme.withOpacity(VeskTheme.cardBg, 0.5)
            radius: 12
            RowLayout {
                id: footer
                x: 24; y: 14
                width: parent.width - 48
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.string("只读审计快照：完整还原本次派发前确认的目标、风险与外发正文。")
                    font.pixelSize: 12
                    color: VeskTheme.textMuted
                    wrapMode: Text.Wrap
                }
                VeskPressable {
                    id: closeButton
                    objectName: "auditClose"
                    text: L10n.string("关闭")
                    leftPadding: 20; rightPadding: 20; topPadding: 7; bottomPadding: 7
                    onClicked: sheet.close()
                    background: Rectangle { radius: 7; color: VeskTheme.accent }
                    contentItem: VeskText { text: closeButton.text; font.pixelSize: 13; font.weight: Font.DemiBold; color: VeskTheme.onAccent; horizontalAlignment: Text.AlignHCenter }
                }
            }
        }
    }
}
