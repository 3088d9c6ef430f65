import QtQuick
import Vesk.Ui.Kit

// A page of the settings that comes with a later version: its title and a line saying so.
Item {
    id: placeholder
    property string title

    SettingsPageHeader {
        x: 28
        y: 28
        width: Math.min(760, placeholder.width - 56)
        title: placeholder.title
        subtitle: "这一页还在制作中，完成后会出现在这里。"
    }
}
