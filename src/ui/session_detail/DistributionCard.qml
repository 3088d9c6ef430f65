import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.SessionDetail

// The share of the recording's frames per application: six bars and "其他", collapsible.
VeskCard {
    id: card
    required property ReportModel report
    padding: 24

    ColumnLayout {
        spacing: 12
        ReportCardHeading {
            Layout.fillWidth: true
            title: "应用分布"
            stripe: VeskTheme.success
            VeskPressable {
                objectName: "distributionSwitch"
                focusPolicy: Qt.TabFocus
                padding: 2
                Accessible.name: L10n.string("应用分布")
                onClicked: card.report.toggleDistribution()
                contentItem: SystemSymbol {
                    name: card.report.distributionExpanded ? "chevron.up" : "chevron.down"
                    size: 11
                    color: VeskTheme.textSecondary
                }
            }
        }
        // The rows are made again with each analysis of the recording: in a positioner, not in a
        // layout, which keeps the rows it lost until its next pass (a width change before that laid
        // out the freed rows).
        Column {
            id: sliceColumn
            objectName: "distributionRows"
            Layout.fillWidth: true
            visible: card.report.distributionExpanded
            spacing: 4
            Repeater {
                model: card.report.slices
                RowLayout {
                    id: slice
                    required property var modelData
                    width: sliceColumn.width
                    height: 28
                    spacing: 8
                    VeskText {
                        Layout.preferredWidth: 84
                        text: slice.modelData.appName
                        font.pixelSize: 12
                        color: VeskTheme.textPrimary
                        elide: Text.ElideRight
                    }
                    Item {
                        id: bar
                        Layout.fillWidth: true
                        implicitHeight: 12
                        Rectangle {
                            anchors.fill: parent
                            radius: 6
                            color: VeskTheme.withOpacity(VeskTheme.textMuted, 0.12)
                        }
                        Rectangle {
                            height: parent.height
                            width: Math.max(bar.width * slice.modelData.share, 4)
                            radius: 6
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: Qt.lighter(slice.modelData.color, 1.15) }
                                GradientStop { position: 1; color: slice.modelData.color }
                            }
                        }
                    }
                    VeskText {
                        Layout.preferredWidth: 40
                        horizontalAlignment: Text.AlignRight
                        text: slice.modelData.percentText
                        font.pixelSize: 11
                        color: VeskTheme.textSecondary
                    }
                }
            }
        }
    }
}
