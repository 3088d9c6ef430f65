import QtQuick
import Vesk.Ui.Kit
import Vesk.Ui.Chat

// The text of one message, selectable and copyable as it is shown: a reply formatted (headings,
// lists, code, bold), the user's own words plain, the part of a new reply not yet revealed drawn
// invisible over a text that is laid out whole, so nothing moves while it is revealed. A link
// opens only when clicked, through `linkClicked`.
TextEdit {
    id: view
    // [the text, whether to format it]: bound as one value, so that a view reused for another
    // message writes its text once.
    property var content: ["", false]
    readonly property string body: content[0]
    readonly property bool rendersMarkdown: content[1]
    // UTF-16 units revealed; -1: all.
    property int revealedCount: -1
    readonly property alias coordinator: coordinator
    signal linkClicked(string link)

    readOnly: true
    selectByMouse: true
    // The document is written by the coordinator; the text property is never set, so nothing is
    // ever parsed as markup.
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    font.pixelSize: 14
    color: VeskTheme.textPrimary
    selectionColor: VeskTheme.withOpacity(VeskTheme.accent, 0.35)
    selectedTextColor: VeskTheme.textPrimary
    onLinkActivated: (link) => view.linkClicked(link)
    Accessible.role: Accessible.StaticText
    Accessible.name: view.body

    SelectableMessageTextCoordinator {
        id: coordinator
        document: view.textDocument
        content: view.content
        font: view.font
        color: view.color
        linkColor: VeskTheme.accent
        revealedCount: view.revealedCount
    }
    HoverHandler {
        cursorShape: view.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
