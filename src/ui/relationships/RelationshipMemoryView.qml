import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Relationships

// The relationship memory page: overview, search with its counters, the proposed relations, the
// project column (information boundaries) beside the people column (who is responsible for what),
// the footer with the privacy note and the export, and the undo bar of a forgotten person. As a
// sheet it has a title bar with "完成"; embedded in the settings it has none and little padding.
Rectangle {
    id: page
    required property RelationshipMemoryModel model
    property bool isEmbedded: false
    // Embedded, the heading of the page that holds it, shown at the top of what scrolls; none
    // otherwise.
    property Component heading: null
    signal done()

    readonly property int pad: isEmbedded ? 4 : 24
    implicitWidth: isEmbedded ? 0 : 780
    implicitHeight: isEmbedded ? 0 : 560
    color: VeskTheme.windowBg

    Component.onCompleted: page.model.appear()
    Component.onDestruction: page.model.disappear()

    // The undo bar's "撤销": the person comes back, and the keys the button held (it goes with the
    // bar) go to that person's "忘记这条", the control the bar came from, once the page has laid the
    // card out where it is, so that the card is brought into view there.
    property Item undoneForget: null
    property int undoneReason: Qt.OtherFocusReason
    function undoForget() {
        const id = page.model.undoPersonID
        const reason = undoButton.activeFocus ? undoButton.focusReason : -1
        page.model.undoForget()
        if (reason < 0 || page.model.hasUndo)
            return
        const card = peopleLane.cardAt(page.model.peopleList.indexOf(id))
        if (!card)
            return
        page.undoneForget = card.forgetButton
        page.undoneReason = reason
    }
    Connections {
        target: page.undoneForget ? page.Window.window : null
        function onAfterAnimating() {
            const forget = page.undoneForget
            page.undoneForget = null
            if (forget && forget.visible)
                forget.forceActiveFocus(page.undoneReason)
        }
    }

    // The keys in sight wherever the page is shown.
    VeskFocusInView {}

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Title bar (sheet only).
        Rectangle {
            visible: !page.isEmbedded
            Layout.fillWidth: true
            implicitHeight: titleRow.implicitHeight + 32
            color: VeskTheme.cardBg
            RowLayout {
                id: titleRow
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                spacing: 12
                // The title and its line wrap in what "完成" leaves them: a longer title (English)
                // would otherwise push the button out of the sheet.
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    VeskText {
                        Layout.fillWidth: true
                        text: L10n.string("关系库 · 项目与协作边界")
                        wrapMode: Text.Wrap
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: VeskTheme.textPrimary
                    }
                    VeskText {
                        Layout.fillWidth: true
                        text: L10n.string("管理项目对外可见范围与联系人协作关系")
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: VeskTheme.textSecondary
                    }
                }
                RelationshipSmallButton {
                    objectName: "doneButton"
                    prominent: true
                    text: L10n.string("完成")
                    onClicked: page.done()
                }
            }
            Shortcut {
                enabled: !page.isEmbedded
                sequence: "Escape"
                onActivated: page.done()
            }
        }
        Rectangle {
            visible: !page.isEmbedded
            Layout.fillWidth: true
            implicitHeight: 1
            color: VeskTheme.separator
        }

        // Everything between the title bar and the footer scrolls as one page: the overview, the
        // search, the proposed relations and the two columns, each column as tall as its cards.
        // The columns make only the cards near the part in view (RelationshipCardLane).
        Flickable {
            id: scroller
            objectName: "relationshipScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: lanes.y + lanes.height + page.pad
            interactive: contentHeight > height + 0.5
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: VeskScrollBar { policy: ScrollBar.AsNeeded }
            // The last card at the end of the page forgotten moves none of the cards above, nor
            // does a change above the part in view move what it shows.
            VeskKeepRowsInPlace {}
            RelationshipScrollAnchor { lanes: [peopleLane, projectLane, proposedLane] }

            ColumnLayout {
                id: body
                x: page.pad
                y: page.pad
                width: scroller.width - 2 * page.pad
                spacing: 20

                Loader {
                    Layout.fillWidth: true
                    active: page.heading !== null
                    visible: active
                    sourceComponent: page.heading
                }

                // Overview.
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: overviewRow.implicitHeight + 32
                    radius: 12
                    color: VeskTheme.cardBg
                    border.width: 1
                    border.color: VeskTheme.separator
                    RowLayout {
                        id: overviewRow
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 14
                        Rectangle {
                            Layout.alignment: Qt.AlignTop
                            implicitWidth: 36
                            implicitHeight: 36
                            radius: 10
                            color: VeskTheme.withOpacity(VeskTheme.accent, 0.14)
                            SystemSymbol {
                                anchors.centerIn: parent
                                name: "point.3.connected.trianglepath.dotted"
                                size: 16
                                color: VeskTheme.accent
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            VeskText {
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                text: L10n.string("关系库如何保护你的对外沟通？")
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: VeskTheme.textPrimary
                            }
                            VeskText {
                                Layout.fillWidth: true
                                text: L10n.string("Vesk 会从日常画面和对话中整理你参与的项目与联系人。左栏决定「项目信息允许对谁提及」，右栏记录「每位联系人负责哪个项目」。只有经过你核实的关系，才会在派发或生成汇报时作为收件人依据。")
                                wrapMode: Text.Wrap
                                lineHeight: 1.2
                                font.pixelSize: 13
                                color: VeskTheme.textSecondary
                            }
                        }
                    }
                }

                // Search and counters; the counters go under the search where the page is narrow.
                GridLayout {
                    Layout.fillWidth: true
                    columns: width >= 460 ? 2 : 1
                    columnSpacing: 12
                    rowSpacing: 10
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: searchRow.implicitHeight + 18
                        radius: 8
                        color: VeskTheme.cardBg
                        border.width: 1
                        border.color: VeskTheme.separator
                        RowLayout {
                            id: searchRow
                            x: 12
                            y: 9
                            width: parent.width - 24
                            spacing: 8
                            SystemSymbol { name: "magnifyingglass"; size: 13; color: VeskTheme.textMuted }
                            VeskInlineTextField {
                                id: searchField
                                objectName: "searchField"
                                Layout.fillWidth: true
                                padding: 0
                                leftPadding: 0
                                rightPadding: 0
                                topPadding: 0
                                bottomPadding: 0
                                background: null
                                text: page.model.query
                                onTextEdited: page.model.query = text
                                placeholderText: L10n.string("搜索人物、项目、别名或职务…")
                                placeholderTextColor: VeskTheme.textMuted
                                font.pixelSize: 14
                                color: VeskTheme.textPrimary
                            }
                            VeskPressable {
                                objectName: "clearSearch"
                                visible: page.model.query.length > 0
                                onClicked: page.model.clearQuery()
                                contentItem: SystemSymbol { name: "xmark.circle.fill"; size: 13; color: VeskTheme.textMuted }
                                background: Item {}
                            }
                        }
                    }
                    Row {
                        spacing: 12
                        RelationshipStatPill { label: L10n.string("项目"); count: page.model.projectCount }
                        RelationshipStatPill { label: L10n.string("联系人"); count: page.model.peopleCount }
                        RelationshipStatPill {
                            visible: page.model.proposedCount > 0
                            label: L10n.string("候选关系")
                            count: page.model.proposedCount
                            tint: VeskTheme.warning
                        }
                    }
                }


                // Proposed relations.
                Rectangle {
                    objectName: "proposedBanner"
                    visible: page.model.proposedCount > 0
                    Layout.fillWidth: true
                    implicitHeight: proposedLane.y + proposedLane.height + 14
                    radius: 12
                    color: VeskTheme.withOpacity(VeskTheme.warning, 0.08)
                    border.width: 1
                    border.color: VeskTheme.withOpacity(VeskTheme.warning, 0.35)
                    ColumnLayout {
                        id: proposedColumn
                        x: 14
                        y: 14
                        width: parent.width - 28
                        spacing: 10
                        RowLayout {
                            spacing: 8
                            SystemSymbol { name: "sparkles"; size: 13; color: VeskTheme.warning }
                            VeskText {
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                text: page.model.proposedHeader
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: VeskTheme.textPrimary
                            }
                        }
                        VeskText {
                            Layout.fillWidth: true
                            Layout.leftMargin: 21
                            wrapMode: Text.Wrap
                            text: L10n.string("核实前不会用于对外发送或汇报授权")
                            font.pixelSize: 12
                            color: VeskTheme.textMuted
                        }
                    }
                    // Placed by hand, as the columns are: a lane's height changes as it makes its
                    // cards, which inside a layout's pass would start the pass over.
                    RelationshipCardLane {
                        id: proposedLane
                        objectName: "proposedList"
                        x: 14
                        y: proposedColumn.y + proposedColumn.height + 10
                        width: parent.width - 28
                        spacing: 10
                        guess: 64
                        view: scroller
                        rows: page.model.proposedList
                        card: Component {
                            RelationshipProposedRow { memory: page.model }
                        }
                    }
                }
            }

            // The two columns side by side, the projects at their ideal width where the people keep
            // theirs, else narrower; where they do not fit beside each other (the settings in the
            // main window at its least width) the people go under the projects.
            Item {
                id: lanes
                readonly property bool stacked: width < 200 + 280 + 20
                readonly property real projectsWidth: stacked ? width : Math.max(200, Math.min(330, width - 20 - 280))
                // The two columns' cards start on one line, whichever title wraps.
                readonly property real headerHeight: stacked ? -1 : Math.max(projectsHeader.implicitHeight, peopleHeader.implicitHeight)
                x: page.pad
                y: body.y + body.height + 20
                width: scroller.width - 2 * page.pad
                height: stacked ? peoplePart.y + peoplePart.height : Math.max(projectsPart.height, peoplePart.height)

                Column {
                    id: projectsPart
                    width: lanes.projectsWidth
                    spacing: 12
                    readonly property bool collapsed: page.model.collapsedGroups.indexOf("projects") >= 0
                    RelationshipGroupHeader {
                        id: projectsHeader
                        memory: page.model
                        width: parent.width
                        height: lanes.headerHeight >= 0 ? lanes.headerHeight : implicitHeight
                        title: L10n.string("项目与信息边界")
                        subtitle: L10n.string("设定项目内容可对谁提及")
                        groupId: "projects"
                        count: page.model.projectCount
                        symbol: "folder.badge.gearshape"
                    }
                    RelationshipCardLane {
                        id: projectLane
                        objectName: "projectColumn"
                        width: parent.width
                        visible: !projectsPart.collapsed && page.model.projectCount > 0
                        guess: 190
                        view: scroller
                        rows: projectsPart.collapsed ? null : page.model.projectList
                        card: Component {
                            RelationshipProjectCard {
                                memory: page.model
                                onVisibilityRequested: (button, projectID, current) => visibilityMenu.openFor(button, projectID, current)
                            }
                        }
                    }
                    RelationshipEmptyCard {
                        width: parent.width
                        visible: !projectsPart.collapsed && page.model.projectCount === 0
                        symbol: "folder"
                        title: page.model.projectsEmptyTitle
                        detail: page.model.projectsEmptyDetail
                    }
                }

                Column {
                    id: peoplePart
                    x: lanes.stacked ? 0 : lanes.projectsWidth + 20
                    y: lanes.stacked ? projectsPart.height + 20 : 0
                    width: lanes.stacked ? lanes.width : lanes.width - lanes.projectsWidth - 20
                    spacing: 12
                    readonly property bool collapsed: page.model.collapsedGroups.indexOf("people") >= 0
                    RelationshipGroupHeader {
                        id: peopleHeader
                        memory: page.model
                        width: parent.width
                        height: lanes.headerHeight >= 0 ? lanes.headerHeight : implicitHeight
                        title: L10n.string("人物与协作关系")
                        subtitle: L10n.string("管理联系人身份及关联项目")
                        groupId: "people"
                        count: page.model.peopleCount
                        symbol: "person.2.crop.square.stack"
                    }
                    RelationshipCardLane {
                        id: peopleLane
                        objectName: "peopleColumn"
                        width: parent.width
                        visible: !peoplePart.collapsed && page.model.peopleCount > 0
                        guess: 150
                        view: scroller
                        rows: peoplePart.collapsed ? null : page.model.peopleList
                        card: Component {
                            RelationshipPersonCard { memory: page.model }
                        }
                    }
                    RelationshipEmptyCard {
                        width: parent.width
                        visible: !peoplePart.collapsed && page.model.peopleCount === 0
                        symbol: "person.crop.circle.badge.questionmark"
                        title: page.model.peopleEmptyTitle
                        detail: page.model.peopleEmptyDetail
                    }
                }
            }
        }

        // A write or export that did not happen, said on the page.
        Rectangle {
            objectName: "relationshipError"
            visible: page.model.errorText.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: page.pad
            Layout.rightMargin: page.pad
            Layout.topMargin: 8
            implicitHeight: errorRow.implicitHeight + 16
            radius: 8
            color: VeskTheme.withOpacity(VeskTheme.danger, 0.1)
            RowLayout {
                id: errorRow
                x: 12
                y: 8
                width: parent.width - 24
                spacing: 8
                SystemSymbol { name: "exclamationmark.triangle.fill"; size: 12; color: VeskTheme.danger }
                VeskText {
                    objectName: "relationshipErrorText"
                    Layout.fillWidth: true
                    text: page.model.errorText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: VeskTheme.danger
                }
                VeskPressable {
                    onClicked: page.model.dismissError()
                    contentItem: SystemSymbol { name: "xmark"; size: 11; color: VeskTheme.textMuted }
                    background: Item {}
                }
            }
        }

        // The undo bar of the last forget, between the columns and the footer: the columns end
        // above it while it shows. Laid over the columns, its "撤销" lay over the next person's
        // "忘记" wherever the column was scrolled; the footer's note and export stay in reach.
        Rectangle {
            objectName: "undoBar"
            visible: page.model.hasUndo
            Layout.fillWidth: true
            Layout.leftMargin: page.pad
            Layout.rightMargin: page.pad
            Layout.topMargin: 8
            implicitHeight: undoRow.implicitHeight + 20
            radius: 12
            color: VeskTheme.cardBg
            border.width: 1
            border.color: VeskTheme.separator
            RowLayout {
                id: undoRow
                x: 16
                y: 10
                width: parent.width - 32
                spacing: 12
                SystemSymbol { name: "checkmark.circle.fill"; size: 14; color: VeskTheme.success }
                VeskText {
                    Layout.fillWidth: true
                    text: page.model.undoText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: VeskTheme.textPrimary
                }
                RelationshipSmallButton {
                    id: undoButton
                    objectName: "undoButton"
                    prominent: true
                    text: L10n.string("撤销")
                    onClicked: page.undoForget()
                }
            }
        }

        Rectangle {
            id: footerRule
            Layout.fillWidth: true
            Layout.topMargin: 8
            implicitHeight: 1
            color: VeskTheme.separator
        }
        // Footer.
        RowLayout {
            objectName: "relationshipFooter"
            Layout.fillWidth: true
            Layout.leftMargin: page.pad
            Layout.rightMargin: page.pad
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 12
            SystemSymbol { name: "lock.shield"; size: 12; color: VeskTheme.textMuted }
            VeskText {
                Layout.fillWidth: true
                text: page.model.footnote
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: VeskTheme.textMuted
            }
            VeskPressable {
                id: exportButton
                objectName: "exportButton"
                text: L10n.string("导出 JSON")
                leftPadding: 10
                rightPadding: 10
                topPadding: 5
                bottomPadding: 5
                onClicked: page.model.exportJSON()
                contentItem: Row {
                    spacing: 5
                    SystemSymbol { name: "square.and.arrow.up"; size: 11; color: VeskTheme.textSecondary }
                    VeskText {
                        text: exportButton.text
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: VeskTheme.textSecondary
                    }
                }
                background: Rectangle {
                    radius: 8
                    color: VeskTheme.cardBg
                    border.width: 1
                    border.color: VeskTheme.separator
                }
            }
        }
    }

    // The information boundary chooser, one for the page, opened under a project card's button;
    // made the first time it is needed.
    QtObject {
        id: visibilityMenu
        property var menu: null
        function openFor(button, projectID, current) {
            if (!visibilityMenu.menu)
                visibilityMenu.menu = visibilityMenuComponent.createObject(page)
            visibilityMenu.menu.openFor(button, projectID, current)
        }
    }
    Component {
        id: visibilityMenuComponent
        VeskMenu {
            id: menu
            objectName: "visibilityMenu"
            title: L10n.string("对外可见范围")
            property string projectID
            property int current: -1
            function openFor(button, projectID, current) {
                menu.projectID = projectID
                menu.current = current
                menu.popup(button, 0, button.height)
            }
            VeskMenu.Entry {
                objectName: "visibilityChoice:0"
                text: page.model.visibilityLabels[0] || ""
                checkable: true
                checked: menu.current === 0
                onTriggered: page.model.setProjectVisibility(menu.projectID, 0)
            }
            VeskMenu.Entry {
                objectName: "visibilityChoice:1"
                text: page.model.visibilityLabels[1] || ""
                checkable: true
                checked: menu.current === 1
                onTriggered: page.model.setProjectVisibility(menu.projectID, 1)
            }
            VeskMenu.Entry {
                objectName: "visibilityChoice:2"
                text: page.model.visibilityLabels[2] || ""
                checkable: true
                checked: menu.current === 2
                onTriggered: page.model.setProjectVisibility(menu.projectID, 2)
            }
            VeskMenu.Entry {
                objectName: "visibilityChoice:3"
                text: page.model.visibilityLabels[3] || ""
                checkable: true
                checked: menu.current === 3
                onTriggered: page.model.setProjectVisibility(menu.projectID, 3)
            }
        }
    }
}
