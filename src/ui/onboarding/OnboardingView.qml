import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Onboarding

// The first-run wizard: the progress header, the current step and the footer with back and the
// primary button.
Rectangle {
    id: wizard
    required property OnboardingModel model
    color: VeskTheme.windowBg

    Component.onCompleted: model.appear()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Progress header.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 24
            Layout.bottomMargin: 12
            spacing: 12
            RowLayout {
                Layout.fillWidth: true
                RowLayout {
                    spacing: 8
                    VeskBrandMark { width: 25 }
                    VeskText {
                        text: L10n.string("Vesk")
                        font.family: "serif"
                        font.pixelSize: 18
                        font.bold: true
                        color: VeskTheme.textPrimary
                    }
                }
                Item { Layout.fillWidth: true }
                VeskText {
                    objectName: "stepCounter"
                    text: L10n.format("%lld / %lld", [wizard.model.step + 1, wizard.model.stepCount])
                    font.pixelSize: 11
                    font.family: "DejaVu Sans Mono"
                    color: VeskTheme.textMuted
                }
            }
            // One equal share of the row per step, in a positioner: a layout keeps the cells it lost
            // until its next pass, should the steps be made again. Each cell's edges fall on whole
            // pixels, as a layout places them.
            Row {
                id: progress
                readonly property real share: (width - spacing * (progressCells.count - 1)) / progressCells.count
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    id: progressCells
                    model: wizard.model.stepCount
                    delegate: Rectangle {
                        required property int index
                        readonly property real start: index * (progress.share + progress.spacing)
                        width: Math.round(start + progress.share) - Math.round(start)
                        implicitHeight: 3
                        radius: 1.5
                        color: index <= wizard.model.step ? VeskTheme.accent : VeskTheme.separator
                    }
                }
            }
            // A full disk keeps nothing the wizard sets: said above every step, as on every page
            // after it. It comes with the disk, at once, as every failure does; gone, its room stays
            // a moment while the pointer rests on the step's controls below.
            VeskNoticeRoom {
                shown: wizard.model.storageFailure !== ""
                failure: true
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 520
                Layout.fillWidth: true
                VeskStorageFailureBanner {
                    width: parent.width
                    text: wizard.model.storageFailure
                }
            }
            VeskText {
                objectName: "stepTitle"
                text: L10n.string(wizard.model.stepTitle)
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: VeskTheme.textSecondary
            }
        }

        // The step.
        VeskScrollView {
            id: scroll
            objectName: "stepScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            Item {
                width: scroll.availableWidth
                implicitHeight: stepLoader.implicitHeight + 48
                Loader {
                    id: stepLoader
                    objectName: "stepLoader"
                    x: Math.max(32, (parent.width - width) / 2)
                    y: 24
                    width: Math.min(760, parent.width - 64)
                    sourceComponent: [welcome, scope, permissions, tools, context][wizard.model.step]
                    onLoaded: scroll.ScrollBar.vertical.position = 0
                }
            }
        }
        // Tab to a row or a field past the step's visible part scrolls it into view, above the
        // footer.
        VeskFocusInView {}
        Component { id: welcome; WelcomeStep {} }
        Component { id: scope; ObservationScopeStep { model: wizard.model } }
        Component { id: permissions; PermissionStep { model: wizard.model } }
        Component { id: tools; AgentToolsStep { model: wizard.model } }
        Component { id: context; ContextStep { model: wizard.model } }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: VeskTheme.separator
        }

        // Footer.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            spacing: 12
            VeskPressable {
                objectName: "backButton"
                visible: wizard.model.showsBack
                text: L10n.string("上一步")
                onClicked: wizard.model.goBack()
                contentItem: VeskText {
                    text: L10n.string("上一步")
                    font.pixelSize: 13
                    color: VeskTheme.textSecondary
                }
            }
            Item { Layout.fillWidth: true }
            VeskPressable {
                id: primary
                objectName: "primaryButton"
                enabled: wizard.model.primaryEnabled
                text: L10n.string(wizard.model.primaryTitle)
                leftPadding: 18
                rightPadding: 18
                topPadding: 9
                bottomPadding: 9
                onClicked: wizard.model.primaryAction()
                contentItem: VeskText {
                    text: primary.text
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: primary.enabled ? VeskTheme.onAccent : VeskTheme.textMuted
                }
                background: Rectangle {
                    radius: 8
                    color: primary.enabled ? VeskTheme.accent : VeskTheme.separator
                }
            }
        }
    }
}
