// The kit's press guard on a page of many controls: 60 cards, each a title, three buttons, a field
// and four rows of a button beside a line, under a notice above them (about 660 controls among some
// 4,000 items), in a window of 1100 × 760. One line per case, each beside its floor, the same without
// the guard:
//
//   press guard press   main-thread CPU time to deliver one press and its release on a card's
//                       title (a plain text: the press goes to the card's tap handler), the mean
//                       of 100 in each round, median of `rounds` rounds (a press costs the guard one
//                       walk of the page)
//   press guard moving  main-thread CPU time of one frame, drawn and all, while the notice grows by
//                       a pixel each frame and so moves every control, with the pointer over the
//                       window (each frame costs the guard a lighter walk)
//   press guard still   the same for a frame that moves nothing (the notice's colour changes)
//   ... guard_share_ms  of each frame, the part the guard's own walk took (its slot on the frame's
//                       signal, timed from the slots connected before and after it)
//
//   bench_press_guard [rounds]   (default 5)
//
// Run it on a desktop, for example
//   tests/desktop-session.sh build/rel/bench/ui/bench_press_guard

#include "quick_frames.h"
#include "support/bench_support.h"
#include "ui/kit/double_click_guard.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

using namespace vesk;

namespace {

const char* const page = R"(
    import QtQuick
    import QtQuick.Controls
    import QtQuick.Layouts
    import Vesk.Ui.Kit
    Flickable {
        id: page
        property int noticeHeight: 40
        property color noticeColor: "gold"
        contentHeight: column.height
        clip: true
        Column {
            id: column
            width: page.width
            spacing: 8
            Rectangle { width: parent.width; height: page.noticeHeight; color: page.noticeColor }
            Repeater {
                model: 60
                delegate: Rectangle {
                    id: card
                    required property int index
                    width: column.width - 32
                    x: 16
                    height: cardColumn.implicitHeight + 24
                    radius: 12
                    color: "#f6f6f6"
                    TapHandler {}
                    ColumnLayout {
                        id: cardColumn
                        x: 12; y: 12
                        width: parent.width - 24
                        Text { objectName: "title"; text: "Card " + card.index; font.pixelSize: 15 }
                        RowLayout {
                            Repeater {
                                model: ["Open", "Edit", "Dispatch"]
                                delegate: VeskPressable {
                                    required property string modelData
                                    text: modelData
                                    leftPadding: 10; rightPadding: 10; topPadding: 5; bottomPadding: 5
                                    contentItem: RowLayout {
                                        Rectangle { implicitWidth: 10; implicitHeight: 10; radius: 5; color: "#888" }
                                        Text { text: parent.parent.text }
                                    }
                                    background: Rectangle { radius: 6; color: "#e4e4e4" }
                                }
                            }
                        }
                        TextField { Layout.fillWidth: true; placeholderText: "Note" }
                        Repeater {
                            model: 4
                            delegate: RowLayout {
                                required property int index
                                VeskPressable {
                                    text: "Mark as done"
                                    implicitWidth: 18; implicitHeight: 18
                                    background: Rectangle { radius: 9; border.width: 1; border.color: "#888" }
                                }
                                Text { Layout.fillWidth: true; text: "Step " + index; elide: Text.ElideRight }
                            }
                        }
                    }
                }
            }
        }
    })";

void mouse(QQuickWindow& window, QEvent::Type type, QPointF at, ulong time)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, at, at, window.mapToGlobal(at), button, buttons, Qt::NoModifier);
    event.setTimestamp(time);
    QCoreApplication::sendEvent(&window, &event);
}

// Milliseconds of this thread's CPU time per run of `work`, over `runs` runs.
template <typename Work>
double cpuMsPer(int runs, Work&& work)
{
    const double start = bench::threadCpuSeconds();
    for (int i = 0; i < runs; ++i)
        work(i);
    return (bench::threadCpuSeconds() - start) * 1000.0 / runs;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(page, QUrl(QStringLiteral("qrc:/bench/PressGuardPage.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    window.resize(1100, 760);
    root->setParentItem(window.contentItem());
    root->setSize(window.size());
    window.show();
    if (!bench::waitForFrame(window) || !bench::waitForFrame(window)) {
        std::fprintf(stderr, "the window drew no frame\n");
        return 1;
    }
    // A card's title: what lies under it takes no press of its own but the card's tap.
    QPointF title;
    {
        std::vector<QQuickItem*> pending{window.contentItem()};
        while (!pending.empty() && title.isNull()) {
            QQuickItem* item = pending.back();
            pending.pop_back();
            if (item->objectName() == QLatin1String("title"))
                title = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            for (QQuickItem* child : item->childItems())
                pending.push_back(child);
        }
    }
    int items = 0;
    int controls = 0;
    std::vector<const QQuickItem*> pending{window.contentItem()};
    while (!pending.empty()) {
        const QQuickItem* item = pending.back();
        pending.pop_back();
        ++items;
        controls += item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextInput") ? 1 : 0;
        for (const QQuickItem* child : item->childItems())
            pending.push_back(child);
    }
    std::printf("press guard page items=%d controls=%d\n", items, controls);

    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    ulong time = 100000;
    const int presses = 100;
    const int frames = 120;
    std::vector<double> press[2], moving[2], still[2], movingWalk, stillWalk;
    // The guard's own share of a frame: the slots of the frame's signal run in the order they were
    // connected, and the guard connects its own as the pointer comes over the window, between these.
    double walkStarted = 0;
    double walked = 0;
    QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [&] { walkStarted = bench::threadCpuSeconds(); },
                     Qt::DirectConnection);
    for (int round = 0; round < rounds; ++round) {
        for (const bool guarded : {false, true}) {
            std::optional<DoubleClickGuard> guard;
            if (guarded)
                guard.emplace();
            // The pointer comes over the window and rests on the title.
            mouse(window, QEvent::MouseMove, title + QPointF(1, 1), time += 10);
            mouse(window, QEvent::MouseMove, title, time += 10);
            const QMetaObject::Connection after = QObject::connect(
                &window, &QQuickWindow::afterAnimating, &window,
                [&] { walked += bench::threadCpuSeconds() - walkStarted; }, Qt::DirectConnection);
            bench::waitForFrame(window);
            // Apart by more than the double-click interval, each press a first press, and each
            // after the frame that follows a click (the guard holds a press back until then).
            double pressing = 0;
            for (int i = 0; i < presses; ++i) {
                const double start = bench::threadCpuSeconds();
                mouse(window, QEvent::MouseButtonPress, title, time += interval + 100);
                mouse(window, QEvent::MouseButtonRelease, title, time += 10);
                pressing += bench::threadCpuSeconds() - start;
                bench::waitForFrame(window);
            }
            press[guarded].push_back(pressing * 1000.0 / presses);
            bench::waitForFrame(window);
            walked = 0;
            moving[guarded].push_back(cpuMsPer(frames, [&](int i) {
                root->setProperty("noticeHeight", 40 + (i % 20));
                bench::waitForFrame(window);
            }));
            if (guarded)
                movingWalk.push_back(walked * 1000.0 / frames);
            walked = 0;
            still[guarded].push_back(cpuMsPer(frames, [&](int i) {
                root->setProperty("noticeColor", i % 2 ? QColor(Qt::yellow) : QColor(Qt::darkYellow));
                bench::waitForFrame(window);
            }));
            if (guarded)
                stillWalk.push_back(walked * 1000.0 / frames);
            QObject::disconnect(after);
        }
    }
    const auto line = [](const char* name, const std::vector<double>* samples) {
        const double figure = bench::median(samples[1]);
        const double floor = bench::median(samples[0]);
        std::printf("%s main_thread_cpu_ms=%.3f floor_ms=%.3f ratio=%.2f\n", name, figure, floor,
                    floor > 0 ? figure / floor : 0.0);
    };
    line("press guard press", press);
    line("press guard moving", moving);
    std::printf("press guard moving guard_share_ms=%.3f\n", bench::median(movingWalk));
    line("press guard still", still);
    std::printf("press guard still guard_share_ms=%.3f\n", bench::median(stillWalk));
    return 0;
}
