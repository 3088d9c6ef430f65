import QtQuick
import QtWebEngine
import Vesk.Ui.Kit
import Vesk.Ui.Insights

// The page of one image export: rendered at the export width, never seen (it sits left of the
// window), and driven step by step by its ReportImageExport.
WebEngineView {
    id: page
    property ReportImageExport job
    property int framesToSettle: 0

    x: -width - 64
    width: job ? job.pageWidth : 440
    height: job ? job.pageHeight : 100
    backgroundColor: "transparent"
    settings.localContentCanAccessRemoteUrls: false
    settings.localContentCanAccessFileUrls: false

    onJobChanged: if (job) loadHtml(job.html)
    onLoadingChanged: function(request) {
        if (!page.job || request.status === WebEngineView.LoadStartedStatus)
            return
        page.job.loadFinished(request.status === WebEngineView.LoadSucceededStatus)
    }
    onRenderProcessTerminated: function(status, exitCode) {
        if (page.job)
            page.job.renderProcessEnded()
    }

    Connections {
        target: page.job
        function onMeasureRequested() {
            page.runJavaScript("document.readyState", function() {
                page.runJavaScript("document.body.scrollHeight", function(height) {
                    if (page.job)
                        page.job.heightMeasured(height)
                })
            })
        }
        function onSettleRequested() {
            page.runJavaScript(page.job.finalStateScript)
        }
        function onFinalStateCheckRequested() {
            page.runJavaScript(page.job.finalStateCheck, function(reached) {
                if (page.job)
                    page.job.finalStateChecked(reached)
            })
        }
        function onGrabRequested() {
            // Let the window draw the settled page twice before it is grabbed.
            page.framesToSettle = 2
            page.Window.window.update()
        }
    }
    Connections {
        target: page.Window.window
        enabled: page.framesToSettle > 0
        function onFrameSwapped() {
            page.framesToSettle -= 1
            if (page.framesToSettle > 0) {
                page.Window.window.update()
                return
            }
            const grabbed = page.grabToImage(function(result) {
                if (page.job)
                    page.job.imageGrabbed(result.image)
            })
            if (!grabbed && page.job)
                page.job.imageGrabbed(null)
        }
    }
}
