import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit

// The kit's pop-up menu: a card-coloured rounded panel with a hairline border. Its entries are
// VeskMenu.Entry (a row of body text that wraps inside the panel rather than being cut, a hover
// fill, a muted look while disabled, a tick while a checkable one is checked and, with `detail`, a
// second line in the caption size) and
// VeskMenu.Separator. The panel is as wide as its widest entry, within `maximumWidth` and the
// window. Its `title` is what a screen reader announces it as. Opened by the keys (Return, Space or
// the menu key), it starts on its first entry that can be chosen, so that Return takes it; opened by
// the pointer, it leaves the choice to the pointer.
Menu {
    id: menu
    property real maximumWidth: 360
    // A menu holds nothing of the user's: a press beside it chooses none of its entries.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: {
        if (!VeskInput.byKeys)
            return
        for (let i = 0; i < menu.count; ++i) {
            const entry = menu.itemAt(i)
            if (entry instanceof MenuItem && entry.visible && entry.enabled) {
                menu.currentIndex = i
                return
            }
        }
    }

    component Entry: MenuItem {
        id: entry
        // A second line under the text, in a smaller and quieter type; empty shows none.
        property string detail
        // A checkable entry (one of a few choices) has its tick before the text.
        leftPadding: entry.checkable ? 30 : 12
        rightPadding: 12
        topPadding: 7
        bottomPadding: 7
        indicator: Item {
            x: 10
            y: (entry.height - height) / 2
            implicitWidth: 14
            implicitHeight: 14
            visible: entry.checkable
            SystemSymbol {
                anchors.centerIn: parent
                visible: entry.checked
                name: "checkmark"
                size: 11
                color: VeskTheme.accent
            }
        }
        implicitWidth: Math.min(Math.max(label.implicitWidth, detailLabel.implicitWidth) + leftPadding + rightPadding,
                                entry.menu ? entry.menu.widest : 360)
        implicitHeight: content.implicitHeight + topPadding + bottomPadding
        Accessible.name: entry.detail !== "" ? entry.text + " · " + entry.detail : entry.text
        contentItem: Column {
            id: content
            spacing: 2
            VeskText {
                id: label
                width: parent.width
                text: entry.text
                font.pixelSize: 13
                wrapMode: Text.Wrap
                color: entry.enabled ? VeskTheme.textPrimary : VeskTheme.textMuted
            }
            VeskText {
                id: detailLabel
                visible: entry.detail !== ""
                width: parent.width
                text: entry.detail
                font.pixelSize: 11
                wrapMode: Text.Wrap
                color: VeskTheme.textSecondary
            }
        }
        background: Rectangle {
            radius: 6
            color: entry.highlighted && entry.enabled ? VeskTheme.hoverBg : "transparent"
        }
    }

    component Separator: MenuSeparator {
        topPadding: 4
        bottomPadding: 4
        contentItem: Rectangle {
            implicitHeight: 1
            color: VeskTheme.separator
        }
    }

    readonly property real widest: Math.min(menu.maximumWidth,
                                            (menu.parent && menu.parent.Window.window ? menu.parent.Window.window.width : 480) - 24)
    readonly property real widestEntry: {
        let widest = 0
        for (let i = 0; i < menu.count; ++i) {
            const entry = menu.itemAt(i)
            if (entry)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return widest
    }
    width: Math.min(menu.widest, Math.max(implicitWidth, menu.widestEntry + leftPadding + rightPadding))
    padding: 4
    PopupAccessibleName {
        popup: menu
        name: menu.title
    }
    background: Rectangle {
        implicitWidth: 160
        radius: 10
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.separator
    }
}
