import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Insights

// The large card of the first unlocked insight of the tab, with its "mark read" button while it
// is unread.
VeskCard {
    id: featured
    property var insight: ({})
    signal markReadRequested()
    readonly property color themeColor: insight.color !== undefined ? insight.color : VeskTheme.accent

    padding: 16
    outlineColor: VeskTheme.withOpacity(themeColor, 0.28)
    outlineWidth: 1.2
    outlineRadius: 20


    ColumnLayout {
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Rectangle {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 42
                implicitHeight: 42
                radius: 12
                color: VeskTheme.withOpacity(featured.themeColor, 0.16)
                SystemSymbol {
                    anchors.centerIn: parent
                    name: featured.insight.symbol || ""
                    size: 18
                    font.weight: Font.DemiBold
                    color: featured.themeColor
                }
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                spacing: 2
                VeskText {
                    text: L10n.string("今日优先关注")
                    font.pixelSize: 11
                    color: VeskTheme.textSecondary
                }
                VeskText {
                    Layout.fillWidth: true
                    text: featured.insight.title || ""
                    font.pixelSize: 18
                    font.bold: true
                    color: VeskTheme.textPrimary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            VeskText {
                Layout.alignment: Qt.AlignTop
                text: featured.insight.metric || ""
                font.pixelSize: 36
                font.bold: true
                color: featured.themeColor
            }
        }
        VeskText {
            Layout.fillWidth: true
            text: featured.insight.body || ""
            font.pixelSize: 13
            color: VeskTheme.textSecondary
            wrapMode: Text.Wrap
            lineHeight: 1.25
        }
        RowLayout {
            Layout.fillWidth: true
            ContextPill {
                icon: "chart.bar.fill"
                text: featured.insight.metricLabel || ""
            }
            Item { Layout.fillWidth: true }
            // Made only while the card is unread: most visits find it read.
            Loader {
                active: featured.insight.isRead === false
                visible: active
                sourceComponent: VeskTintedButton {
                    objectName: "markRead"
                    text: L10n.string("标记已读")
                    tint: featured.themeColor
                    onClicked: featured.markReadRequested()
                }
            }
        }
    }
}
