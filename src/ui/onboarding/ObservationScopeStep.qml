import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Onboarding

// Which applications are observed: every one, or only those ticked in the list of the running
// ones. Each click is stored at once; with chosen applications and none ticked the wizard waits.
ColumnLayout {
    id: step
    required property OnboardingModel model
    spacing: 24

    component CoverageCard: VeskPressable {
        id: card
        property bool selected
        property string title
        property string detail
        Layout.fillWidth: true
        text: L10n.string(title)
        scale: 1.0
        leftPadding: 12
        rightPadding: 12
        topPadding: 12
        bottomPadding: 12
        // Read as one of the step's two choices, with whether it is the one chosen.
        accessibleRole: Accessible.RadioButton
        accessibleCheckable: true
        accessibleChecked: selected
        Accessible.name: L10n.format("%@：%@", [L10n.string("观察范围"), L10n.string(title)])
        contentItem: RowLayout {
            spacing: 12
            SystemSymbol {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                name: card.selected ? "largecircle.fill.circle" : "circle"
                size: 16
                color: card.selected ? VeskTheme.accent : VeskTheme.textMuted
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.string(card.title)
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.string(card.detail)
                    font.pixelSize: 11
                    color: VeskTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
        }
        background: Rectangle {
            radius: 8
            color: VeskTheme.cardBg
            border.width: card.selected ? 1.5 : 1
            border.color: card.selected ? VeskTheme.withOpacity(VeskTheme.accent, 0.5) : VeskTheme.separator
        }
    }

    StepTitle {
        title: "选择 Vesk 观察哪些应用"
        subtitle: "观察只在你的本机进行。你可以让 Vesk 观察全部应用，或只观察你勾选的应用。这一步必须选择后才能继续。"
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12
        CoverageCard {
            objectName: "coverageAll"
            selected: !step.model.coversSelectedApps
            title: "全量应用"
            detail: "观察你在所有应用中的工作，完整还原一天。"
            onClicked: step.model.chooseCoverage(false)
        }
        CoverageCard {
            objectName: "coverageSelected"
            selected: step.model.coversSelectedApps
            title: "部分应用"
            detail: "只观察你勾选的应用，其余应用不会被记录。"
            onClicked: step.model.chooseCoverage(true)
        }
    }
    ColumnLayout {
        objectName: "appList"
        visible: step.model.coversSelectedApps
        Layout.fillWidth: true
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            VeskText {
                text: L10n.format("已勾选 %lld 个应用", [step.model.selectedAppCount])
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: VeskTheme.textPrimary
            }
            Item { Layout.fillWidth: true }
            VeskText {
                text: L10n.string("按近 7 天活跃预勾")
                font.pixelSize: 10
                color: VeskTheme.textMuted
            }
        }
        Rectangle {
            visible: step.model.observedAppList.count === 0
            Layout.fillWidth: true
            implicitHeight: emptyText.implicitHeight + 24
            radius: 8
            color: VeskTheme.cardBg
            VeskText {
                id: emptyText
                anchors.fill: parent
                anchors.margins: 12
                text: L10n.string("暂时没有可列出的应用。请先打开几个常用应用，再回到这一步。")
                font.pixelSize: 11
                color: VeskTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }
        // The rows follow the applications (one gone, one newly open): in a positioner, not in a
        // layout, which keeps the rows it lost until its next pass (a width change before that laid
        // out the freed rows).
        Column {
            id: appColumn
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: step.model.observedAppList
                delegate: VeskPressable {
                    id: appRow
                    required property var modelData
                    objectName: "app:" + modelData.bundleID
                    width: appColumn.width
                    text: modelData.name
                    scale: 1.0
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 8
                    bottomPadding: 8
                    accessibleRole: Accessible.CheckBox
                    accessibleCheckable: true
                    accessibleChecked: modelData.selected
                    onClicked: step.model.toggleApp(modelData.bundleID)
                    contentItem: RowLayout {
                        spacing: 12
                        SystemSymbol {
                            name: appRow.modelData.selected ? "checkmark.square.fill" : "square"
                            size: 16
                            color: appRow.modelData.selected ? VeskTheme.accent : VeskTheme.textMuted
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1
                            VeskText {
                                Layout.fillWidth: true
                                text: appRow.modelData.name
                                font.pixelSize: 13
                                color: VeskTheme.textPrimary
                                wrapMode: Text.Wrap
                            }
                            VeskText {
                                Layout.fillWidth: true
                                text: appRow.modelData.program
                                font.pixelSize: 10
                                font.family: "DejaVu Sans Mono"
                                color: VeskTheme.textMuted
                                elide: Text.ElideMiddle
                                maximumLineCount: 1
                            }
                        }
                        VeskText {
                            visible: appRow.modelData.activeLast7Days
                            text: L10n.string("近 7 天活跃")
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            color: VeskTheme.success
                        }
                    }
                    background: Rectangle {
                        radius: 8
                        color: VeskTheme.cardBg
                        border.width: 1
                        border.color: appRow.modelData.selected ? VeskTheme.withOpacity(VeskTheme.accent, 0.35) : VeskTheme.separator
                    }
                }
            }
        }
    }
    RowLayout {
        objectName: "scopeWarning"
        visible: step.model.showsScopeWarning
        spacing: 4
        SystemSymbol { name: "exclamationmark.circle.fill"; size: 11; color: VeskTheme.warning }
        VeskText {
            text: L10n.string("至少勾选一个应用才能继续。")
            font.pixelSize: 11
            color: VeskTheme.warning
        }
    }
    InfoStrip {
        icon: "slider.horizontal.3"
        title: "随时可改"
        detail: "完成后可以在设置 → 采集范围里随时调整观察的应用与采集方式（只采文本 / 含截屏）。"
    }
}
