import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Chat
import Vesk.Ui.History

// "执行前核对": each draft with its tool menu and its pre-dispatch check (or its summary), then
// "确认派发", disabled until every high-risk action is ticked, and "取消".
Rectangle {
    id: card
    required property ChatReviewModel review
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: VeskTheme.withOpacity(VeskTheme.accent, 0.06)

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10
        RowLayout {
            spacing: 6
            SystemSymbol { name: "checklist"; size: 14; color: VeskTheme.accent }
            VeskText { text: L10n.string("执行前核对"); font.pixelSize: 14; font.weight: Font.DemiBold; color: VeskTheme.accent }
        }
        // The drafts are made again with each change of the check (a tick, another tool): in a
        // positioner, not right in this layout, which keeps the drafts it lost until its next pass
        // (a width change before that laid out the freed ones).
        Column {
            id: draftColumn
            Layout.fillWidth: true
            spacing: 10
            Repeater {
                model: card.review.rows
                ColumnLayout {
                    id: draft
                    required property var modelData
                    width: draftColumn.width
                    spacing: 6
                    VeskPressable {
                        objectName: "targetMenu"
                        visible: draft.modelData.isAgent
                        opensMenu: true
                        text: draft.modelData.menuTitle
                        contentItem: RowLayout {
                            spacing: 4
                            VeskText { text: draft.modelData.menuTitle; font.pixelSize: 12; color: VeskTheme.textPrimary }
                            SystemSymbol { name: "chevron.down"; size: 9; color: VeskTheme.textMuted }
                        }
                        background: Item {}
                        onClicked: targetMenu.popup()
                        VeskMenu {
                            id: targetMenu
                            title: draft.modelData.menuTitle
                            Repeater {
                                model: card.review.targetNames
                                VeskMenu.Entry {
                                    required property string modelData
                                    text: modelData
                                    onTriggered: card.review.setTarget(draft.modelData.id, modelData)
                                }
                            }
                        }
                    }
                    Loader {
                        Layout.fillWidth: true
                        active: draft.modelData.card.headline !== undefined
                        visible: active
                        sourceComponent: DispatchVerificationCard {
                            card: draft.modelData.card
                            compact: true
                            onAcknowledgementToggled: (id) => card.review.toggleAcknowledgement(id)
                        }
                    }
                    ColumnLayout {
                        visible: draft.modelData.card.headline === undefined
                        Layout.fillWidth: true
                        spacing: 4
                        VeskText { Layout.fillWidth: true; text: draft.modelData.title; textFormat: Text.PlainText; wrapMode: Text.Wrap
                               font.pixelSize: 13; font.weight: Font.DemiBold; color: VeskTheme.textPrimary }
                        VeskText { text: L10n.format("交给：%@", [draft.modelData.assignee]); font.pixelSize: 11; color: VeskTheme.textSecondary }
                        VeskText { visible: draft.modelData.detail !== ""; Layout.fillWidth: true; text: draft.modelData.detail; textFormat: Text.PlainText
                               wrapMode: Text.Wrap; font.pixelSize: 11; color: VeskTheme.textSecondary }
                    }
                }
            }
        }
        RowLayout {
            spacing: 8
            VeskGoldCapsuleButton {
                objectName: "confirmDispatch"
                text: L10n.string("确认派发")
                enabled: card.review.canConfirm
                opacity: enabled ? 1 : 0.5
                onClicked: card.review.confirm()
            }
            VeskMutedTextButton { objectName: "cancelReview"; text: L10n.string("取消"); onClicked: card.review.cancel() }
            Item { Layout.fillWidth: true }
        }
    }
}
