#include "ui/plan/agent_loop_stop_panel.h"

#include "ui/plan/agent_execution_panel_model.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

#include <algorithm>

namespace vesk {

AgentLoopStopPanel::AgentLoopStopPanel(AgentExecutionPanelModel& panel, QObject* parent)
    : QObject(parent)
    , panel_(&panel)
{
    connect(&panel, &AgentExecutionPanelModel::changed, this, &AgentLoopStopPanel::follow);
    follow();
}

AgentLoopStopPanel::~AgentLoopStopPanel() = default;

void AgentLoopStopPanel::follow()
{
    const bool running = panel_ && panel_->isRunning();
    if (!running) {
        if (view_) {
            view_->hide();
            // Its own button may have ended the run: deleted once that handler has returned.
            view_.release()->deleteLater();
        }
        return;
    }
    if (view_)
        return;
    view_ = std::make_unique<QQuickView>();
    // A tool window above the others that the window manager gives no focus: the loop's keys keep
    // going to the application it drives, and a click on the panel still reaches its buttons.
    view_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    view_->setTitle(QStringLiteral("Vesk"));
    view_->engine()->addImportPath(QStringLiteral("qrc:/"));
    view_->setResizeMode(QQuickView::SizeViewToRootObject);
    // The lower right corner, away from the menus and title bars the loop is likely to use.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    constexpr int margin = 16;
    // A long question scrolls its texts within this height rather than grow past the screen.
    view_->setInitialProperties({{QStringLiteral("panel"), QVariant::fromValue(panel_.data())},
                                 {QStringLiteral("availableHeight"), std::max(area.height() - 2 * margin, 120)}});
    view_->setSource(QUrl(QStringLiteral("qrc:/Vesk/Ui/Plan/AgentLoopStopPanel.qml")));
    const auto place = [view = view_.get(), area] {
        view->setPosition(area.right() - view->width() - margin,
                          std::max(area.top() + margin, area.bottom() - view->height() - margin));
    };
    place();
    // A question makes it taller: it grows upwards, staying on the screen.
    connect(view_.get(), &QWindow::heightChanged, view_.get(), place);
    view_->show();
}

} // namespace vesk
