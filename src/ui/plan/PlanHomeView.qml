import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The plan screen: the today page, or the tab bar of the tasks page over the pending list, the
// today-tasks desk or the calendar; and the sheet of older and archived suggestions.
Rectangle {
    id: view
    required property PlanHomeModel model
    // The least width the tasks page can be laid out in: its tab row whole (its controls wrap under
    // the tabs). The calendar pane and the today page flow into the least window width.
    readonly property int leastWidth: page.item && page.item.leastWidth !== undefined ? page.item.leastWidth : 0

    color: VeskTheme.windowBg
    Accessible.role: Accessible.Pane
    Accessible.name: model.pageTitle
    Component.onCompleted: model.appear()
    Component.onDestruction: model.disappear()

    Loader {
        id: page
        anchors.fill: parent
        sourceComponent: view.model.face === "today" ? todayPage : tasksPage
    }

    Component {
        id: todayPage
        TodayPage { model: view.model }
    }
    // The tasks face by its address: the today page, which the window opens on, reads and
    // compiles only its own views; the tasks page's (the pending list, the desk, the calendar and
    // their cards) are read when it first shows, or ahead of that once the window has drawn.
    Component {
        id: tasksPage
        Loader {
            readonly property int leastWidth: item && item.leastWidth !== undefined ? item.leastWidth : 0
            Component.onCompleted: setSource("qrc:/Vesk/Ui/Plan/TasksPage.qml", {model: view.model})
        }
    }

    // The sheets: each made when it first opens (see PlanSheet), its popup over the whole screen.
    PlanSheet {
        wanted: view.model.showStaleSuggestions
        sourceComponent: VeskSheet {
            parent: view
            objectName: "staleSheet"
            title: L10n.string("较早 / 已归档建议")
            modal: true
            focus: true
            anchors.centerIn: parent
            padding: 0
            width: Math.min(Math.max(520, view.width * 0.6), view.width - 40)
            height: Math.min(Math.max(420, view.height * 0.7), view.height - 40)
            visible: view.model.showStaleSuggestions
            onAboutToShow: staleSheet.active = true
            onClosed: view.model.showStaleSuggestions = false
            contentItem: Loader {
                id: staleSheet
                active: false
                sourceComponent: StaleSuggestionsSheet { model: view.model }
            }
        }
    }

    PlanSheet {
        wanted: view.model.showCorrectionSheet
        address: "qrc:/Vesk/Ui/Plan/PlanCorrectionSheet.qml"
        properties: ({model: view.model})
    }

    PlanSheet {
        wanted: view.model.showHistoryOrganizer
        sourceComponent: VeskSheet {
            parent: view
            objectName: "historyOrganizerSheet"
            title: L10n.string("历史整理结果")
            modal: true
            focus: true
            anchors.centerIn: parent
            padding: 0
            width: Math.min(Math.max(560, view.width * 0.6), view.width - 40)
            height: Math.min(Math.max(420, view.height * 0.8), view.height - 40)
            visible: view.model.showHistoryOrganizer
            onAboutToShow: historySheet.active = true
            onClosed: view.model.showHistoryOrganizer = false
            contentItem: Loader {
                id: historySheet
                active: false
                sourceComponent: HistoryOrganizerSheet { model: view.model }
            }
        }
    }

    PlanSheet {
        wanted: view.model.dayList.showAddTaskSheet
        sourceComponent: VeskSheet {
            parent: view
            objectName: "addTaskSheet"
            title: L10n.string("添加任务")
            modal: true
            focus: true
            anchors.centerIn: parent
            padding: 0
            width: Math.min(Math.max(400, view.width * 0.45), view.width - 40)
            height: Math.max(220, addTask.implicitHeight)
            visible: view.model.dayList.showAddTaskSheet
            onAboutToShow: addTask.active = true
            onOpened: addTask.item.focusInput()
            onClosed: view.model.dayList.showAddTaskSheet = false
            contentItem: Loader {
                id: addTask
                active: false
                sourceComponent: AddTaskSheet { list: view.model.dayList }
            }
        }
    }

    PlanSheet {
        wanted: view.model.dayList.showGroupEditor
        sourceComponent: VeskSheet {
            parent: view
            objectName: "groupEditorSheet"
            title: L10n.string("重命名任务组")
            modal: true
            focus: true
            anchors.centerIn: parent
            padding: 0
            width: Math.min(420, view.width - 40)
            height: groupEditor.implicitHeight
            visible: view.model.dayList.showGroupEditor
            onAboutToShow: groupEditor.active = true
            onOpened: groupEditor.item.focusInput()
            onClosed: view.model.dayList.showGroupEditor = false
            contentItem: Loader {
                id: groupEditor
                active: false
                sourceComponent: GroupEditorSheet { list: view.model.dayList }
            }
        }
    }

    PlanSheet {
        wanted: view.model.editor.isOpen
        sourceComponent: VeskSheet {
            parent: view
            objectName: "itemEditorSheet"
            title: L10n.string("编辑任务")
            modal: true
            focus: true
            anchors.centerIn: parent
            padding: 0
            width: Math.min(Math.max(520, view.width * 0.55), view.width - 40)
            height: Math.min(Math.max(500, view.height * 0.85), view.height - 40)
            visible: view.model.editor.isOpen
            onAboutToShow: itemEditor.active = true
            onOpened: itemEditor.item.focusFirst()
            onClosed: view.model.editor.cancel()
            contentItem: Loader {
                id: itemEditor
                active: false
                sourceComponent: PlanItemEditor {
                    editor: view.model.editor
                    sheetRoomWidth: view.width
                    sheetRoomHeight: view.height
                }
            }
        }
    }

    PlanSheet {
        wanted: view.model.dispatch !== null && view.model.dispatch.hasPreview
        sourceComponent: VeskSheet {
            parent: view
            objectName: "dispatchPreviewSheet"
            title: view.model.dispatch !== null && view.model.dispatch.preview ? view.model.dispatch.preview.title || "" : ""
            modal: true
            focus: true
            anchors.centerIn: parent
            padding: 20
            width: Math.min(680, view.width - 40)
            height: Math.min(560, view.height - 40)
            visible: view.model.dispatch !== null && view.model.dispatch.hasPreview
            onAboutToShow: view.model.dispatch.previewShown()
            // Closed without a button (Esc): the prepared run is cancelled. A press on the dim beside
            // it closes nothing, as with every kit sheet: a slip there would cancel the run.
            onClosed: if (view.model.dispatch.hasPreview) view.model.dispatch.dismissPreview()
            contentItem: Loader {
                active: view.model.dispatch !== null && view.model.dispatch.hasPreview
                // As tall as the sheet, told so: left to the loader, the preview kept growing with its
                // card past the sheet's bottom (and its send button out of the window) once the
                // window had less room than the card, as under the analysis banner.
                sourceComponent: DispatchPreviewSheet { dispatch: view.model.dispatch; height: parent ? parent.height : 0 }
            }
        }
    }

    PlanSheet {
        wanted: view.model.dispatch !== null && view.model.dispatch.showManualResult
        sourceComponent: VeskSheet {
            parent: view
            objectName: "manualResultSheet"
            title: L10n.string("粘贴执行结果")
            modal: true
            focus: true
            anchors.centerIn: parent
            padding: 24
            width: Math.min(Math.max(460, view.width * 0.45), view.width - 40)
            // Tall enough for its content (the explanation wraps onto more lines in a narrow
            // window) within the window; where the window is shorter, the answer's field gives way.
            height: Math.min(Math.max(320, view.height * 0.5, implicitContentHeight + topPadding + bottomPadding), view.height - 40)
            visible: view.model.dispatch !== null && view.model.dispatch.showManualResult
            onClosed: if (view.model.dispatch.showManualResult) view.model.dispatch.cancelManualResult()
            contentItem: Loader {
                active: view.model.dispatch !== null && view.model.dispatch.showManualResult
                sourceComponent: ManualResultSheet { dispatch: view.model.dispatch }
            }
        }
    }
}
