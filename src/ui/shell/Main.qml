import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit
import Vesk.Ui.Shell

// The main window. Its locale is set by the application (zh_CN, or en_US in an English run), and
// its whole content is built again when the appearance changes.
ApplicationWindow {
    id: window
    title: "Vesk"
    // One size, the user's: 800 × 600 at the first launch, then the size the window was last left
    // at. No page changes it; a page that needs more room scrolls inside the window instead.
    width: shell ? shell.windowSize.width : 800
    height: shell ? shell.windowSize.height : 600
    minimumWidth: 680
    minimumHeight: 520
    visible: true
    onWidthChanged: keepSize()
    onHeightChanged: keepSize()
    // The root of the window's state; the application sets it before the window is built.
    property ShellModel shell: null

    // A maximised or full-screen window keeps the size it had before for the next launch.
    function keepSize() {
        if (window.shell && window.visibility === Window.Windowed)
            window.shell.keepWindowSize(window.width, window.height)
    }

    function rebuildContent() {
        content.active = false
        VeskTheme.reload()
        content.active = true
    }

    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        onActivated: if (window.shell) window.shell.openSettingsWindow()
    }

    // Tab to a control below the fold, or past a page's edge in a small window, scrolls it into view.
    VeskFocusInView {}

    Loader {
        id: content
        objectName: "content"
        anchors.fill: parent
        focus: true
        sourceComponent: RootView {
            shell: window.shell
            focus: true
        }
    }
}
