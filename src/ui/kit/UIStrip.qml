import QtQuick

// A thin colour bar beside a card's content; as high as the layout makes it.
Rectangle {
    implicitWidth: 3
    width: 3
    radius: 2
}
