import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Insights

// The narrative report screen: a toolbar with the range picker, refresh, save as image and
// share; the report in a web view with the accuracy question under it, or the empty state. The
// web engine is loaded with the first report shown, not before.
Rectangle {
    id: screen
    property NarrativeReportModel model

    color: VeskTheme.windowBg

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // --- toolbar ---
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: toolbar.height + 24
            color: VeskTheme.cardBg
            // The title, the range picker and the buttons in a row while they fit; where the page is
            // narrower the buttons go to a second line instead of running past its edge.
            Flow {
                id: toolbar
                objectName: "reportToolbar"
                x: 20
                y: 12
                width: parent.width - 40
                spacing: 12
                // As wide as the widest subtitle of any range: a click on the picker beside it
                // changes the subtitle, and the picker must not move under the pointer.
                // (A hidden text of the subtitles one per line is as wide as the widest.)
                ColumnLayout {
                    width: Math.max(titleText.implicitWidth, widestSubtitle.implicitWidth)
                    spacing: 2
                    VeskText {
                        id: widestSubtitle
                        visible: false
                        text: screen.model ? screen.model.rangeSubtitles.join("\n") : ""
                        font: subtitleText.font
                    }
                    VeskText {
                        id: titleText
                        text: L10n.string("工作报告")
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: VeskTheme.textPrimary
                    }
                    VeskText {
                        id: subtitleText
                        text: screen.model ? screen.model.rangeSubtitle : ""
                        font.pixelSize: 11
                        color: VeskTheme.textSecondary
                    }
                }
                // Segments of one width, that of the widest label drawn as the chosen one: the
                // chosen segment's bolder label would otherwise widen it and shift the others.
                Rectangle {
                    id: picker
                    readonly property real segmentWidth: widestLabel.implicitWidth + 20
                    // At least 240 wide, wider where a label needs it ("Single recording").
                    width: Math.max(240, (segmentWidth + ranges.spacing) * rangeRepeater.count - ranges.spacing + 4)
                    implicitHeight: 28
                    radius: 7
                    color: VeskTheme.hoverBg
                    Accessible.name: L10n.string("时间段")
                    VeskText {
                        id: widestLabel
                        visible: false
                        text: screen.model ? screen.model.rangeLabels.join("\n") : ""
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    // One equal share of the picker per range, in a positioner: a layout keeps the
                    // segments it lost until its next pass, should the ranges be handed anew. Each
                    // segment's edges fall on whole pixels, as a layout places them.
                    Row {
                        id: ranges
                        readonly property real share: (width - spacing * (rangeRepeater.count - 1)) / rangeRepeater.count
                        anchors.fill: parent
                        anchors.margins: 2
                        spacing: 2
                        Repeater {
                            id: rangeRepeater
                            model: screen.model ? screen.model.rangeLabels : []
                            delegate: VeskSegment {
                                id: rangeButton
                                required property string modelData
                                required property int index
                                objectName: "timeRange:" + index
                                selected: screen.model.timeRange === index
                                text: modelData
                                implicitWidth: picker.segmentWidth
                                readonly property real start: index * (ranges.share + ranges.spacing)
                                width: Math.round(start + ranges.share) - Math.round(start)
                                height: ranges.height
                                background: Rectangle {
                                    radius: 5
                                    color: rangeButton.selected ? VeskTheme.cardBg : "transparent"
                                    border.width: rangeButton.selected ? 1 : 0
                                    border.color: VeskTheme.separator
                                }
                                contentItem: VeskText {
                                    id: rangeLabel
                                    text: rangeButton.modelData
                                    font.pixelSize: 12
                                    font.weight: rangeButton.selected ? Font.DemiBold : Font.Normal
                                    color: rangeButton.selected ? VeskTheme.textPrimary : VeskTheme.textSecondary
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                }
                                onClicked: screen.model.timeRange = index
                            }
                        }
                    }
                }
                Row {
                spacing: 12
                VeskOutlineCapsuleButton {
                    id: refreshButton
                    text: L10n.string("刷新")
                    enabled: screen.model !== null && screen.model.hasReport
                    opacity: enabled ? 1 : 0.5
                    onClicked: screen.model.generateReport()
                    contentItem: Row {
                        spacing: 6
                        SystemSymbol { anchors.verticalCenter: parent.verticalCenter; name: "arrow.clockwise"; size: 13; color: VeskTheme.textPrimary }
                        VeskText { text: refreshButton.text; font.pixelSize: 13; font.weight: Font.Medium; color: VeskTheme.textPrimary }
                    }
                }
                VeskGoldCapsuleButton {
                    id: saveButton
                    readonly property bool busy: screen.model !== null && screen.model.isExporting
                    text: busy ? L10n.string("导出中...") : L10n.string("保存为图片")
                    enabled: screen.model !== null && screen.model.hasReport && !busy
                    opacity: enabled || busy ? 1 : 0.5
                    onClicked: screen.model.exportAsImage()
                    contentItem: RowLayout {
                        spacing: 6
                        BusyIndicator {
                            visible: saveButton.busy
                            running: saveButton.busy
                            Layout.preferredWidth: 14
                            Layout.preferredHeight: 14
                        }
                        SystemSymbol {
                            visible: !saveButton.busy
                            name: "photo"
                            size: 13
                            color: VeskTheme.onAccent
                        }
                        VeskText {
                            text: saveButton.text
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: VeskTheme.onAccent
                        }
                    }
                }
                VeskOutlineCapsuleButton {
                    id: shareButton
                    text: L10n.string("分享")
                    enabled: screen.model !== null && screen.model.hasReport && !screen.model.isExporting
                    opacity: enabled ? 1 : 0.5
                    onClicked: screen.model.shareReport()
                    contentItem: Row {
                        spacing: 6
                        SystemSymbol { anchors.verticalCenter: parent.verticalCenter; name: "square.and.arrow.up"; size: 13; color: VeskTheme.textPrimary }
                        VeskText { text: shareButton.text; font.pixelSize: 13; font.weight: Font.Medium; color: VeskTheme.textPrimary }
                    }
                }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: VeskTheme.separator
            }
        }

        // --- what the last save or share did ---
        Rectangle {
            objectName: "reportExportNotice"
            Layout.fillWidth: true
            visible: screen.model !== null && screen.model.exportNotice !== ""
            implicitHeight: noticeRow.implicitHeight + 16
            color: screen.model !== null && screen.model.exportNoticeIsError
                   ? VeskTheme.withOpacity(VeskTheme.danger, 0.08) : VeskTheme.withOpacity(VeskTheme.success, 0.08)
            RowLayout {
                id: noticeRow
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 16
                spacing: 8
                SystemSymbol {
                    name: screen.model !== null && screen.model.exportNoticeIsError
                          ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                    size: 13
                    color: screen.model !== null && screen.model.exportNoticeIsError ? VeskTheme.danger : VeskTheme.success
                }
                VeskText {
                    objectName: "reportExportNoticeText"
                    Layout.fillWidth: true
                    text: screen.model ? screen.model.exportNotice : ""
                    font.pixelSize: 12
                    color: VeskTheme.textPrimary
                    wrapMode: Text.Wrap
                }
                VeskMutedTextButton {
                    text: L10n.string("关闭")
                    onClicked: screen.model.dismissExportNotice()
                }
            }
        }

        // --- the report ---
        Loader {
            id: reportView
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: screen.model !== null && screen.model.hasReport
            visible: active
            source: "ReportWebView.qml"
            onLoaded: item.model = Qt.binding(function() { return screen.model })
        }
        Rectangle {
            Layout.fillWidth: true
            visible: reportView.active
            implicitHeight: accuracyRow.implicitHeight + 20
            color: VeskTheme.cardBg
            Rectangle {
                width: parent.width
                height: 1
                color: VeskTheme.separator
            }
            RowLayout {
                id: accuracyRow
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                spacing: 12
                VeskText {
                    text: !screen.model ? "" : screen.model.accuracy === 0 ? L10n.string("这份报告准吗？")
                        : screen.model.accuracy === 1 ? L10n.string("已记录：这份报告准确。感谢反馈。")
                        : L10n.string("已记录：这份报告不够准，我们会用它来改进。")
                    font.pixelSize: 12
                    color: VeskTheme.textSecondary
                }
                Item { Layout.fillWidth: true }
                VeskOutlineCapsuleButton {
                    visible: screen.model !== null && screen.model.accuracy === 0
                    compact: true
                    text: L10n.string("准")
                    onClicked: screen.model.saveAccuracy(true)
                }
                VeskOutlineCapsuleButton {
                    visible: screen.model !== null && screen.model.accuracy === 0
                    compact: true
                    text: L10n.string("不准")
                    onClicked: screen.model.saveAccuracy(false)
                }
                VeskMutedTextButton {
                    visible: screen.model !== null && screen.model.accuracy !== 0
                    text: L10n.string("重填")
                    onClicked: screen.model.clearAccuracy()
                }
            }
        }

        // --- empty state ---
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 24
            visible: !reportView.active
            spacing: 16
            Item { Layout.fillHeight: true }
            EmptyStateView {
                Layout.fillWidth: true
                icon: "doc.text.magnifyingglass"
                title: "暂无报告数据"
                subtitle: screen.model ? screen.model.emptyStateText : ""
            }
            VeskGoldCapsuleButton {
                Layout.alignment: Qt.AlignHCenter
                visible: screen.model !== null && screen.model.canGenerate
                text: L10n.string("生成报告")
                onClicked: screen.model.generateReport()
            }
            Item { Layout.fillHeight: true }
        }
    }

    // The offscreen page of a running image export, left of the window's edge where nobody sees it.
    Loader {
        active: screen.model !== null && screen.model.activeExport !== null
        source: "ReportImageExportView.qml"
        onLoaded: item.job = screen.model.activeExport
    }

    ReportSourceSheet {
        sheet: screen.model ? screen.model.sourceSheet : ({})
        onCloseRequested: screen.model.closeSource()
    }
}
