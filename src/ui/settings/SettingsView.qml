import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Settings
import Vesk.Ui.Relationships

// The settings: the page sidebar in its three groups, the page shown, the bottom bar with the
// version and where updates come from, and the confirmations (restart after a language change,
// re-analysis, wipe). Its window is never smaller than 780 × 580; narrower (inside the main
// window) the sidebar shows its symbols alone.
FocusScope {
    id: view
    required property SettingsViewModel model

    implicitWidth: 940
    implicitHeight: 720
    // Narrower than the settings window's frame (the settings shown in the main window at its
    // default or least width): the sidebar keeps only its symbols, each named by its tooltip and
    // for the accessibility tree, and the page takes the room.
    readonly property bool compact: width < 720
    Component.onCompleted: view.model.appear()

    Rectangle {
        anchors.fill: parent
        color: VeskTheme.windowBg
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "settingsSidebar"
            readonly property int sideWidth: view.compact ? 64 : 216
            Layout.preferredWidth: sideWidth
            Layout.minimumWidth: sideWidth
            Layout.maximumWidth: sideWidth
            Layout.fillHeight: true
            color: VeskTheme.cardBg
            Column {
                x: view.compact ? 8 : 12
                y: 20
                width: parent.width - 2 * x
                spacing: 18
                Repeater {
                    model: view.model.sidebarGroups
                    delegate: Column {
                        id: group
                        required property var modelData
                        width: parent.width
                        spacing: 4
                        VeskText {
                            visible: !view.compact
                            leftPadding: 12
                            bottomPadding: 2
                            text: group.modelData.title
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: VeskTheme.textMuted
                        }
                        Repeater {
                            model: group.modelData.pages
                            delegate: VeskPressable {
                                id: navRow
                                required property var modelData
                                readonly property bool selected: view.model.page === modelData.id
                                objectName: "settingsRow:" + modelData.id
                                width: group.width
                                text: modelData.title
                                leftPadding: 6
                                rightPadding: 10
                                topPadding: 8
                                bottomPadding: 8
                                accessibleCheckable: true
                                accessibleChecked: navRow.selected
                                onClicked: view.model.selectPage(modelData.id)
                                VeskToolTip { visible: view.compact && navRow.hovered; delay: 400; text: navRow.text }
                                // The title wraps inside the row (and its highlight) where it is
                                // longer than the column, as English titles are.
                                contentItem: RowLayout {
                                    spacing: 10
                                    Rectangle {
                                        Layout.preferredWidth: 3
                                        Layout.preferredHeight: 16
                                        radius: 2
                                        color: navRow.selected ? VeskTheme.accent : "transparent"
                                    }
                                    SystemSymbol {
                                        Layout.preferredWidth: 18
                                        name: navRow.modelData.symbol
                                        size: 13.5
                                        color: navRow.selected ? VeskTheme.accent : VeskTheme.textSecondary
                                    }
                                    VeskText {
                                        objectName: "settingsRowTitle"
                                        visible: !view.compact
                                        Layout.fillWidth: true
                                        text: navRow.text
                                        wrapMode: Text.Wrap
                                        font.pixelSize: 13
                                        font.weight: navRow.selected ? Font.DemiBold : Font.Normal
                                        color: navRow.selected ? VeskTheme.textPrimary : VeskTheme.textSecondary
                                    }
                                }
                                background: Rectangle {
                                    radius: 8
                                    color: navRow.selected ? VeskTheme.withOpacity(VeskTheme.accent, 0.13)
                                                           : (navRow.hovered ? VeskTheme.hoverBg : "transparent")
                                    Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                                }
                            }
                        }
                    }
                }
            }
        }
        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: VeskTheme.separator
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            Loader {
                id: pageLoader
                objectName: "settingsPage"
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: {
                    switch (view.model.page) {
                    case "capture": return capturePage
                    case "privacy": return privacyPage
                    case "notifications": return notificationsPage
                    case "system": return systemPage
                    case "memory": return view.model.pageModel("memory") ? memoryPage : placeholderPage
                    case "context": return view.model.pageModel("context") ? contextPage : placeholderPage
                    case "skills": return view.model.pageModel("skills") ? skillsPage : placeholderPage
                    case "relationships": return view.model.relationshipsPage ? relationshipsPage : placeholderPage
                    default: return placeholderPage
                    }
                }
            }
            // A change that could not be written holds only until quit: said on every page. The
            // line's holder stays in the layout, empty while there is nothing to say: a line the
            // layout first took in while the page was resized in the same frame (a saved key
            // takes the banner away) was never placed, and drew over the page's top-left corner.
            // The line comes with a write's failure, at once, and goes with the next write that
            // holds, which need not be the user's click: its room stays a moment while the pointer
            // rests.
            Item {
                Layout.fillWidth: true
                implicitWidth: saveErrorRoom.implicitWidth > 0 ? Math.ceil(saveErrorRoom.implicitWidth) + 56 : 0
                implicitHeight: saveErrorRoom.implicitHeight
                VeskNoticeRoom {
                    id: saveErrorRoom
                    x: 28
                    width: parent.width - 56
                    bottomPadding: 8
                    shown: view.model.settingsSaveError !== ""
                    failure: true
                    VeskText {
                        objectName: "settingsSaveError"
                        width: parent.width
                        text: view.model.settingsSaveError
                        font.pixelSize: 12
                        color: VeskTheme.danger
                        wrapMode: Text.Wrap
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: VeskTheme.separator
            }
            Rectangle {
                objectName: "settingsBottomBar"
                Layout.fillWidth: true
                implicitHeight: bottomBar.implicitHeight + 20
                color: VeskTheme.withOpacity(VeskTheme.cardBg, 0.45)
                RowLayout {
                    id: bottomBar
                    x: 28
                    y: 10
                    width: parent.width - 56
                    spacing: 14
                    VeskText {
                        text: "Vesk"
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: VeskTheme.textPrimary
                    }
                    Rectangle {
                        implicitWidth: versionText.implicitWidth + 14
                        implicitHeight: versionText.implicitHeight + 4
                        radius: height / 2
                        color: VeskTheme.cardBg
                        VeskText {
                            id: versionText
                            anchors.centerIn: parent
                            text: L10n.string("v") + view.model.version
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: VeskTheme.textSecondary
                        }
                    }
                    VeskText {
                        objectName: "updateNote"
                        Layout.fillWidth: true
                        text: view.model.updateNote
                        font.pixelSize: 11
                        color: VeskTheme.textMuted
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }

    Component {
        id: capturePage
        CapturePage { model: view.model }
    }
    Component {
        id: privacyPage
        PrivacyPage { model: view.model }
    }
    Component {
        id: notificationsPage
        NotificationsPage { model: view.model }
    }
    Component {
        id: systemPage
        SystemPage { model: view.model }
    }
    // The pages that are screens of their own, over their own models.
    Component {
        id: memoryPage
        Loader {
            Component.onCompleted: setSource("qrc:/Vesk/Ui/MemorySettings/MemorySettingsView.qml",
                                             {model: view.model.pageModel("memory")})
        }
    }
    Component {
        id: skillsPage
        Loader {
            Component.onCompleted: setSource("qrc:/Vesk/Ui/SkillVersions/SkillVersionsView.qml",
                                             {model: view.model.pageModel("skills")})
        }
    }
    Component {
        id: contextPage
        Loader {
            Component.onCompleted: setSource("qrc:/Vesk/Ui/WorkProfile/WorkProfilePage.qml",
                                             {model: view.model.pageModel("context")})
        }
    }
    Component {
        id: relationshipsPage
        Item {
            SettingsPageHeader {
                id: relationshipsHeader
                x: 28
                y: 28
                width: Math.min(760, parent.width - 56)
                title: "关系库"
                subtitle: "Vesk 维护的项目信息边界与人物协作关系。支持全局搜索与分组折叠；人物移除后离开本页前都可撤销。"
            }
            RelationshipMemoryView {
                anchors.fill: parent
                anchors.topMargin: relationshipsHeader.y + relationshipsHeader.height + 12
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                model: view.model.relationshipsPage
                isEmbedded: true
            }
        }
    }
    Component {
        id: placeholderPage
        SettingsPlaceholderPage {
            title: {
                for (const group of view.model.sidebarGroups)
                    for (const page of group.pages)
                        if (page.id === view.model.page)
                            return page.title
                return ""
            }
        }
    }

    // The confirmations and the relaunch prompt are made the first time one of them is asked for,
    // not with every showing of the settings; once made they stay for the view's life.
    Loader {
        id: dialogs
        objectName: "settingsDialogs"
        anchors.fill: parent
        active: false
        readonly property bool asked: view.model.confirmReanalysis || view.model.confirmWipeCapture
                                      || view.model.showLanguageRestart
        onAskedChanged: if (asked) active = true
        Component.onCompleted: if (asked) active = true
        sourceComponent: Item {
            VeskConfirmDialog {
                objectName: "reanalysisDialog"
                title: L10n.string("重新分析全部录制？")
                confirmText: L10n.string("重新分析全部录制")
                visible: view.model.confirmReanalysis
                onConfirmed: { view.model.confirmReanalysis = false; view.model.reanalyzeAllSessions() }
                onDismissed: view.model.confirmReanalysis = false
            }
            VeskConfirmDialog {
                objectName: "wipeDialog"
                title: L10n.string("清空全部采集数据？")
                message: L10n.string("会删除本机全部录制会话与其分析结果（移入废纸篓）。此操作不可恢复；正在录制或分析中的会话会被跳过。")
                confirmText: L10n.string("清空采集数据")
                destructive: true
                visible: view.model.confirmWipeCapture
                onConfirmed: { view.model.confirmWipeCapture = false; view.model.wipeCapturedData() }
                onDismissed: view.model.confirmWipeCapture = false
            }
            Dialog {
                id: restartDialog
                objectName: "languageRestartDialog"
                modal: true
                // It has the keys while open: Escape closes it, never what is behind it.
                focus: true
                closePolicy: Popup.CloseOnEscape
                // The page dims under it: a press there closes nothing.
                Overlay.modal: Rectangle { color: VeskTheme.withOpacity("black", 0.18) }
                anchors.centerIn: parent
                width: Math.min(view.width - 80, 460)
                title: L10n.string("切换语言后需要重启 Vesk")
                padding: 20
                background: Rectangle {
                    radius: 12
                    color: VeskTheme.cardBg
                    border.width: 1
                    border.color: VeskTheme.separator
                }
                header: VeskText {
                    text: restartDialog.title
                    leftPadding: 20
                    rightPadding: 20
                    topPadding: 18
                    wrapMode: Text.Wrap
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: VeskTheme.textPrimary
                }
                visible: view.model.showLanguageRestart
                onRejected: view.model.showLanguageRestart = false
                contentItem: Column {
                    width: restartDialog.availableWidth
                    spacing: 16
                    VeskText {
                        width: parent.width
                        text: L10n.string("当前窗口会保持原语言；重启后界面与 AI 产出都会使用新语言。")
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: VeskTheme.textSecondary
                    }
                    VeskText {
                        objectName: "relaunchError"
                        visible: view.model.relaunchError !== ""
                        width: parent.width
                        text: view.model.relaunchError
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: VeskTheme.danger
                    }
                    Row {
                        anchors.right: parent.right
                        spacing: 10
                        VeskOutlineCapsuleButton {
                            compact: true
                            text: L10n.string("稍后")
                            onClicked: view.model.showLanguageRestart = false
                        }
                        VeskGoldCapsuleButton {
                            objectName: "relaunchNow"
                            compact: true
                            text: L10n.string("立即重启")
                            onClicked: view.model.relaunchApp()
                        }
                    }
                }
            }
        }
    }
}
