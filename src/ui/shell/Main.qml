import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit
import Vesk.Ui.Shell

// The main window. Its locale is set by the application (zh_CN, or en_US in an English run), and
// its whole content is built again when the appearance changes.
ApplicationWindow {
    id: window
    title: "Vesk"
    width: 800
    height: 600
    minimumWidth: Math.max(680, content.item ? content.item.minimumContentWidth : 0)
    minimumHeight: Math.max(520, content.item ? content.item.minimumContentHeight : 0)
    visible: true
    // A page that needs more room than the window has widens it; the window does not do so itself.
    onMinimumWidthChanged: if (width < minimumWidth) width = minimumWidth
    onMinimumHeightChanged: if (height < minimumHeight) height = minimumHeight
    // The root of the window's state; the application sets it before the window is built.
    property ShellModel shell: null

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
