import QtQuick
import QtQuick.Controls
import Vesk.Ui.Kit
import Vesk.Ui.Plan
import Vesk.Ui.Relationships

// The plan screen's correction sheet of a suggestion, in a file of its own: the relationships
// module it shows is read only when a correction is first asked for, not with the today page.
VeskSheet {
    id: popup
    required property PlanHomeModel model

    objectName: "correctionSheet"

    title: L10n.string("这条建议哪里不对？")
    // Over the whole window: at the window's least size the page under the tab bar is shorter
    // than the sheet's six reasons, note and buttons.
    parent: Overlay.overlay
    modal: true
    focus: true
    anchors.centerIn: parent
    padding: 0
    width: Math.min(460, (parent ? parent.width : 500) - 40)
    height: Math.min(correctionSheet.implicitHeight, (parent ? parent.height : 520) - 40)
    visible: popup.model.showCorrectionSheet
    onAboutToShow: {
        correctionSheet.active = true
        correctionSheet.item.reset()
    }
    onClosed: popup.model.cancelCorrection()
    contentItem: Loader {
        id: correctionSheet
        active: false
        sourceComponent: RelationshipCorrectionSheet {
            suggestionTitle: popup.model.correctionTitle
            reasons: popup.model.correctionReasons
            onSubmitted: (reason, note) => popup.model.submitCorrection(reason, note)
            onCancelled: popup.model.cancelCorrection()
        }
    }
}
