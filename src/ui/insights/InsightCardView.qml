import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Insights

// One insight card as a compact tile: the locked layout for a placeholder, otherwise the card's
// symbol, metric, title with its unread dot, body and colour bar. Draws what it is given; the
// page decides which cards it shows and what the actions do.
VeskCard {
    id: tile
    // A card as InsightsPageModel gives it.
    property var insight: ({})
    // Whether the dismiss button is offered (never on a locked card).
    property bool canDismiss: false
    signal dismissRequested()

    readonly property bool locked: insight.isLocked === true
    readonly property color typeColor: insight.color !== undefined ? insight.color : VeskTheme.accent

    padding: 16
    opacity: locked ? 0.65 : 1
    outlineColor: locked ? VeskTheme.separator : VeskTheme.withOpacity(typeColor, 0.2)

    // Only the layout of the card's state is made: a hidden one would still lay out its texts.
    Loader {
        sourceComponent: tile.locked ? lockedLayout : unlockedLayout
    }

    readonly property Component lockedLayout: Component {
        ColumnLayout {
            spacing: 12
            RowLayout {
                Layout.fillWidth: true
                Rectangle {
                    implicitWidth: 32
                    implicitHeight: 32
                    radius: 8
                    color: VeskTheme.hoverBg
                    SystemSymbol {
                        anchors.centerIn: parent
                        name: "lock.fill"
                        size: 13
                        color: VeskTheme.textMuted
                    }
                }
                Item { Layout.fillWidth: true }
                VeskText {
                    text: L10n.string("--")
                    font.pixelSize: 22
                    font.bold: true
                    color: VeskTheme.withOpacity(VeskTheme.textMuted, 0.55)
                }
            }
            VeskText {
                Layout.fillWidth: true
                text: tile.insight.title !== undefined ? tile.insight.title : ""
                font.pixelSize: 13
                font.weight: Font.Medium
                color: VeskTheme.textMuted
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            RowLayout {
                visible: (tile.insight.unlockHint || "").length > 0
                Layout.fillWidth: true
                spacing: 3
                SystemSymbol {
                    name: "arrow.up.circle.fill"
                    size: 10
                    color: VeskTheme.withOpacity(VeskTheme.accent, 0.6)
                }
                VeskText {
                    Layout.fillWidth: true
                    text: tile.insight.unlockHint || ""
                    font.pixelSize: 10
                    color: VeskTheme.textSecondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }

    readonly property Component unlockedLayout: Component {
        ColumnLayout {
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 32
                    implicitHeight: 32
                    radius: 8
                    color: VeskTheme.withOpacity(tile.typeColor, 0.1)
                    SystemSymbol {
                        anchors.centerIn: parent
                        name: tile.insight.symbol || ""
                        size: 14
                        color: tile.typeColor
                    }
                }
                Item { Layout.fillWidth: true }
                ColumnLayout {
                    Layout.alignment: Qt.AlignTop
                    spacing: 1
                    VeskText {
                        Layout.alignment: Qt.AlignRight
                        text: tile.insight.metric || ""
                        font.pixelSize: 22
                        font.bold: true
                        color: tile.typeColor
                    }
                    VeskText {
                        Layout.alignment: Qt.AlignRight
                        text: tile.insight.metricLabel || ""
                        font.pixelSize: 9
                        color: VeskTheme.textMuted
                    }
                }
                AbstractButton {
                    id: dismiss
                    objectName: "dismissInsight"
                    Layout.alignment: Qt.AlignTop
                    visible: tile.canDismiss
                    implicitWidth: 16
                    implicitHeight: 16
                    VeskToolTip {
                        visible: !!parent && parent.hovered
                        text: L10n.string("忽略此洞察")
                    }
                    Accessible.name: L10n.format("忽略此洞察：%@", [tile.insight.title || ""])
                    background: Rectangle {
                        radius: 8
                        color: VeskTheme.hoverBg
                    }
                    contentItem: SystemSymbol {
                        name: "xmark"
                        size: 8
                        color: VeskTheme.textMuted
                    }
                    onClicked: tile.dismissRequested()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                // As wide as its text, narrower only when the row is: a fill-width title shared
                // the row's room with the spacer and was cut short of it.
                VeskText {
                    text: tile.insight.title || ""
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Rectangle {
                    visible: tile.insight.isRead === false
                    implicitWidth: 5
                    implicitHeight: 5
                    radius: 2.5
                    color: tile.typeColor
                }
                Item { Layout.fillWidth: true }
            }
            VeskText {
                Layout.fillWidth: true
                text: tile.insight.body || ""
                font.pixelSize: 11
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                lineHeightMode: Text.FixedHeight
                lineHeight: 16
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 3
                radius: 1.5
                color: VeskTheme.withOpacity(tile.typeColor, 0.5)
            }
        }
    }
}
