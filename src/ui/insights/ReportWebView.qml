import QtQuick
import QtWebEngine
import Vesk.Ui.Kit
import Vesk.Ui.Insights

// The report document in a web view. It loads the document again on every build, even an
// unchanged one, paints no background of its own and sends nothing back to the application.
WebEngineView {
    id: web
    property NarrativeReportModel model
    property int shownRevision: -1

    backgroundColor: "transparent"
    settings.localContentCanAccessRemoteUrls: false
    settings.localContentCanAccessFileUrls: false

    function show() {
        if (model && model.hasReport && model.reportRevision !== shownRevision) {
            shownRevision = model.reportRevision
            loadHtml(model.reportHTML)
        }
    }
    onModelChanged: show()
    Connections {
        target: web.model
        function onReportChanged() { web.show() }
    }
}
