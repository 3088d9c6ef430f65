import QtQuick
import QtQuick.Controls

// A control label (a dialog's message), plain like VeskText.
Label {
    textFormat: Text.PlainText
}
