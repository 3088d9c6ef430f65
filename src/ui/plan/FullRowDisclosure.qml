import QtQuick
import QtQuick.Layouts
import Vesk.Ui.Kit

// A collapsible block whose whole heading row toggles it; collapsed when it is made. `label` is
// shown as given; the content goes into `content` and is made only while expanded.
ColumnLayout {
    id: disclosure
    property string label
    property color labelColor: VeskTheme.accent
    property bool expanded: false
    property int contentSpacing: 4
    default property alias content: body.data
    spacing: 0

    VeskPressable {
        objectName: "disclosureHeading"
        Layout.fillWidth: true
        leftPadding: 0
        rightPadding: 0
        topPadding: 2
        bottomPadding: 2
        Accessible.name: disclosure.label
        onClicked: disclosure.expanded = !disclosure.expanded
        contentItem: RowLayout {
            spacing: 4
            VeskText {
                text: disclosure.expanded ? "\u25BE" : "\u25B8"
                font.pixelSize: 11
                color: disclosure.labelColor
            }
            VeskText {
                Layout.fillWidth: true
                text: disclosure.label
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: disclosure.labelColor
                elide: Text.ElideRight
            }
        }
    }
    ColumnLayout {
        id: body
        visible: disclosure.expanded
        Layout.fillWidth: true
        Layout.topMargin: disclosure.contentSpacing
        spacing: disclosure.contentSpacing
    }
}
