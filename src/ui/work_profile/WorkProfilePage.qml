import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// The work profile page "工作上下文": header with four status chips, then four cards: identity and
// responsibilities, the goals in force, people and projects, and the reference folder. The goals
// sheet and the clear confirmation open over it.
Rectangle {
    id: page
    required property var model
    color: VeskTheme.windowBg

    Component.onCompleted: page.model.refresh()

    component SectionCard: Rectangle {
        id: section
        property string icon
        property string title
        property string subtitle
        default property alias content: body.data
        property alias spacing: body.spacing
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + head.implicitHeight + 54
        radius: 16
        color: VeskTheme.cardBg
        border.width: 1
        border.color: VeskTheme.separator
        RowLayout {
            id: head
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 12
            Rectangle {
                implicitWidth: 34
                implicitHeight: 34
                radius: 8
                color: VeskTheme.withOpacity(VeskTheme.accent, 0.14)
                SystemSymbol { anchors.centerIn: parent; name: section.icon; size: 15; color: VeskTheme.accent }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                VeskText { Layout.fillWidth: true; wrapMode: Text.Wrap; text: L10n.string(section.title); font.pixelSize: 15; font.weight: Font.DemiBold; color: VeskTheme.textPrimary }
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.string(section.subtitle)
                    font.pixelSize: 12
                    color: VeskTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
        }
        ColumnLayout {
            id: body
            x: 20
            y: head.y + head.implicitHeight + 14
            width: parent.width - 40
        }
    }

    // A field's name and its badge at the row's end. The name wraps where the card is narrow (the
    // settings' page in the window at its least size) rather than hold the whole card, and every
    // field in it, wider than the window; placed by hand, not by a layout, which would keep a
    // height read before the name had its width.
    component FieldLabel: Item {
        id: fieldLabel
        property string label
        property string badge
        property color tint: VeskTheme.accent
        property color fill: VeskTheme.withOpacity(VeskTheme.accent, 0.14)
        implicitWidth: name.implicitWidth + 6 + badgeBox.width
        implicitHeight: Math.max(name.implicitHeight, badgeBox.height)
        VeskText {
            id: name
            width: Math.max(0, fieldLabel.width - 6 - badgeBox.width)
            text: fieldLabel.label
            wrapMode: Text.Wrap
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: VeskTheme.textPrimary
        }
        // Beside the name's first line.
        Rectangle {
            id: badgeBox
            anchors.right: parent.right
            y: Math.max(0, (name.implicitHeight / Math.max(1, name.lineCount) - height) / 2)
            width: badgeText.implicitWidth + 12
            height: badgeText.implicitHeight + 3
            radius: height / 2
            color: fieldLabel.fill
            VeskText { id: badgeText; anchors.centerIn: parent; text: fieldLabel.badge; font.pixelSize: 10; font.weight: Font.Medium; color: fieldLabel.tint }
        }
    }

    component MetricPill: Rectangle {
        property string icon
        property string label
        property string value
        implicitWidth: pillRow.implicitWidth + 24
        implicitHeight: pillRow.implicitHeight + 14
        radius: 8
        color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.65)
        border.width: 1
        border.color: VeskTheme.separator
        RowLayout {
            id: pillRow
            anchors.centerIn: parent
            spacing: 7
            SystemSymbol { name: parent.parent.icon; size: 11; color: VeskTheme.accent }
            VeskText { text: parent.parent.label; font.pixelSize: 12; color: VeskTheme.textSecondary }
            VeskText { text: parent.parent.value; font.pixelSize: 12; font.weight: Font.DemiBold; color: VeskTheme.textPrimary }
        }
    }

    VeskScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        ColumnLayout {
            width: Math.min(780, scroller.availableWidth - 64)
            x: (scroller.availableWidth - width) / 2
            y: 28
            spacing: 20

            // --- Header ---
            ColumnLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: 6
                spacing: 10
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 8
                    SystemSymbol { name: "person.text.rectangle.fill"; size: 13; color: VeskTheme.accent }
                    VeskText { text: L10n.string("工作上下文"); font.pixelSize: 24; font.bold: true; color: VeskTheme.textPrimary }
                }
                VeskText {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: 600
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: L10n.string("告诉 Vesk 你的身份、职责与当前推进的重点目标，让系统生成的待确认建议真正贴合你的交付物。")
                    font.pixelSize: 13
                    lineHeight: 1.2
                    color: VeskTheme.textSecondary
                    wrapMode: Text.Wrap
                }
                VeskText {
                    objectName: "saveError"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: 600
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    visible: page.model.saveError !== ""
                    text: page.model.saveError
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    color: VeskTheme.danger
                }
                // The chips centred on one line where they fit, wrapped onto further lines where the
                // page is narrow (a Flow left to its own width would hold the whole header as wide
                // as all the chips side by side).
                Item {
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    implicitHeight: chipFlow.implicitHeight
                    Flow {
                        id: chipFlow
                        // Bumped as chips are made, so that a new set of chips (same count) is measured.
                        property int chipRevision: 0
                        readonly property real naturalWidth: {
                            void chipRevision;
                            let total = 0;
                            for (let i = 0; i < chipRepeater.count; ++i) {
                                const chip = chipRepeater.itemAt(i);
                                total += chip ? chip.implicitWidth : 0;
                            }
                            return total + spacing * Math.max(0, chipRepeater.count - 1);
                        }
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(parent.width, naturalWidth)
                        spacing: 8
                        Repeater {
                            id: chipRepeater
                            model: page.model.chips
                            onItemAdded: ++chipFlow.chipRevision
                            delegate: Rectangle {
                                required property var modelData
                                objectName: "statusChip"
                                implicitWidth: chipRow.implicitWidth + 20
                                implicitHeight: chipRow.implicitHeight + 10
                                radius: height / 2
                                color: modelData.active ? VeskTheme.withOpacity(VeskTheme.accent, 0.14) : VeskTheme.cardBg
                                border.width: 1
                                border.color: modelData.active ? VeskTheme.withOpacity(VeskTheme.accent, 0.28) : VeskTheme.separator
                                RowLayout {
                                    id: chipRow
                                    anchors.centerIn: parent
                                    spacing: 5
                                    SystemSymbol { name: modelData.icon; size: 10.5; color: modelData.active ? VeskTheme.accent : VeskTheme.textMuted }
                                    VeskText {
                                        text: modelData.text
                                        font.pixelSize: 11
                                        font.weight: Font.Medium
                                        color: modelData.active ? VeskTheme.textPrimary : VeskTheme.textMuted
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // --- Identity and responsibilities ---
            SectionCard {
                icon: "person.text.rectangle"
                title: "个人身份与核心职责"
                subtitle: "用于区分你本人与外部联系人，并校准建议的产出物形态"
                spacing: 18
                // The two fields side by side, one above the other where the card is narrow.
                GridLayout {
                    Layout.fillWidth: true
                    columns: width >= 460 ? 2 : 1
                    columnSpacing: 16
                    rowSpacing: 16
                    Column {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        spacing: 7
                        FieldLabel { width: parent.width; label: L10n.string("显示名称"); badge: L10n.string("必填推荐") }
                        // One line, cut at its end where the field is narrow.
                        VeskText {
                            objectName: "displayNameHint"
                            width: parent.width
                            text: L10n.string("识别当前设备使用者，避免把你误判为外部联系人。")
                            font.pixelSize: 12
                            color: VeskTheme.textMuted
                            elide: Text.ElideRight
                        }
                        VeskInlineTextField {
                            objectName: "displayNameField"
                            Accessible.name: L10n.string("显示名称")
                            width: parent.width
                            font.pixelSize: 13
                            placeholderText: L10n.string("例如：佩米")
                            text: page.model.displayName
                            onTextEdited: page.model.displayName = text
                        }
                    }
                    Column {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        spacing: 7
                        FieldLabel {
                            width: parent.width
                            label: L10n.string("常用别名")
                            badge: L10n.string("选填")
                            tint: VeskTheme.textMuted
                            fill: VeskTheme.pillSubtleFill
                        }
                        // One line, cut at its end where the field is narrow.
                        VeskText {
                            objectName: "aliasesHint"
                            width: parent.width
                            text: L10n.string("用逗号分隔的其他称呼（如英文名、群昵称）。")
                            font.pixelSize: 12
                            color: VeskTheme.textMuted
                            elide: Text.ElideRight
                        }
                        VeskInlineTextField {
                            objectName: "aliasesField"
                            Accessible.name: L10n.string("常用别名")
                            width: parent.width
                            font.pixelSize: 13
                            placeholderText: L10n.string("例如：Pemi, ruvi")
                            text: page.model.nameAliases
                            onTextEdited: page.model.nameAliases = text
                        }
                    }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.separator }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 7
                    FieldLabel {
                        Layout.fillWidth: true
                        label: L10n.string("职责与日常产出物")
                        badge: page.model.roleCalibrated ? L10n.string("已校准") : L10n.string("待补充")
                        tint: page.model.roleCalibrated ? VeskTheme.success : VeskTheme.textMuted
                        fill: page.model.roleCalibrated ? VeskTheme.withOpacity(VeskTheme.success, 0.12) : VeskTheme.pillSubtleFill
                    }
                    VeskText {
                        Layout.fillWidth: true
                        text: L10n.string("描述你负责什么、平时需要交付什么。填写后，Vesk 会把建议收敛到你真正需要交付的成果上。")
                        font.pixelSize: 12
                        color: VeskTheme.textSecondary
                        wrapMode: Text.Wrap
                    }
                    VeskInlineTextArea {
                        objectName: "roleField"
                        accessibleName: L10n.string("职责与日常产出物")
                        Layout.fillWidth: true
                        minimumLines: 2
                        maximumLines: 5
                        placeholderText: L10n.string("例如：负责 Vesk 的产品设计与桌面端开发，日常产出需求文档、界面改版与发布安装包。")
                        text: page.model.userRoleContext
                        onEdited: (text) => page.model.userRoleContext = text
                    }
                }
            }

            // --- Goals in force ---
            SectionCard {
                icon: "target"
                title: "当前要推进的目标"
                subtitle: "作为建议过滤的对齐锚点，说不清如何服务于目标的低价值琐事不再打扰你"
                spacing: 14
                // The rows of buttons wrap where the card is narrow rather than run past its edge.
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    VeskText { text: L10n.string("已启用目标"); font.pixelSize: 13; font.weight: Font.Medium; color: VeskTheme.textSecondary }
                    VeskBadge { objectName: "goalCountBadge"; text: L10n.format("%lld 条", [page.model.activeGoalCount]) }
                    VeskGoldCapsuleButton {
                        objectName: "manageGoals"
                        compact: true
                        text: page.model.dictationSupported ? L10n.string("管理目标（支持语音录入）") : L10n.string("管理目标")
                        onClicked: page.model.showGoalsSheet = true
                    }
                }
                Rectangle {
                    visible: page.model.goalRows.length === 0
                    Layout.fillWidth: true
                    implicitHeight: emptyRow.implicitHeight + 28
                    radius: 12
                    color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.65)
                    border.width: 1
                    border.color: VeskTheme.separator
                    RowLayout {
                        id: emptyRow
                        x: 14
                        y: 14
                        width: parent.width - 28
                        spacing: 10
                        Rectangle {
                            implicitWidth: 28
                            implicitHeight: 28
                            radius: 7
                            color: VeskTheme.withOpacity(VeskTheme.accent, 0.14)
                            SystemSymbol { anchors.centerIn: parent; name: "sparkles"; size: 12.5; color: VeskTheme.accent }
                        }
                        VeskText {
                            Layout.fillWidth: true
                            text: L10n.string("暂未设置近期目标。点击右上角「管理目标」即可添加（支持多条目标或直接语音口述）。")
                            font.pixelSize: 12
                            color: VeskTheme.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                }
                // The goals are made again with each change: in a positioner, not right in the
                // card's layout, which keeps the rows it lost until its next pass (a width change
                // before that laid out the freed rows).
                Column {
                    id: goalColumn
                    visible: page.model.goalRows.length > 0
                    Layout.fillWidth: true
                    spacing: 14
                    Repeater {
                        model: page.model.goalRows
                        delegate: Rectangle {
                            required property var modelData
                            objectName: "goalRow"
                            width: goalColumn.width
                            implicitHeight: goalRow.implicitHeight + 18
                            radius: 8
                            color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.65)
                            border.width: 1
                            border.color: VeskTheme.separator
                            RowLayout {
                                id: goalRow
                                x: 12
                                y: 9
                                width: parent.width - 24
                                spacing: 10
                                Rectangle {
                                    implicitWidth: 24
                                    implicitHeight: 22
                                    radius: 6
                                    color: VeskTheme.withOpacity(VeskTheme.accent, 0.14)
                                    VeskText { anchors.centerIn: parent; text: modelData.position; font.pixelSize: 11; font.bold: true; font.family: "monospace"; color: VeskTheme.accent }
                                }
                                VeskText {
                                    Layout.fillWidth: true
                                    text: modelData.text
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: VeskTheme.textPrimary
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                                Rectangle {
                                    visible: modelData.deadline !== ""
                                    implicitWidth: dl.implicitWidth + 16
                                    implicitHeight: dl.implicitHeight + 6
                                    radius: height / 2
                                    color: VeskTheme.cardBg
                                    border.width: 1
                                    border.color: VeskTheme.separator
                                    VeskText { id: dl; anchors.centerIn: parent; text: modelData.deadline; font.pixelSize: 11; font.weight: Font.Medium; color: VeskTheme.textSecondary }
                                }
                            }
                        }
                    }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VeskTheme.separator }
                // The button beside its sentence, under it where the card is narrow.
                GridLayout {
                    Layout.fillWidth: true
                    columns: width >= 480 ? 2 : 1
                    columnSpacing: 12
                    rowSpacing: 8
                    VeskText {
                        Layout.fillWidth: true
                        text: L10n.string("如需重置当前工作阶段，可一键清空已填职责与全部目标")
                        font.pixelSize: 12
                        color: VeskTheme.textMuted
                        wrapMode: Text.Wrap
                    }
                    VeskPressable {
                        id: clearButton
                        objectName: "clearContext"
                        leftPadding: 11
                        rightPadding: 11
                        topPadding: 5
                        bottomPadding: 5
                        onClicked: page.model.confirmClearContext = true
                        contentItem: RowLayout {
                            spacing: 5
                            SystemSymbol { name: "trash"; size: 11; color: VeskTheme.danger }
                            VeskText { text: L10n.string("清空职责与当前目标"); font.pixelSize: 12; font.weight: Font.DemiBold; color: VeskTheme.danger }
                        }
                        background: Rectangle {
                            radius: height / 2
                            color: VeskTheme.withOpacity(VeskTheme.danger, 0.10)
                            border.width: 1
                            border.color: VeskTheme.withOpacity(VeskTheme.danger, 0.24)
                        }
                    }
                }
            }

            // --- People and projects ---
            SectionCard {
                icon: "person.2.crop.square.stack"
                title: "人物与项目边界"
                subtitle: "管理谁与哪个项目有关，以及哪些项目信息允许对外同步"
                spacing: 14
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.string("Vesk 默认将新识别的项目设为私有；人名出现过不代表对方获准接收该项目信息。")
                    font.pixelSize: 12
                    color: VeskTheme.textSecondary
                    wrapMode: Text.Wrap
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 10
                    MetricPill { icon: "person.2.fill"; label: L10n.string("已归档联系人"); value: page.model.peopleCount }
                    MetricPill { icon: "folder.fill"; label: L10n.string("已识别项目"); value: page.model.projectCount }
                    VeskOutlineCapsuleButton {
                        visible: page.model.canShowRelationships
                        text: L10n.string("查看关系与来源…")
                        onClicked: page.model.showRelationshipMemory = true
                    }
                }
            }

            // --- Reference folder ---
            SectionCard {
                icon: "books.vertical"
                title: "外部参考知识库"
                subtitle: "挂载本地产品文档或规范目录，分析时按需检索相关片段以校准功能边界"
                spacing: 14
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    VeskBadge {
                        objectName: "knowledgeBadge"
                        text: page.model.knowledgeBadge
                        tint: page.model.knowledgeHasReferences ? VeskTheme.success : VeskTheme.warning
                    }
                    VeskOutlineCapsuleButton { objectName: "chooseFolder"; compact: true; text: L10n.string("选择目录…"); onClicked: page.model.chooseFolder() }
                    VeskOutlineCapsuleButton { compact: true; text: L10n.string("打开内置目录"); onClicked: page.model.openBuiltInFolder() }
                    VeskOutlineCapsuleButton { compact: true; text: L10n.string("重新索引"); onClicked: page.model.reindex() }
                    VeskPressable {
                        objectName: "dropFolder"
                        visible: page.model.selectedFolder !== ""
                        leftPadding: 6
                        rightPadding: 6
                        onClicked: page.model.dropExternalFolder()
                        contentItem: VeskText { text: L10n.string("取消外部目录"); font.pixelSize: 12; font.weight: Font.Medium; color: VeskTheme.danger }
                        background: null
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: folderRow.implicitHeight + 24
                    radius: 8
                    color: VeskTheme.withOpacity(VeskTheme.windowBg, 0.65)
                    border.width: 1
                    border.color: VeskTheme.separator
                    RowLayout {
                        id: folderRow
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 10
                        SystemSymbol { Layout.alignment: Qt.AlignTop; Layout.topMargin: 2; name: "folder.badge.gearshape"; size: 14; color: VeskTheme.accent }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            VeskText { text: L10n.string("当前监听目录"); font.pixelSize: 11; font.weight: Font.DemiBold; color: VeskTheme.textMuted }
                            TextEdit {
                                objectName: "folderPath"
                                Layout.fillWidth: true
                                readOnly: true
                                Accessible.role: Accessible.StaticText; Accessible.name: text
                                selectByMouse: true
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.WrapAnywhere
                                text: page.model.selectedFolder !== "" ? page.model.selectedFolder : L10n.string("未选择外部资料目录")
                                font.pixelSize: 12
                                font.family: "monospace"
                                color: VeskTheme.textSecondary
                            }
                        }
                    }
                }
                VeskText {
                    Layout.fillWidth: true
                    text: L10n.string("支持 .md / .markdown / .txt 文档。分析时仅按相关性检索片段，不会将整个目录发送给模型。修改文档后点击「重新索引」即可生效。")
                    font.pixelSize: 12
                    color: VeskTheme.textMuted
                    wrapMode: Text.Wrap
                }
                VeskText {
                    objectName: "knowledgeError"
                    Layout.fillWidth: true
                    visible: page.model.knowledgeError !== ""
                    text: page.model.knowledgeError
                    font.pixelSize: 12
                    color: VeskTheme.danger
                    wrapMode: Text.Wrap
                }
            }
            Item { implicitHeight: 8 }
        }
    }

    VeskSheet {
        id: goalsPopup
        objectName: "goalsSheet"
        title: L10n.string("我的目标")
        // Over the whole window: the page beside the sidebar is narrower than the sheet's least
        // size at the window's least size, which the window itself holds.
        parent: Overlay.overlay
        modal: true
        anchors.centerIn: parent
        padding: 0
        width: Math.max(580, Math.min((parent ? parent.width : 680) - 40, 640))
        height: Math.max(480, Math.min((parent ? parent.height : 520) - 40, 640))
        visible: page.model.showGoalsSheet
        closePolicy: Popup.NoAutoClose
        // The sheet is made anew for every showing, with a fresh model, and goes before its model.
        onOpened: sheetLoader.setSource("qrc:/Vesk/Ui/FocusGoals/FocusGoalsSheet.qml", {model: page.model.goalsSheet()})
        onClosed: {
            sheetLoader.setSource("")
            page.model.showGoalsSheet = false
        }
        contentItem: Loader {
            id: sheetLoader
            focus: true
        }
        Connections {
            target: sheetLoader.item
            ignoreUnknownSignals: true
            function onDone() { goalsPopup.close() }
        }
    }

    VeskSheet {
        id: relationshipsPopup
        objectName: "relationshipsSheet"
        title: L10n.string("关系库 · 项目与协作边界")
        modal: true
        anchors.centerIn: parent
        padding: 0
        width: Math.min(Math.max(780, page.width - 80), page.width - 20)
        height: Math.min(Math.max(560, page.height - 80), page.height - 20)
        visible: page.model.showRelationshipMemory
        closePolicy: Popup.NoAutoClose
        // Made anew for every showing, with a fresh model; its "完成" closes it.
        onOpened: relationshipsLoader.setSource("qrc:/Vesk/Ui/Relationships/RelationshipMemoryView.qml",
                                                {model: page.model.relationshipsSheet(), isEmbedded: false})
        onClosed: {
            relationshipsLoader.setSource("")
            page.model.showRelationshipMemory = false
        }
        contentItem: Loader {
            id: relationshipsLoader
            focus: true
        }
        Connections {
            target: relationshipsLoader.item
            ignoreUnknownSignals: true
            function onDone() { relationshipsPopup.close() }
        }
    }

    Dialog {
        id: clearDialog
        objectName: "clearDialog"
        modal: true
        // It has the keys while open: Escape closes it, never what is behind it.
        focus: true
        closePolicy: Popup.CloseOnEscape
        // The page dims under it: a press there closes nothing.
        Overlay.modal: Rectangle { color: VeskTheme.withOpacity("black", 0.18) }
        anchors.centerIn: parent
        // The text wraps at a width taken from the page, not from the dialog's own geometry: the
        // dialog's height follows the wrapped text, and a popup that does not fit the window is
        // resized, which fed its width back into the text.
        readonly property real dialogWidth: Math.min(page.width - 80, 440)
        width: dialogWidth
        title: L10n.string("清空职责与当前目标？")
        visible: page.model.confirmClearContext
        onClosed: page.model.confirmClearContext = false
        VeskText {
            width: Math.max(0, clearDialog.dialogWidth - clearDialog.leftPadding - clearDialog.rightPadding)
            text: L10n.string("会清除你填写的职责与产出物，以及全部当前目标。关系库里的人物与项目不受影响。此操作不可撤销。")
            wrapMode: Text.Wrap
            color: VeskTheme.textSecondary
        }
        footer: DialogButtonBox {
            Button {
                text: L10n.string("取消")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmClear"
                text: L10n.string("清空")
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: page.model.clearContext()
            }
        }
    }
}
