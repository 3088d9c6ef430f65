import QtQuick
import QtQuick.Controls

// A control label (a dialog's message), plain like VeskText and named like it.
Label {
    textFormat: Text.PlainText
    Accessible.name: text
}
