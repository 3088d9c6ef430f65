import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Insights

// The main window's insights page: the bar of its two sub-modules, then either today's insight
// cards with their statistics or the narrative report screen.
Rectangle {
    id: page
    required property InsightsPageModel model
    readonly property bool showsReport: model.submodule === 1

    color: VeskTheme.windowBg

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // --- sub-module bar ---
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 48
            color: VeskTheme.withOpacity(VeskTheme.cardBg, 0.85)
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                Rectangle {
                    implicitWidth: segments.implicitWidth + 8
                    implicitHeight: segments.implicitHeight + 8
                    radius: 10
                    color: VeskTheme.cardBg
                    Row {
                        id: segments
                        anchors.centerIn: parent
                        spacing: 4
                        Repeater {
                            model: page.model.submodules
                            delegate: VeskSegment {
                                id: segment
                                required property var modelData
                                objectName: "submodule:" + modelData.value
                                selected: page.model.submodule === modelData.value
                                text: modelData.label
                                implicitWidth: segmentRow.implicitWidth + 24
                                implicitHeight: 30
                                background: Rectangle {
                                    radius: 8
                                    color: segment.selected ? VeskTheme.selectedBg : "transparent"
                                    border.width: segment.selected ? 1 : 0
                                    border.color: VeskTheme.withOpacity(VeskTheme.accent, 0.2)
                                }
                                contentItem: Item {
                                    RowLayout {
                                        id: segmentRow
                                        anchors.centerIn: parent
                                        spacing: 6
                                        SystemSymbol {
                                            name: segment.modelData.icon
                                            size: 12
                                            color: segment.selected ? VeskTheme.textPrimary : VeskTheme.textSecondary
                                        }
                                        VeskText {
                                            text: segment.modelData.label
                                            font.pixelSize: 13
                                            font.weight: segment.selected ? Font.DemiBold : Font.Normal
                                            color: segment.selected ? VeskTheme.textPrimary : VeskTheme.textSecondary
                                        }
                                    }
                                }
                                onClicked: page.model.switchSubmodule(modelData.value)
                            }
                        }
                    }
                }
                Item { Layout.fillWidth: true }
                ContextPill {
                    visible: !page.showsReport
                    icon: "brain.head.profile"
                    text: "AI 洞察中心"
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: VeskTheme.separator
        }

        // --- content ---
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: page.showsReport && page.model.report !== null
            visible: active
            source: "NarrativeReportView.qml"
            onLoaded: item.model = Qt.binding(function() { return page.model.report })
        }
        SuggestionsView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !page.showsReport
            model: page.model
        }
    }
}
