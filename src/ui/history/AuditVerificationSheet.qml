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
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 32
            color: VeskTheme.withOpacity(VeskTheme.cardBg, 0.5)
            radius: 12
            RowLayout {
                id: header
                x: 24; y: 16
                width: parent.width - 48
                spacing: 12
                Rectangle {
                    implicitWidth: 38; implicitHeight: 38; radius: 9
                    color: VeskTheme.withOpacity(VeskTheme.accent, 0.14)
                    SystemSymbol { anchors.centerIn: parent; name: "list.clipboard"; size: 16; color: VeskTheme.accent }
                }
                ColumnLayout {
                    spacing: 4
                    VeskText { text: L10n.string("分发前核对过什么"); font.pixelSize: 17; font.bold: true; color: VeskTheme.textPrimary }
                    RowLayout {
                        spacing: 8
                        Rectangle {
                            implicitWidth: toolName.implicitWidth + 14
                            implicitHeight: toolName.implicitHeight + 4
                            radius: 5
                            color: VeskTheme.cardHoverBg
                            VeskText { id: toolName; anchors.centerIn: parent; text: sheet.run.target || ""; font.pixelSize: 12; font.weight: Font.DemiBold; color: VeskTheme.textSecondary }
                        }
                        RowLayout {
                            spacing: 4
                            Rectangle { implicitWidth: 6; implicitHeight: 6; radius: 3; color: sheet.stateColor }
                            VeskText { objectName: "auditState"; text: L10n.string(sheet.run.stateLabel || ""); font.pixelSize: 12; font.weight: Font.DemiBold; color: sheet.stateColor }
                        }
                        VeskText { text: L10n.string("·"); font.pixelSize: 12; color: VeskTheme.textMuted }
                        VeskText { objectName: "auditTime"; text: sheet.run.updated || ""; font.pixelSize: 12; color: VeskTheme.textMuted }
                    }
                }
                Item { Layout.fillWidth: true }
                VeskPressable {
                    id: copyButton
                    objectName: "auditCopy"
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
                    objectName: "auditCloseX"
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
        ScrollView {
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
