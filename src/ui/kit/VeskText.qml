import QtQuick

// The views' text: always plain. Much of what they show was written by someone else (a calendar
// invitation, a model reading the screen, a chat relay, another tool), and a Text left to guess
// its format would draw markup in it as rich text and fetch the images it names.
// Named by what it says: a text given another role (a heading) would otherwise be read out nameless.
Text {
    textFormat: Text.PlainText
    Accessible.name: text
}
