import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The composer under the messages: the slash skills, then the card with the queued follow-ups,
// the quoted reply, the notice, the staged files, the import's progress, the files that failed,
// the text and the row with the attachment button, the Return hint and send or stop. Files dropped
// on the card are attached.
ColumnLayout {
    id: composer
    required property ChatPageModel model
    property alias field: input
    spacing: 8

    SlashSuggestionList {
        objectName: "composerSuggestions"
        Layout.fillWidth: true
        suggestions: composer.model.suggestions
        onPicked: (completion) => composer.model.pickSuggestion(completion, false)
    }

    ComposerSurface {
        objectName: "composerCard"
        acceptsFiles: true
        onFilesDropped: (urls, drop) => { if (composer.model.importAttachmentURLs(urls)) drop.accept() }
        Layout.fillWidth: true
        focused: input.edit.activeFocus
        working: composer.model.isResponding
        flareTrigger: composer.model.composerFlareTrigger

        ColumnLayout {
            width: parent.width
            spacing: 0

            VeskNoticeRoom {
                shown: composer.model.inFlightCount >= 2
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 10
                Rectangle {
                    width: parent.width
                    objectName: "queuedBanner"
                    implicitWidth: Math.ceil(queued.implicitWidth) + 31
                    implicitHeight: queued.implicitHeight + 10
                    radius: 8
                    color: VeskTheme.withOpacity(VeskTheme.accent, 0.08)
                    Rectangle {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: 5
                        height: 5
                        radius: 2.5
                        color: VeskTheme.accent
                    }
                    VeskText {
                        id: queued
                        anchors.verticalCenter: parent.verticalCenter
                        x: 21
                        width: parent.width - 31
                        wrapMode: Text.Wrap
                        text: L10n.format("已入队 %lld 条追问 · 当前回应完成后按序处理", [composer.model.inFlightCount - 1])
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: VeskTheme.textSecondary
                    }
                }
            }

            Rectangle {
                objectName: "quotePreview"
                visible: composer.model.quoted.id !== undefined
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                Layout.topMargin: 10
                implicitHeight: quoteRow.implicitHeight + 16
                radius: 11
                color: VeskTheme.withOpacity(VeskTheme.hoverBg, 0.9)
                border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.22)
                RowLayout {
                    id: quoteRow
                    anchors.fill: parent
                    anchors.leftMargin: 11
                    anchors.rightMargin: 11
                    anchors.topMargin: 8
                    anchors.bottomMargin: 8
                    spacing: 8
                    SystemSymbol { Layout.alignment: Qt.AlignTop; name: "quote.opening"; size: 10; color: VeskTheme.accent }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        VeskText { text: L10n.string("引用 Vesk 的回应"); font.pixelSize: 10; font.weight: Font.DemiBold; color: VeskTheme.textMuted }
                        VeskText {
                            Layout.fillWidth: true
                            text: composer.model.quoted.text || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: VeskTheme.textSecondary
                            wrapMode: Text.Wrap
                            maximumLineCount: composer.model.quotePreviewExpanded ? 6 : 1
                            elide: Text.ElideRight
                        }
                    }
                    ToolButton {
                        Accessible.name: L10n.string(composer.model.quotePreviewExpanded ? "收起引用原文" : "展开引用原文")
                        contentItem: SystemSymbol {
                            name: "chevron.down"; size: 10; color: VeskTheme.textMuted
                            rotation: composer.model.quotePreviewExpanded ? 180 : 0
                        }
                        background: Item {}
                        onClicked: composer.model.quotePreviewExpanded = !composer.model.quotePreviewExpanded
                    }
                    ToolButton {
                        objectName: "cancelQuote"
                        Accessible.name: L10n.string("取消引用")
                        contentItem: SystemSymbol { name: "xmark.circle.fill"; size: 12; color: VeskTheme.textMuted }
                        background: Item {}
                        onClicked: composer.model.cancelQuote()
                    }
                }
            }

            // The notice, the files, the reading's progress and the files that failed answer what
            // the user did (picked, dropped or pasted files, sent a message), and Return sends the
            // files: each shows at once, wherever the pointer rests.
            VeskNoticeRoom {
                shown: composer.model.attachmentNotice !== ""
                area: null
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                Layout.topMargin: 10
                Rectangle {
                    width: parent.width
                    objectName: "attachmentNotice"
                    implicitHeight: noticeRow.implicitHeight + 16
                    radius: 11
                    color: VeskTheme.withOpacity(VeskTheme.hoverBg, 0.9)
                    RowLayout {
                        id: noticeRow
                        anchors.fill: parent
                        anchors.leftMargin: 11
                        anchors.rightMargin: 11
                        anchors.topMargin: 8
                        anchors.bottomMargin: 8
                        spacing: 8
                        SystemSymbol { Layout.alignment: Qt.AlignTop; name: "exclamationmark.circle"; size: 11; color: VeskTheme.warning }
                        VeskText {
                            Layout.fillWidth: true
                            text: composer.model.attachmentNotice
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: VeskTheme.textSecondary
                            wrapMode: Text.Wrap
                        }
                        ToolButton {
                            Accessible.name: L10n.string("关闭提示")
                            contentItem: SystemSymbol { name: "xmark.circle.fill"; size: 12; color: VeskTheme.textMuted }
                            background: Item {}
                            onClicked: composer.model.closeNotice()
                        }
                    }
                }
            }

            // A file staged or taken away makes the rows again: in a positioner, not in a layout, which
            // keeps the rows it lost until its next pass (a width change before that laid out the
            // freed rows).
            VeskNoticeRoom {
                shown: composer.model.stagedAttachments.length > 0
                area: null
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                Layout.topMargin: 10
                Column {
                    width: parent.width
                    id: stagedColumn
                    objectName: "stagedAttachments"
                    spacing: 6
                    Repeater {
                        model: composer.model.stagedAttachments
                        Rectangle {
                            required property var modelData
                            width: stagedColumn.width
                            implicitHeight: stagedRow.implicitHeight + 12
                            radius: 11
                            color: VeskTheme.withOpacity(VeskTheme.hoverBg, 0.9)
                            RowLayout {
                                id: stagedRow
                                anchors.fill: parent
                                anchors.leftMargin: 11
                                anchors.rightMargin: 11
                                spacing: 8
                                Image {
                                    visible: modelData.thumbnail !== ""
                                    source: modelData.thumbnail
                                    Layout.preferredWidth: 40
                                    Layout.preferredHeight: 40
                                    fillMode: Image.PreserveAspectCrop
                                    asynchronous: false
                                    Accessible.name: L10n.format("图片附件%@", [modelData.fileName])
                                }
                                SystemSymbol { visible: modelData.thumbnail === ""; name: "doc.text"; size: 11; color: VeskTheme.accent }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 1
                                    VeskText { Layout.fillWidth: true; text: modelData.fileName; textFormat: Text.PlainText; elide: Text.ElideMiddle
                                           font.pixelSize: 12; font.weight: Font.Medium; color: VeskTheme.textPrimary }
                                    VeskText { text: modelData.size; font.pixelSize: 10; color: VeskTheme.textMuted }
                                }
                                ToolButton {
                                    objectName: "removeAttachment:" + modelData.fileName
                                    Accessible.name: L10n.format("移除附件%@", [modelData.fileName])
                                    contentItem: SystemSymbol { name: "xmark.circle.fill"; size: 12; color: VeskTheme.textMuted }
                                    background: Item {}
                                    onClicked: composer.model.removeAttachment(modelData.id)
                                }
                            }
                        }
                    }
                }
            }

            VeskNoticeRoom {
                shown: composer.model.importProgress >= 0
                area: null
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                Layout.topMargin: 10
                Rectangle {
                    width: parent.width
                    objectName: "importProgress"
                    implicitHeight: progressRow.implicitHeight + 16
                    radius: 11
                    color: VeskTheme.withOpacity(VeskTheme.hoverBg, 0.9)
                    readonly property real value: Math.max(0, Math.min(1, composer.model.importProgress))
                    RowLayout {
                        id: progressRow
                        anchors.fill: parent
                        anchors.leftMargin: 11
                        anchors.rightMargin: 11
                        spacing: 8
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            VeskText {
                                Layout.fillWidth: true
                                text: composer.model.importingName !== "" ? L10n.format("正在读取「%@」…", [composer.model.importingName])
                                                                            : L10n.format("正在读取%@…", [L10n.string("附件")])
                                font.pixelSize: 11
                                color: VeskTheme.textSecondary
                                elide: Text.ElideMiddle
                            }
                            ProgressBar { Layout.fillWidth: true; from: 0; to: 1; value: parent.parent.parent.value }
                        }
                        VeskText { text: Math.floor(parent.parent.value * 100) + "%"; font.pixelSize: 10; color: VeskTheme.textMuted }
                    }
                }
            }

            // A failure added or cleared makes the rows again: in a positioner, not in a layout, which
            // keeps the rows it lost until its next pass (a width change before that laid out the
            // freed rows).
            VeskNoticeRoom {
                shown: composer.model.failedImports.length > 0
                area: null
                failure: true
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                Layout.topMargin: 10
                Column {
                    width: parent.width
                    id: failedColumn
                    objectName: "failedImports"
                    spacing: 6
                    Repeater {
                        model: composer.model.failedImports
                        Rectangle {
                            required property var modelData
                            width: failedColumn.width
                            implicitHeight: failedRow.implicitHeight + 12
                            radius: 11
                            color: VeskTheme.withOpacity(VeskTheme.hoverBg, 0.9)
                            RowLayout {
                                id: failedRow
                                anchors.fill: parent
                                anchors.leftMargin: 11
                                anchors.rightMargin: 11
                                spacing: 8
                                SystemSymbol { name: "exclamationmark.triangle"; size: 11; color: VeskTheme.warning }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 1
                                    VeskText { Layout.fillWidth: true; text: modelData.fileName; textFormat: Text.PlainText; elide: Text.ElideMiddle
                                           font.pixelSize: 12; font.weight: Font.Medium; color: VeskTheme.textPrimary }
                                    VeskText { Layout.fillWidth: true; text: modelData.reason; textFormat: Text.PlainText; wrapMode: Text.Wrap
                                           maximumLineCount: 2; font.pixelSize: 10; color: VeskTheme.textMuted }
                                }
                                VeskMutedTextButton {
                                    text: L10n.string("重试")
                                    Accessible.name: L10n.format("重试%@", [modelData.fileName])
                                    onClicked: composer.model.retryImport(modelData.id)
                                }
                                ToolButton {
                                    Accessible.name: L10n.format("清除失败项%@", [modelData.fileName])
                                    contentItem: SystemSymbol { name: "xmark.circle.fill"; size: 12; color: VeskTheme.textMuted }
                                    background: Item {}
                                    onClicked: composer.model.clearFailedImport(modelData.id)
                                }
                            }
                        }
                    }
                }
            }

            ComposerField {
                id: input
                objectName: "composerField"
                Layout.fillWidth: true
                text: composer.model.inputText
                placeholderText: L10n.string("继续聊，或说“第一项加入日历”“交给千问办公”…")
                onEdited: (text) => composer.model.inputText = text
                onSubmitted: composer.model.send()
                onEscaped: composer.model.stop()
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 4
                Layout.bottomMargin: 11
                spacing: 8
                VeskPressable {
                    objectName: "attachButton"
                    implicitWidth: 26
                    implicitHeight: 26
                    focusRadius: 13
                    text: L10n.string("添加附件")
                    VeskToolTip {
                        visible: !!parent && parent.hovered
                        text: L10n.format("添加附件（文本/图片，每条消息最多 %lld 个、共 %@，其中图片最多 %lld 张）", [10, "30 MB", 1])
                    }
                    onClicked: composer.model.pickAttachments()
                    contentItem: SystemSymbol { name: "plus"; size: 13; font.weight: Font.Medium; color: VeskTheme.textSecondary }
                    background: Rectangle { radius: 13; color: VeskTheme.hoverBg }
                }
                ReturnHint {}
                Item { Layout.fillWidth: true }
                SendButton {
                    objectName: "sendButton"
                    hasText: composer.model.canSend
                    busy: composer.model.isResponding
                    onSend: composer.model.send()
                    onStop: composer.model.stop()
                }
            }
        }
    }
}
