import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.Shell

// Which screen fills the window: the sign-in gate, the first-run wizard or the dashboard; a change
// of screen cross-fades over 0.3 s.
Rectangle {
    id: root
    property ShellModel shell: null
    color: VeskTheme.windowBg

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
            // Each screen is loaded by its address, so that only the shown one's types are read
            // and compiled at start (the window opens on one of the three).
            Component.onCompleted: setSource("qrc:/Vesk/Ui/Shell/LoginGateView.qml", {shell: root.shell})
        }
    }
    ScreenLayer {
        shown: root.shell !== null && root.shell.screenName === "onboarding"
        Loader {
            id: onboardingView
            objectName: "onboarding"
            anchors.fill: parent
            active: parent.parent.visible && root.shell.onboarding !== null
            focus: true
            // The wizard of this showing, kept while its view fades out; a new showing's wizard
            // gets a view of its own.
            function load() {
                if (root.shell && root.shell.onboarding)
                    setSource("qrc:/Vesk/Ui/Onboarding/OnboardingView.qml", {model: root.shell.onboarding})
            }
            Component.onCompleted: load()
            Connections {
                target: root.shell
                function onOnboardingChanged() { onboardingView.load() }
            }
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
            Component.onCompleted: setSource("qrc:/Vesk/Ui/Shell/DashboardView.qml", {model: root.shell.dashboard})
        }
    }
    // A website login waiting for the user's approval, over whichever screen shows.
    WebLoginApprovalSheet {
        model: root.shell ? root.shell.webLoginSheet : null
    }
}
