import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit

// The lower part of a question that asks the user's leave: the texts it is about in a box of bounded
// height that scrolls, then its answer's buttons with, beside them, what the box shows only in part.
// However long the texts are, the question above and the buttons stay in sight. The box holds the
// pieces from outside by their marks, then whatever the question adds under them (its children: the
// model's note, the parameters).
Column {
    id: confirmation
    // The question's pieces: {mark, text} each, in the order of their marks.
    property var pieces: []
    // The height the box and the answer's row may take together.
    property real room: 100000
    property int markSize: 11
    property real textSpacing: 6
    // The names tests and the accessibility tree know the box, each piece's box and the notice by.
    property string boxName
    property string pieceName
    property string noticeName
    // What to say beside the buttons, worded by the caller's model from outOfSight and
    // trailingOutOfSight; and the notice as it reads with every text out of sight: the room it may
    // take, so that its own height never changes the box's.
    property string notice
    property string widestNotice
    // The answer's buttons, right-aligned.
    property alias buttons: answerButtons.data
    // What follows the pieces in the box.
    default property alias trailing: boxContent.data

    // The texts whose end is below what the box shows before it is scrolled, measured on their drawn
    // boxes whatever made them long (their length, blank-looking characters, line breaks): the
    // marks of such pieces, and whether what follows them is one.
    readonly property var outOfSight: {
        const marks = []
        for (let i = 0; i < pieceRows.count; ++i) {
            const row = pieceRows.itemAt(i)
            if (row && row.y + row.height > texts.availableHeight + 0.5)
                marks.push(row.modelData.mark)
        }
        return marks
    }
    readonly property bool trailingOutOfSight: {
        const shown = boxContent.children
        for (let i = 0; i < shown.length; ++i) {
            const item = shown[i]
            if (item !== pieceColumn && item.visible && item.y + item.height > texts.availableHeight + 0.5)
                return true
        }
        return false
    }

    spacing: 6

    VeskScrollView {
        id: texts
        objectName: confirmation.boxName
        width: parent.width
        height: Math.min(contentHeight, Math.max(48, confirmation.room - confirmation.spacing
                                                     - Math.max(answerButtons.implicitHeight, noticeRoom.implicitHeight)))
        clip: true
        ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        // Room kept for the bar, so that the texts never run under it.
        contentWidth: availableWidth - ScrollBar.vertical.width - 4
        ColumnLayout {
            id: boxContent
            width: texts.contentWidth
            spacing: confirmation.textSpacing
            // Each text from outside the question is about, by its mark in the question, in a box of
            // its own: whatever it is written with stays inside its box. The pieces are made again
            // with each question: in a positioner, not right in this layout, which keeps the rows it
            // lost until its next pass (a width change before that laid out the freed rows). It is
            // the first of the texts, so a row's place in it is its place in the box.
            Column {
                id: pieceColumn
                visible: pieceRows.count > 0
                Layout.fillWidth: true
                spacing: confirmation.textSpacing
                Repeater {
                    id: pieceRows
                    model: confirmation.pieces
                    delegate: RowLayout {
                        required property var modelData
                        width: boxContent.width
                        spacing: 6
                        VeskText {
                            Layout.alignment: Qt.AlignTop
                            text: modelData.mark
                            font.pixelSize: confirmation.markSize
                            color: VeskTheme.textSecondary
                        }
                        OutsideTextBox {
                            objectName: confirmation.pieceName
                            Layout.fillWidth: true
                            text: modelData.text
                        }
                    }
                }
            }
        }
    }
    // The answer's buttons, and beside them what the box above shows only in part.
    Item {
        width: parent.width
        implicitHeight: Math.max(noticeText.visible ? noticeText.implicitHeight : 0, answerButtons.implicitHeight)
        VeskText {
            id: noticeText
            objectName: confirmation.noticeName
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: answerButtons.x - 8
            visible: text.length > 0
            text: confirmation.notice
            font.pixelSize: 11
            wrapMode: Text.Wrap
            color: VeskTheme.warning
        }
        VeskText {
            id: noticeRoom
            width: noticeText.width
            visible: false
            text: confirmation.widestNotice
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
        Row {
            id: answerButtons
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
        }
    }
}
