import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The last accept notice, a success or an error, with "知道了"; takes no room without one. It goes
// by itself when its time is up, and may come with a late reply: its room waits a moment while the
// pointer rests (an error shows at once).
VeskNoticeRoom {
    id: banner
    required property PlanHomeModel model
    readonly property bool error: model.acceptNoticeIsError

    objectName: "acceptNotice"
    shown: model.hasAcceptNotice
    failure: banner.error

    Rectangle {
        width: parent.width
        implicitHeight: row.implicitHeight + 16
        radius: 8
        color: VeskTheme.withOpacity(banner.error ? VeskTheme.danger : VeskTheme.accent, 0.08)
        Accessible.role: Accessible.AlertMessage
        Accessible.name: banner.model.acceptNoticeText

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.margins: 8
            spacing: 6
            SystemSymbol {
                name: banner.error ? "exclamationmark.triangle.fill" : "checkmark.circle"
                size: 10
                color: banner.error ? VeskTheme.danger : VeskTheme.textSecondary
            }
            VeskText {
                objectName: "acceptNoticeText"
                Layout.fillWidth: true
                text: banner.model.acceptNoticeText
                font.pixelSize: 11
                color: banner.error ? VeskTheme.danger : VeskTheme.textSecondary
                wrapMode: Text.Wrap
            }
            VeskPressable {
                id: dismiss
                objectName: "acceptNoticeDismiss"
                Layout.leftMargin: 4
                text: L10n.string("知道了")
                leftPadding: 4
                rightPadding: 4
                topPadding: 2
                bottomPadding: 2
                onClicked: banner.model.dismissAcceptNotice()
                contentItem: VeskText {
                    text: dismiss.text
                    font.pixelSize: 10
                    color: VeskTheme.textMuted
                }
            }
        }
    }
}
