import QtQuick
import QtQuick.Window
import Vesk.Ui.Kit
import Vesk.Ui.Settings

// The settings in a window of their own.
Window {
    id: window
    required property SettingsViewModel model
    title: L10n.string("设置")
    width: 940
    height: 720
    minimumWidth: 780
    minimumHeight: 580
    color: VeskTheme.windowBg

    // Tab to a control below the fold scrolls it into view.
    VeskFocusInView {}

    SettingsView {
        anchors.fill: parent
        focus: true
        model: window.model
    }
}
