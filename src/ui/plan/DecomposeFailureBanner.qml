import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// Why the card's "AI 拆解" failed, in the user's language, with "重试" when another attempt may
// work, "复制详情" for the technical detail and "关闭". The card shows it only under the item
// whose decomposition failed.
Rectangle {
    id: banner
    required property DecompositionModel decomposition
    required property string itemId
    objectName: "decomposeFailureBanner"
    implicitHeight: content.implicitHeight + 16
    radius: 8
    color: VeskTheme.withOpacity(VeskTheme.danger, 0.08)

    component Action: VeskPressable {
        id: action
        property color tint: VeskTheme.textSecondary
        property bool strong: false
        contentItem: VeskText {
            text: action.text
            font.pixelSize: 11
            font.weight: action.strong ? Font.DemiBold : Font.Normal
            color: action.enabled ? action.tint : VeskTheme.textMuted
        }
    }

    RowLayout {
        id: content
        x: 12
        y: 8
        width: parent.width - 24
        spacing: 6
        SystemSymbol {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            name: "exclamationmark.triangle.fill"
            size: 10
            color: VeskTheme.danger
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            VeskText {
                objectName: "decomposeFailureMessage"
                Layout.fillWidth: true
                text: banner.decomposition.failureMessage
                font.pixelSize: 11
                color: VeskTheme.danger
                wrapMode: Text.Wrap
            }
            RowLayout {
                spacing: 12
                Action {
                    objectName: "decomposeRetry"
                    visible: banner.decomposition.failureIsRetriable
                    enabled: banner.decomposition.decomposingItemId === ""
                    text: L10n.string("重试")
                    tint: VeskTheme.accent
                    strong: true
                    onClicked: banner.decomposition.decomposeItem(banner.itemId)
                }
                Action {
                    objectName: "decomposeCopyDetail"
                    text: L10n.string("复制详情")
                    onClicked: banner.decomposition.copyFailureDetail()
                }
                Action {
                    objectName: "decomposeClose"
                    text: L10n.string("关闭")
                    onClicked: banner.decomposition.closeFailure()
                }
            }
        }
    }
}
