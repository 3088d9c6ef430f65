import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Chat
import Vesk.Ui.Kit
import Vesk.Ui.Shell

// The dashboard: the fixed 244-point sidebar (brand, page rows, account panel), a hairline, and
// the detail area showing the router's page, cross-fading over 0.2 s when it changes; the analysis
// banner lies over the top of the detail area.
FocusScope {
    id: dashboard
    required property DashboardModel model
    readonly property int selectedPage: model.router.selectedPage
    // The least room the shown page asks for, sidebar and hairline included. The window keeps the
    // size the user gave it: a page is laid out at this least size and the detail area scrolls
    // sideways (or down) to it where the window is smaller. The settings narrow their sidebar and
    // the task dispatch history shows one column to fit any width.
    readonly property int minimumWidth: 245 + pageLeastWidth
    // A page whose least width follows its content (the tasks page's tab row) says so itself.
    readonly property int pageLeastWidth: detail.front && detail.front.item && detail.front.item.leastWidth !== undefined
                                          ? detail.front.item.leastWidth : 0
    // (The settings fit the window's least height: their pages scroll, and their footer stays
    // in view at the bottom.)
    readonly property int minimumHeight: model.pagePosition === "history" ? 480 : 0

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // --- Sidebar ---
        Rectangle {
            objectName: "sidebar"
            Layout.preferredWidth: 244
            Layout.minimumWidth: 244
            Layout.maximumWidth: 244
            Layout.fillHeight: true
            color: VeskTheme.sidebarBg

            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 20
                    Layout.bottomMargin: 16
                    spacing: 8
                    VeskBrandMark { width: 25 }
                    VeskText {
                        text: L10n.string("Vesk")
                        font.family: "serif"
                        font.pixelSize: 18
                        font.bold: true
                        color: VeskTheme.textPrimary
                    }
                    Item { Layout.fillWidth: true }
                }
                Flickable {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    contentHeight: rows.implicitHeight + 4
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ColumnLayout {
                        id: rows
                        x: 12
                        y: 4
                        width: parent.width - 24
                        spacing: 2
                        SidebarNavRow {
                            objectName: "row:today"
                            symbol: "sun.max"
                            title: "今日"
                            selected: dashboard.selectedPage === 0
                            onClicked: dashboard.model.navigate(0)
                        }
                        SidebarNavRow {
                            objectName: "row:tasks"
                            symbol: "checklist"
                            title: "任务"
                            badge: dashboard.model.pendingCount
                            selected: dashboard.selectedPage === 2
                            onClicked: dashboard.model.navigate(2)
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            Layout.bottomMargin: 8
                            implicitHeight: 1
                            color: VeskTheme.separator
                        }
                        SidebarNavRow {
                            objectName: "row:insights"
                            symbol: "lightbulb.max"
                            title: "洞察"
                            selected: dashboard.selectedPage === 4
                            onClicked: dashboard.model.navigate(4)
                        }
                        SidebarNavRow {
                            objectName: "row:history"
                            symbol: "clock.arrow.circlepath"
                            title: "历史"
                            selected: dashboard.selectedPage === 5
                            onClicked: dashboard.model.navigate(5)
                        }
                        SidebarNavRow {
                            objectName: "row:connectors"
                            symbol: "arrow.triangle.2.circlepath"
                            title: "连接器"
                            selected: dashboard.selectedPage === 6
                            onClicked: dashboard.model.navigate(6)
                        }
                        Rectangle {
                            visible: dashboard.model.conversationList !== null
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            Layout.bottomMargin: 8
                            implicitHeight: 1
                            color: VeskTheme.separator
                        }
                        Loader {
                            objectName: "conversationList"
                            Layout.fillWidth: true
                            active: dashboard.model.conversationList !== null
                            sourceComponent: SidebarConversationList { model: dashboard.model.conversationList }
                        }
                    }
                }
                SidebarAccountPanel {
                    objectName: "accountPanel"
                    Layout.fillWidth: true
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    Layout.topMargin: 6
                    Layout.bottomMargin: 12
                    model: dashboard.model.accountPanel
                }
            }
        }
        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: VeskTheme.separator
        }

        // --- Detail area ---
        Rectangle {
            id: detail
            objectName: "detail"
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: VeskTheme.windowBg
            clip: true

            property string position: dashboard.model.pagePosition
            property Loader front: pageA
            onPositionChanged: detail.show()
            Component.onCompleted: detail.show()

            function show() {
                const incoming = detail.front === pageA && pageA.item ? pageB : pageA
                const outgoing = incoming === pageA ? pageB : pageA
                const placeholder = dashboard.model.placeholder
                // The pages made for their position: each stays until its view has gone.
                const ownPage = dashboard.model.insightsPage || dashboard.model.settingsPage
                if (dashboard.model.insightsPage)
                    incoming.setSource("qrc:/Vesk/Ui/Insights/InsightsPage.qml", {model: dashboard.model.insightsPage})
                else if (dashboard.model.planPage)
                    incoming.setSource("qrc:/Vesk/Ui/Plan/PlanHomeView.qml", {model: dashboard.model.planPage})
                else if (dashboard.model.settingsPage)
                    incoming.setSource("qrc:/Vesk/Ui/Settings/SettingsView.qml", {model: dashboard.model.settingsPage})
                else if (dashboard.model.historyPage)
                    incoming.setSource("qrc:/Vesk/Ui/History/HistoryPage.qml", {model: dashboard.model.historyPage})
                else if (dashboard.model.chatPage)
                    incoming.setSource("qrc:/Vesk/Ui/Chat/ChatView.qml", {model: dashboard.model.chatPage})
                else if (dashboard.model.workProfilePage)
                    incoming.setSource("qrc:/Vesk/Ui/WorkProfile/WorkProfilePage.qml", {model: dashboard.model.workProfilePage})
                else if (dashboard.model.connectorsPage)
                    incoming.setSource("qrc:/Vesk/Ui/Connectors/ConnectorsView.qml", {model: dashboard.model.connectorsPage})
                else
                    incoming.setSource("qrc:/Vesk/Ui/Shell/PagePlaceholder.qml",
                                       {title: placeholder.title || "", note: placeholder.note || ""})
                if (ownPage && incoming.item)
                    dashboard.model.keepForView(ownPage, incoming.item)
                incoming.z = 1
                outgoing.z = 0
                detail.front = incoming
                fadeIn.target = incoming
                fadeOut.target = outgoing
                fadeIn.restart()
                if (outgoing.item)
                    fadeOut.restart()
            }

            // The pages' tabs and headings sit at their very top, where the banner lies: while the
            // banner shows, the page starts below it (it covered the tabs of the history, insights
            // and tasks pages). A toast comes and goes with the model's replies: under a pointer
            // resting on the page, the page keeps its place for a moment (a failure shows at once).
            readonly property real pageTopInset: bannerPlace.implicitHeight
            Flickable {
                id: pageScroller
                objectName: "pageScroller"
                anchors.fill: parent
                anchors.topMargin: detail.pageTopInset
                contentWidth: Math.max(width, dashboard.minimumWidth - 245)
                contentHeight: Math.max(height, dashboard.minimumHeight - detail.pageTopInset)
                interactive: contentWidth > width + 0.5 || contentHeight > height + 0.5
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.horizontal: VeskScrollBar { policy: ScrollBar.AsNeeded }
                ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }
                Loader {
                    id: pageA
                    objectName: "pageA"
                    width: pageScroller.contentWidth
                    height: pageScroller.contentHeight
                    opacity: 0
                }
                Loader {
                    id: pageB
                    objectName: "pageB"
                    width: pageScroller.contentWidth
                    height: pageScroller.contentHeight
                    opacity: 0
                }
            }
            NumberAnimation {
                id: fadeIn
                property: "opacity"
                from: 0
                to: 1
                duration: 200
                easing.type: Easing.InOutQuad
            }
            NumberAnimation {
                id: fadeOut
                objectName: "pageFadeOut"
                property: "opacity"
                to: 0
                duration: 200
                easing.type: Easing.InOutQuad
                onFinished: if (target && target !== detail.front) target.source = ""
            }

            VeskNoticeRoom {
                id: bannerPlace
                z: 2
                anchors.top: parent.top
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(520, parent.width - 48)
                area: detail
                // What the banner has to say, not its height: hidden, it has none to measure.
                shown: dashboard.model.banner.storageFailure !== "" || dashboard.model.banner.hasToast
                       || dashboard.model.banner.hasFailure
                failure: dashboard.model.banner.storageFailure !== "" || dashboard.model.banner.hasFailure
                         || (dashboard.model.banner.hasToast && dashboard.model.banner.toastIsError)
                topPadding: 8
                bottomPadding: 8
                AnalysisBanner {
                    id: banner
                    objectName: "analysisBanner"
                    width: parent.width
                    model: dashboard.model.banner
                }
            }
        }
    }

    // --- Recording detail sheet ---
    // The kit's sheet: while a recording is open, it has the keyboard (Tab goes round its own
    // controls, never on behind the dim to the sidebar's record button) and Escape closes it.
    VeskSheet {
        id: detailSheet
        objectName: "sessionDetailSheet"
        title: L10n.string("录制详情")
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 1100)
        height: Math.min(parent.height - 40, 800)
        padding: 0
        closePolicy: Popup.CloseOnEscape
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }
        visible: dashboard.model.sessionDetail !== null
        onClosed: if (dashboard.model.sessionDetail !== null) dashboard.model.closeSessionDetail()
        contentItem: Loader {
            id: detailContent
            objectName: "sessionDetailContent"
            active: detailSheet.visible
            focus: true
            // By address, with the recording opened now: the sheet's types are read when a
            // recording is first opened, not with the window.
            function load() {
                setSource("qrc:/Vesk/Ui/SessionDetail/SessionDetailView.qml",
                          {model: dashboard.model.sessionDetail, closeAction: function() { dashboard.model.closeSessionDetail() },
                           focus: true})
            }
            onActiveChanged: if (active) load(); else source = ""
            Component.onCompleted: if (active) load()
        }
    }
}
