import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Ui.Kit
import Vesk.Ui.Plan

// The latest run of the item in one line that unfolds into what was sent and what came back, with
// the actions its state offers: open or stop the tool's conversation, judge a result, continue,
// refresh, paste a result, take over.
ColumnLayout {
    id: root
    property PlanDispatchModel dispatch
    property string itemId
    property var banner: ({})
    property bool open: false
    readonly property bool hasRun: !!banner.runId
    objectName: "historyBanner"
    visible: hasRun
    Layout.leftMargin: 12
    Layout.rightMargin: 12
    spacing: 6

    component Action: VeskPressable {
        id: action
        property color tint: VeskTheme.accent
        contentItem: VeskText { text: action.text; font.pixelSize: 10; font.weight: Font.Medium; color: action.tint }
    }

    VeskPressable {
        id: label
        objectName: "historyToggle"
        Layout.fillWidth: true
        text: root.banner.title || ""
        onClicked: root.open = !root.open
        contentItem: ColumnLayout {
            spacing: 3
            RowLayout {
                spacing: 6
                SystemSymbol { name: root.banner.icon || "questionmark.circle.fill"; size: 11; color: VeskTheme.textSecondary }
                VeskText { objectName: "historyTitle"; text: label.text; font.pixelSize: 11; font.weight: Font.DemiBold; Layout.fillWidth: true; elide: Text.ElideRight }
                VeskText { text: root.banner.timeText || ""; font.pixelSize: 10; color: VeskTheme.textSecondary }
                SystemSymbol { name: root.open ? "chevron.up" : "chevron.down"; size: 9; color: VeskTheme.textMuted }
            }
            VeskText {
                visible: !!root.banner.summary
                Layout.fillWidth: true
                text: root.banner.summary || ""
                font.pixelSize: 10
                color: VeskTheme.textSecondary
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
        }
    }
    ColumnLayout {
        visible: root.open
        Layout.fillWidth: true
        Layout.topMargin: 6
        spacing: 8
        // The prompt as it was sent, selectable, at most twelve lines high.
        Item {
            objectName: "historyPrompt"
            Layout.fillWidth: true
            implicitWidth: Math.ceil(prompt.implicitWidth)
            implicitHeight: Math.min(prompt.implicitHeight, promptMetrics.lineSpacing * 12)
            clip: true
            FontMetrics { id: promptMetrics; font: prompt.font }
            TextEdit {
                id: prompt
                width: parent.width
                text: root.banner.prompt || ""
                textFormat: TextEdit.PlainText
                readOnly: true
                Accessible.role: Accessible.StaticText; Accessible.name: text
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pixelSize: 11
                color: VeskTheme.textPrimary
            }
        }
        VeskText { visible: !!root.banner.runCountText; text: root.banner.runCountText || ""; font.pixelSize: 10 }
        VeskText { visible: !!root.banner.resultSummary; text: root.banner.resultSummary || ""; font.pixelSize: 11; font.weight: Font.Medium; Layout.fillWidth: true; wrapMode: Text.Wrap }
        // The tool's whole answer, folded behind its own disclosure.
        ColumnLayout {
            visible: !!root.banner.finalResponse
            Layout.fillWidth: true
            spacing: 4
            VeskPressable {
                id: responseToggle
                objectName: "finalResponseToggle"
                property bool open: false
                Layout.fillWidth: true
                text: L10n.string("查看完整反馈")
                onClicked: open = !open
                contentItem: RowLayout {
                    spacing: 4
                    VeskText { text: responseToggle.text; font.pixelSize: 11; color: VeskTheme.accent }
                    SystemSymbol { name: responseToggle.open ? "chevron.up" : "chevron.down"; size: 9; color: VeskTheme.accent }
                    Item { Layout.fillWidth: true }
                }
            }
            TextEdit {
                objectName: "finalResponse"
                visible: responseToggle.open
                Layout.fillWidth: true
                text: root.banner.finalResponse || ""
                textFormat: TextEdit.PlainText
                readOnly: true
                Accessible.role: Accessible.StaticText; Accessible.name: text
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: 12
                color: VeskTheme.textPrimary
            }
        }
        VeskText { visible: !!root.banner.unknownNote; text: root.banner.unknownNote || ""; font.pixelSize: 10; color: VeskTheme.warning; Layout.fillWidth: true; wrapMode: Text.Wrap }
        VeskText { visible: !!root.banner.changedText; text: root.banner.changedText || ""; font.pixelSize: 10; Layout.fillWidth: true; wrapMode: Text.Wrap }
        VeskText { visible: !!root.banner.testsText; text: root.banner.testsText || ""; font.pixelSize: 10; Layout.fillWidth: true; wrapMode: Text.Wrap }
        VeskText { visible: !!root.banner.pendingText; text: root.banner.pendingText || ""; font.pixelSize: 10; color: VeskTheme.warning; Layout.fillWidth: true; wrapMode: Text.Wrap }
        VeskText { objectName: "timingText"; visible: !!root.banner.timingText; text: root.banner.timingText || ""; font.pixelSize: 10; color: VeskTheme.textSecondary; Layout.fillWidth: true; wrapMode: Text.Wrap }
        VeskText { objectName: "timingFormula"; visible: !!root.banner.timingFormula; text: root.banner.timingFormula || ""; font.pixelSize: 9; color: VeskTheme.textMuted; Layout.fillWidth: true; wrapMode: Text.Wrap }
        VeskText { visible: !!root.banner.lastNote; text: root.banner.lastNote || ""; font.pixelSize: 11; color: VeskTheme.textSecondary; Layout.fillWidth: true; wrapMode: Text.Wrap }
        RowLayout {
            spacing: 7
            Action { objectName: "openSession"; visible: root.banner.canOpenSession === true; text: L10n.string("打开会话"); onClicked: root.dispatch.openSession(root.banner.runId) }
            Action { objectName: "stopRun"; visible: root.banner.canStop === true; text: L10n.string("停止执行"); tint: VeskTheme.danger; onClicked: root.dispatch.stopRun(root.banner.runId) }
        }
    }
    // The verdicts, the ways back and what the review said come and go with the run's replies
    // (the run ends, a refresh answers): each keeps its room while the pointer rests, so that the
    // card's controls below stay under it.
    // The verdicts go on as many lines as the card's width needs: a row as wide as all five
    // would widen the card past the column it sits in.
    VeskNoticeRoom {
        Layout.fillWidth: true
        shown: root.banner.showReview === true
        Flow {
            objectName: "reviewRow"
            width: parent.width
            spacing: 7
            Action { objectName: "review:accepted"; text: L10n.string("结果正确"); onClicked: root.dispatch.reviewRun(root.banner.runId, "accepted") }
            Action { objectName: "review:rejected"; text: L10n.string("不正确"); onClicked: root.dispatch.reviewRun(root.banner.runId, "rejected") }
            Action { objectName: "review:partial"; text: L10n.string("部分完成"); onClicked: root.dispatch.reviewRun(root.banner.runId, "partial") }
            Action { objectName: "continueRun"; text: L10n.string("继续处理"); onClicked: root.dispatch.continueRun(root.banner.runId, root.itemId) }
            Action { objectName: "review:manualTakeover"; text: L10n.string("人工接管"); onClicked: root.dispatch.reviewRun(root.banner.runId, "manualTakeover") }
        }
    }
    VeskNoticeRoom {
        Layout.fillWidth: true
        shown: root.banner.showRecover === true
        Flow {
            objectName: "recoverRow"
            width: parent.width
            spacing: 7
            Action { objectName: "refreshResult"; text: L10n.string("刷新结果"); onClicked: root.dispatch.refreshResult(root.banner.runId) }
            Action { objectName: "pasteResult"; visible: root.banner.canPaste === true; text: L10n.string("粘贴结果"); onClicked: root.dispatch.openManualResult(root.banner.runId) }
            Action { objectName: "takeOver"; text: L10n.string("人工接管"); onClicked: root.dispatch.reviewRun(root.banner.runId, "manualTakeover") }
        }
    }
    VeskNoticeRoom {
        Layout.fillWidth: true
        shown: !!root.banner.feedback
        VeskText {
            objectName: "reviewFeedback"
            width: parent.width
            wrapMode: Text.Wrap
            text: root.banner.feedback || ""
            font.pixelSize: 10
            color: VeskTheme.textSecondary
        }
    }
}
