import QtQuick

// One sheet of the plan screen (its popup and what it shows), made when it is first asked to open
// and kept from then on: most visits open none of the sheets, and making all their popups (each
// with its background, overlay and content item) with the page took a good part of its first
// frame. A sheet given by `address` is a file of its own, read with its imports only then, and
// made with `properties`; otherwise the sheet is `sourceComponent`.
Loader {
    id: host
    property bool wanted: false
    property url address
    property var properties: ({})

    active: false
    onWantedChanged: host.make()
    Component.onCompleted: host.make()

    function make() {
        if (!host.wanted || host.active)
            return
        host.active = true
        if (host.address.toString() !== "")
            host.setSource(host.address, host.properties)
    }
}
