import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// "较早 / 已归档建议": the suggestions that sank (14 days without progress) or were archived, each
// with its age; restore an archived one, archive an older one, or ignore either.
Rectangle {
    id: sheet
    required property PlanHomeModel model
    readonly property var sunk: model.sunkSuggestions
    readonly property var archived: model.archivedSuggestions

    color: VeskTheme.windowBg

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            VeskText {
                Layout.fillWidth: true
                text: L10n.string("较早 / 已归档建议")
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
            }
            VeskMutedTextButton {
                objectName: "staleClose"
                text: L10n.string("关闭")
                onClicked: sheet.model.showStaleSuggestions = false
            }
        }
        VeskText {
            Layout.fillWidth: true
            text: L10n.string("这些建议没有删除。归档只是移出待处理；恢复后从今天重新计时。")
            font.pixelSize: 11
            color: VeskTheme.textSecondary
            wrapMode: Text.Wrap
        }
        ListView {
            id: rows
            objectName: "staleList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }
            // The two sections as one list: a heading entry before each non-empty section.
            model: {
                var entries = []
                if (sheet.sunk.length > 0) {
                    entries.push({heading: L10n.format("较早（%lld）——超过 14 天没有新进展", [sheet.sunk.length]), extraSpace: false})
                    entries = entries.concat(sheet.sunk)
                }
                if (sheet.archived.length > 0) {
                    entries.push({heading: L10n.format("已归档（%lld）——超过 30 天或手动归档", [sheet.archived.length]),
                                  extraSpace: sheet.sunk.length > 0})
                    entries = entries.concat(sheet.archived)
                }
                return entries
            }
            header: Item {
                width: rows.width
                height: emptyText.visible ? emptyText.implicitHeight : 0
                VeskText {
                    id: emptyText
                    objectName: "staleEmpty"
                    width: parent.width
                    visible: sheet.sunk.length === 0 && sheet.archived.length === 0
                    text: L10n.string("没有较早或已归档的建议。")
                    font.pixelSize: 11
                    color: VeskTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
            delegate: Loader {
                id: entry
                required property var modelData
                width: rows.width - 12
                sourceComponent: modelData.heading !== undefined ? headingComponent : rowComponent
                Component {
                    id: headingComponent
                    VeskText {
                        topPadding: entry.modelData.extraSpace ? 8 : 0
                        text: entry.modelData.heading
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: VeskTheme.textPrimary
                        wrapMode: Text.Wrap
                    }
                }
                Component {
                    id: rowComponent
                    StaleRow {
                        modelData: entry.modelData
                        model: sheet.model
                    }
                }
            }
        }
    }
}
