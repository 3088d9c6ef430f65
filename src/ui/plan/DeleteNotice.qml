import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// What the last delete did: moved to the recycle bin (with "撤销"), or why nothing was deleted.
Rectangle {
    id: notice
    required property DayListModel list
    objectName: "deleteNotice"
    // Its height follows what it says, not whether it is seen: a place that holds it shows it by
    // the height it measures.
    visible: list.deleteNotice.length > 0
    implicitHeight: list.deleteNotice.length > 0 ? row.implicitHeight + 16 : 0
    radius: 8
    color: VeskTheme.withOpacity(list.deleteNoticeIsError ? VeskTheme.danger : VeskTheme.accent, 0.08)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: list.deleteNotice

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8
        VeskText {
            Layout.fillWidth: true
            text: notice.list.deleteNotice
            font.pixelSize: 11
            color: notice.list.deleteNoticeIsError ? VeskTheme.danger : VeskTheme.textPrimary
            wrapMode: Text.Wrap
        }
        VeskPressable {
            id: undo
            objectName: "undoDelete"
            visible: notice.list.canUndoDelete
            text: L10n.string("撤销")
            onClicked: notice.list.undoDelete()
            contentItem: VeskText { text: undo.text; font.pixelSize: 11; font.weight: Font.DemiBold; color: VeskTheme.accent }
        }
        VeskPressable {
            id: close
            text: L10n.string("知道了")
            onClicked: notice.list.dismissDeleteNotice()
            contentItem: VeskText { text: close.text; font.pixelSize: 10; color: VeskTheme.textMuted }
        }
    }
}
