import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.Onboarding
import Vesk.Ui.Shell

// Which screen fills the window: the sign-in gate, the first-run wizard or the dashboard; a change
// of screen cross-fades over 0.3 s.
Rectangle {
    id: root
    property ShellModel shell: null
    color: VeskTheme.windowBg
    readonly property bool dashboardShown: shell !== null && shell.screenName === "dashboard" && dashboardView.item !== null
    readonly property int minimumContentWidth: dashboardShown ? dashboardView.item.minimumWidth : 0
    readonly property int minimumContentHeight: dashboardShown ? dashboardView.item.minimumHeight : 0

    component ScreenLayer: FocusScope {
        id: layer
        property bool shown
        default property alias content: holder.data
        anchors.fill: parent
        opacity: shown ? 1 : 0
        visible: opacity > 0
        focus: shown
        Behavior on opacity {
            NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
        }
        Item {
            id: holder
            anchors.fill: parent
        }
    }

    ScreenLayer {
        shown: root.shell !== null && root.shell.screenName === "signInGate"
        Loader {
            objectName: "signInGate"
            anchors.fill: parent
            active: parent.parent.visible
            focus: true
            sourceComponent: LoginGateView { shell: root.shell }
        }
    }
    ScreenLayer {
        shown: root.shell !== null && root.shell.screenName === "onboarding"
        Loader {
            objectName: "onboarding"
            anchors.fill: parent
            active: parent.parent.visible && root.shell.onboarding !== null
            focus: true
            // The wizard of this showing, kept while its view fades out.
            sourceComponent: OnboardingView { model: root.shell.onboarding }
        }
    }
    ScreenLayer {
        shown: root.shell !== null && root.shell.screenName === "dashboard"
        Loader {
            id: dashboardView
            objectName: "dashboard"
            anchors.fill: parent
            active: parent.parent.visible
            focus: true
            sourceComponent: DashboardView { model: root.shell.dashboard }
        }
    }
    // A website login waiting for the user's approval, over whichever screen shows.
    WebLoginApprovalSheet {
        model: root.shell ? root.shell.webLoginSheet : null
    }
}
