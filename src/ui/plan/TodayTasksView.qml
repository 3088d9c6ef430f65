import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The today-tasks tab: the task desk, the notices, and the place of the day's task list (not part
// of this build).
TaskListViewport {
    id: viewport
    required property PlanHomeModel model
    spacing: 24

    TaskDesk {
        width: viewport.columnWidth
        model: viewport.model
    }
    AcceptNoticeBanner {
        width: viewport.columnWidth
        model: viewport.model
    }
    NoticeLine {
        width: viewport.columnWidth
        text: viewport.model.dispatchNoticeText
        dismissAction: function() { viewport.model.dismissDispatchNotice() }
    }
    NoticeLine {
        width: viewport.columnWidth
        text: viewport.model.saveError
    }
    Text {
        objectName: "dayListPlaceholder"
        width: viewport.columnWidth
        topPadding: 24
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: L10n.string("当天的任务列表还在制作中，完成后会出现在这里。")
        font.pixelSize: 13
        color: VeskTheme.textMuted
    }
}
