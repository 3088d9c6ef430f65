// The kit's buttons on a window of their own, for the accessibility bus test: enabled and
// disabled ones (disabled themselves or through the item they sit in, a plain one, one of a type
// built on it in a file and one of an inline component), one that turns enabled on the "enable"
// line (answering "enabled"), two segments of a picker, one chosen, a chosen tab and a checkable
// button. Prints "ready <accessibility bus name>" once the window is shown and Qt serves its
// accessibility tree, "pressed <label>" for each button that is pressed ("pressed 开关：开" as the
// checkable one turns on), and quits on "quit". "press <way> <label>" gives the button labelled so
// the keyboard focus and presses it as a user does, with the way one of click, space, return and
// enter, then answers "done <way> <label>". "menu" opens a menu of two entries ("pressed 菜单已打开"
// once it is open, "pressed 菜单已关上" once it closes). "按后隐藏" hides itself as it is pressed, before
// "随后"; the kit's rule of where the keys go runs as the application runs it.
//
// Started as "pressable_probe rows <zh-Hans|en>", it shows instead, in that language, rows of the
// screens whose buttons hold buttons or read as ticks: two work periods of History (one to analyse
// now, one with three recordings to catch up on), a day board card with its done toggle and a
// dispatch check with three high-risk actions, the first ticked.
#include "core/config/l10n.h"
#include "core/config/vesk_language.h"
#include "core/execution/dispatch_verification.h"
#include "ui/history/verification_card_text.h"
#include "ui/kit/drawn_focus_chain.h"
#include "ui/kit/pressable_accessible.h"
#include "ui/kit/row_removal_focus.h"
#include "ui/plan/plan_categories.h"

#include "../probe_bus.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

using vesk::test::probe::say;

class Probe : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool laterEnabled MEMBER laterEnabled NOTIFY laterEnabledChanged)

public:
    bool laterEnabled = false;
    Q_INVOKABLE void pressed(const QString& label) { say("pressed " + label.toUtf8()); }

signals:
    void laterEnabledChanged();
};

// The button labelled `label` under `root`; null when there is none.
QQuickItem* buttonLabelled(const QQuickItem& root, const QString& label)
{
    for (QQuickItem* item : root.findChildren<QQuickItem*>()) {
        if (item->inherits("QQuickAbstractButton") && item->property("text").toString() == label)
            return item;
    }
    return nullptr;
}

// Presses `button` the `way` a user does: a click of the left button in its middle, or a key
// pressed and released while it has the keyboard focus. False for a way it does not know.
bool pressAsAUser(QQuickWindow& window, QQuickItem& button, const QByteArray& way)
{
    button.forceActiveFocus(Qt::TabFocusReason);
    if (way == "click") {
        const QPointF centre = button.mapToScene(QPointF(button.width() / 2, button.height() / 2));
        const QPointF global = window.mapToGlobal(centre);
        QMouseEvent press(QEvent::MouseButtonPress, centre, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
        return true;
    }
    struct Key {
        const char* way;
        int code;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    };
    static const Key keys[] = {{"space", Qt::Key_Space, Qt::NoModifier, " "},
                               {"return", Qt::Key_Return, Qt::NoModifier, "\r"},
                               {"enter", Qt::Key_Enter, Qt::KeypadModifier, "\r"}};
    for (const Key& key : keys) {
        if (way != key.way)
            continue;
        QKeyEvent press(QEvent::KeyPress, key.code, key.modifiers, QString::fromLatin1(key.text));
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, key.code, key.modifiers, QString::fromLatin1(key.text));
        QCoreApplication::sendEvent(&window, &release);
        return true;
    }
    return false;
}

// The rows of the screens, over the data their view models give them.
const char* const screenRows = R"(
    import QtQuick
    import Vesk.Ui.History
    import Vesk.Ui.Plan
    Column {
        width: 640
        spacing: 8
        readonly property var page: ({batchRunning: false, togglePeriod: function(id) {}, analyzePeriod: function(id) {}})
        HistoryPeriodCard { width: 640; modelData: rows.analyseNow; pageModel: page }
        HistoryPeriodCard { width: 640; modelData: rows.catchUp; pageModel: page }
        DayBoardCard { width: 640; calendar: null; card: rows.dayCard }
        DispatchVerificationCard { width: 640; card: rows.dispatchCard }
    })";

QVariantMap period(const QString& id, const QString& status, int pending)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), QStringLiteral("整理季度报告")},
            {QStringLiteral("start"), QStringLiteral("09:00")},
            {QStringLiteral("end"), QStringLiteral("10:30")},
            {QStringLiteral("span"), QStringLiteral("1h 30m")},
            {QStringLiteral("count"), 3},
            {QStringLiteral("apps"), QStringLiteral("Editor")},
            {QStringLiteral("analyzed"), false},
            {QStringLiteral("status"), status},
            {QStringLiteral("pendingCount"), pending},
            {QStringLiteral("expanded"), false},
            {QStringLiteral("rows"), QVariantList{}},
            {QStringLiteral("fragments"), 0}};
}

QVariantMap rowsData()
{
    using vesk::HighRiskAction;
    vesk::DispatchVerification check;
    check.headline = QStringLiteral("把周报发给团队");
    check.deliverable = check.headline;
    check.riskLevel = vesk::DispatchRiskLevel::high;
    check.highRiskActions = {HighRiskAction{HighRiskAction::Kind::outboundContent, QStringLiteral("发给团队")},
                             HighRiskAction{HighRiskAction::Kind::deletion, QStringLiteral("删掉旧稿")},
                             HighRiskAction{HighRiskAction::Kind::push, QStringLiteral("发布到群里")}};
    const QVariantMap dayCard{{QStringLiteral("kind"), QStringLiteral("card")},
                              {QStringLiteral("id"), QStringLiteral("d1")},
                              {QStringLiteral("time"), QStringLiteral("14:00")},
                              {QStringLiteral("minutesText"), QStringLiteral("30m")},
                              {QStringLiteral("title"), QStringLiteral("写周报")},
                              {QStringLiteral("isDone"), false},
                              {QStringLiteral("isCalendar"), false},
                              {QStringLiteral("color"), QString::fromLatin1(vesk::categoryLook(vesk::TimelineCategory::deepWork).color)},
                              {QStringLiteral("secondary"), QString()},
                              {QStringLiteral("secondaryIsDeliverable"), false},
                              {QStringLiteral("subtaskText"), QString()},
                              {QStringLiteral("categoryLabel"), vesk::L10n::string(QString::fromUtf8(vesk::categoryLook(vesk::TimelineCategory::deepWork).label))},
                              {QStringLiteral("toggleHelp"), vesk::L10n::string(QStringLiteral("标为完成"))}};
    return {{QStringLiteral("analyseNow"), period(QStringLiteral("p1"), QStringLiteral("analyzeNow"), 0)},
            {QStringLiteral("catchUp"), period(QStringLiteral("p2"), QStringLiteral("catchUp"), 3)},
            {QStringLiteral("dayCard"), dayCard},
            {QStringLiteral("dispatchCard"),
             vesk::VerificationCardText::cardData(check, QStringLiteral("把周报发给团队"), QStringList{check.highRiskActions.first().id()})}};
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // As the application does before it builds a view.
    vesk::PressableAccessible::install();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    Probe probe;
    engine.rootContext()->setContextProperty(QStringLiteral("probe"), &probe);
    const vesk::RowRemovalFocus keys;
    const vesk::DrawnFocusChain chain;
    const bool showRows = argc > 2 && QByteArrayView(argv[1]) == "rows";
    if (showRows) {
        const std::optional<vesk::VeskLanguage> language = vesk::VeskLanguage::fromRaw(QString::fromUtf8(argv[2]));
        if (!language) {
            say("error no language " + QByteArray(argv[2]));
            return 1;
        }
        vesk::VeskLanguage::setCurrent(*language);
        engine.rootContext()->setContextProperty(QStringLiteral("rows"), rowsData());
    }
    QQmlComponent component(&engine);
    if (showRows)
        component.setData(screenRows, QUrl(QStringLiteral("qrc:/probe/ScreenRows.qml")));
    else
        component.setData(R"(
        import QtQuick
        import Vesk.Ui.Kit
        Column {
            width: 320
            spacing: 6
            component Labelled: VeskPressable {
                id: button
                width: 300; height: 24
                contentItem: VeskText { text: button.text }
                onClicked: probe.pressed(text)
            }
            component FooterButton: Labelled {}
            Labelled { text: "可以按" }
            Labelled { text: "不能按"; enabled: false }
            VeskTintedButton { text: "不能按的着色按钮"; enabled: false; onClicked: probe.pressed(text) }
            FooterButton { text: "不能按的页脚按钮"; enabled: false }
            Item {
                enabled: false
                width: 300; height: 24
                VeskMutedTextButton { text: "所在区域不能按"; onClicked: probe.pressed(text) }
            }
            Labelled { text: "稍后可以按"; enabled: probe.laterEnabled }
            VeskSegment { text: "选中的分段"; selected: true; onClicked: probe.pressed(text) }
            VeskSegment { text: "没选中的分段"; onClicked: probe.pressed(text) }
            Labelled { text: "选中的标签页"; accessibleRole: Accessible.PageTab; accessibleCheckable: true; accessibleChecked: true }
            Labelled { text: "开关"; checkable: true; onToggled: probe.pressed(text + (checked ? "：开" : "：关")) }
            Labelled { text: "按后隐藏"; onClicked: visible = false }
            Labelled { text: "随后" }
            Labelled {
                id: menuButton
                text: "打开菜单"
                opensMenu: true
                onClicked: menu.open()
            }
            VeskMenu {
                id: menu
                objectName: "menu"
                title: "菜单"
                VeskMenu.Entry { text: "菜单里的一项"; onTriggered: probe.pressed(text) }
                VeskMenu.Entry { text: "另一项"; onTriggered: probe.pressed(text) }
                onOpened: probe.pressed("菜单已打开")
                onClosed: probe.pressed("菜单已关上")
            }
        })",
                      QUrl(QStringLiteral("qrc:/probe/Pressables.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    if (!root) {
        say("error " + component.errorString().toUtf8());
        return 1;
    }
    QQuickWindow window;
    window.setTitle(QStringLiteral("Vesk buttons"));
    window.resize(showRows ? QSize(640, 900) : QSize(320, 440));
    root->setParentItem(window.contentItem());
    window.show();

    const vesk::test::probe::ReadyOnBus ready(window);

    const vesk::test::probe::Commands commands([&](const QByteArray& line) {
        if (line == "menu") {
            QMetaObject::invokeMethod(root->findChild<QObject*>(QStringLiteral("menu")), "open");
        } else if (line == "enable") {
            probe.setProperty("laterEnabled", true);
            say("enabled");
        } else if (line.startsWith("press ")) {
            const qsizetype gap = line.indexOf(' ', 6);
            const QByteArray way = line.mid(6, gap < 0 ? -1 : gap - 6);
            const QByteArray label = gap < 0 ? QByteArray() : line.mid(gap + 1);
            QQuickItem* button = buttonLabelled(*root, QString::fromUtf8(label));
            if (!button || !pressAsAUser(window, *button, way))
                say("error no way to press " + line.mid(6));
            else
                say("done " + line.mid(6));
        } else if (line == "quit") {
            app.quit();
        }
    });
    return app.exec();
}

#include "pressable_probe.moc"
