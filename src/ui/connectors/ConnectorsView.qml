import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// The connectors page: header, banner, category tabs and the grid of cards; the DingTalk and WeChat
// sheets and the launch-failure alert open over it.
Rectangle {
    id: page
    required property var model
    color: VeskTheme.windowBg

    Component.onCompleted: page.model.refreshInstalledTargets()

    component IconTile: Rectangle {
        property string symbol
        property color tint
        implicitWidth: 48
        implicitHeight: 48
        radius: 12
        color: VeskTheme.windowBg
        border.width: 1
        border.color: VeskTheme.separator
        SystemSymbol {
            anchors.centerIn: parent
            name: parent.symbol
            size: 22
            color: parent.tint
        }
    }

    VeskScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        // The page's margins above and below count: without them the last card could not be
        // scrolled whole into view.
        contentHeight: content.height + 48
        Column {
            id: content
            x: 32
            y: 24
            width: scroller.availableWidth - 64
            spacing: 24
            // At the window's least width the header and the category chips wrap rather than run
            // past the page's right edge.
            Column {
                width: parent.width
                spacing: 8
                VeskText {
                    width: parent.width
                    text: L10n.string("连接器")
                    font.pixelSize: 28
                    font.bold: true
                    color: VeskTheme.textPrimary
                    wrapMode: Text.Wrap
                }
                VeskText {
                    width: parent.width
                    text: L10n.string("连接外部应用、日历与服务，让你的工作流更顺畅。")
                    font.pixelSize: 14
                    color: VeskTheme.textMuted
                    wrapMode: Text.Wrap
                }
            }
            Rectangle {
                width: parent.width
                height: banner.implicitHeight
                radius: 16
                color: VeskTheme.cardBg
                border.width: 1
                border.color: VeskTheme.separator
                RowLayout {
                    id: banner
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 24
                    ColumnLayout {
                        Layout.topMargin: 24
                        Layout.bottomMargin: 24
                        Layout.fillWidth: true
                        spacing: 12
                        VeskText {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: L10n.string("连接你的应用，释放生产力")
                            font.pixelSize: 20
                            font.weight: Font.DemiBold
                            color: VeskTheme.textPrimary
                        }
                        VeskText {
                            objectName: "connectorsSubtitle"
                            Layout.fillWidth: true
                            text: L10n.string("把日程、任务和通知统一进 Vesk，减少在不同工具之间切换。")
                            font.pixelSize: 13
                            color: VeskTheme.textSecondary
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                    // The tiles only decorate: a narrow banner leaves its room to the words.
                    Row {
                        visible: banner.width >= 480
                        Layout.rightMargin: 16
                        spacing: -8
                        IconTile { symbol: "calendar"; tint: "#007AFF" }
                        IconTile { symbol: "message.fill"; tint: "#34C759" }
                        IconTile { symbol: "checkmark.square.fill"; tint: "#FF9500" }
                        IconTile { symbol: "doc.text.fill"; tint: "#AF52DE" }
                    }
                }
            }
            // The chips stay while a choice changes which one is chosen (they go by index), so the
            // chip chosen from the keyboard keeps its focus; rebuilt from the list, it would take
            // the focus away with it.
            Flow {
                id: chips
                width: parent.width
                spacing: 12
                readonly property var categories: page.model.categories
                Repeater {
                    model: chips.categories.length
                    // Each chip is a Tab stop, chosen with Space, Return or Enter as with the pointer.
                    delegate: VeskSegment {
                        id: chip
                        required property int index
                        readonly property var category: chips.categories[index]
                        objectName: "category:" + category.raw
                        selected: category.selected
                        text: category.title
                        leftPadding: 12; rightPadding: 12; topPadding: 6; bottomPadding: 6
                        focusRadius: height / 2
                        onClicked: page.model.selectCategory(category.raw)
                        background: Rectangle {
                            radius: height / 2
                            color: chip.selected ? VeskTheme.pillSubtleFill : "transparent"
                            border.width: 1
                            border.color: chip.selected ? VeskTheme.pillSubtleBorder : "transparent"
                        }
                        contentItem: VeskText {
                            text: chip.text
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font.pixelSize: 13
                            font.weight: chip.selected ? Font.DemiBold : Font.Normal
                            color: chip.selected ? VeskTheme.textPrimary : VeskTheme.textSecondary
                        }
                    }
                }
            }
            Flow {
                id: grid
                width: parent.width
                spacing: 16
                // Columns between 280 and 360 wide.
                readonly property int columns: Math.max(1, Math.floor((width + spacing) / (280 + spacing)))
                readonly property real cardWidth: Math.min(360, (width - (columns - 1) * spacing) / columns)
                Repeater {
                    model: page.model.cards
                    delegate: ConnectorCard {
                        required property var modelData
                        objectName: "connector:" + modelData.id
                        connector: modelData
                        width: grid.cardWidth
                        onClicked: page.model.activate(modelData.id)
                    }
                }
            }
        }
    }

    // The kit's sheets: the page dims under them, and a press on the dim beside one closes
    // nothing (it would drop the address or token typed). Each is centred on the window and takes
    // its content's size where the window has room for it and 20 round it: centred on the page
    // beside the sidebar at its own size, a sheet ran past the window's right edge.
    VeskSheet {
        id: dingTalkPopup
        objectName: "dingTalkSheet"
        title: L10n.string("连接钉钉")
        modal: true
        // The sheet takes the keyboard while open (Tab stays in it, Escape closes it) and gives
        // the focus back to the card that opened it.
        focus: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent ? parent.width - 40 : implicitWidth)
        height: Math.min(implicitHeight, parent ? parent.height - 40 : implicitHeight)
        padding: 0
        visible: page.model.showingDingTalkSheet
        onClosed: page.model.showingDingTalkSheet = false
        contentItem: DingTalkConnectorSheet {
            model: page.model.dingTalkSheet
            onDone: page.model.showingDingTalkSheet = false
        }
    }
    VeskSheet {
        id: weChatPopup
        objectName: "weChatSheet"
        title: L10n.string("连接微信")
        modal: true
        focus: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent ? parent.width - 40 : implicitWidth)
        height: Math.min(implicitHeight, parent ? parent.height - 40 : implicitHeight)
        padding: 0
        visible: page.model.showingWeChatSheet
        onClosed: page.model.showingWeChatSheet = false
        contentItem: WeChatConnectorSheet {
            model: page.model.weChatSheet
            onDone: page.model.showingWeChatSheet = false
        }
    }
    Dialog {
        objectName: "launchAlert"
        modal: true
        closePolicy: Popup.CloseOnEscape
        // The page dims under it: a press there closes nothing.
        Overlay.modal: Rectangle { color: VeskTheme.withOpacity("black", 0.18) }
        focus: true
        anchors.centerIn: parent
        width: Math.min(page.width - 80, 420)
        title: L10n.string("无法打开目标应用")
        visible: page.model.agentLaunchError !== ""
        onClosed: page.model.dismissLaunchError()
        VeskLabel {
            width: parent.width
            text: page.model.agentLaunchError
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                text: L10n.string("好")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }
}
