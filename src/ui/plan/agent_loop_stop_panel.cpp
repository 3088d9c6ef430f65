#include "ui/plan/agent_loop_stop_panel.h"

#include "ui/plan/agent_execution_panel_model.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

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
    view_->setInitialProperties({{QStringLiteral("panel"), QVariant::fromValue(panel_.data())}});
    view_->setSource(QUrl(QStringLiteral("qrc:/Vesk/Ui/Plan/AgentLoopStopPanel.qml")));
    // The lower right corner, away from the menus and title bars the loop is likely to use.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const auto place = [view = view_.get(), area] {
        view->setPosition(area.right() - view->width() - 16, area.bottom() - view->height() - 16);
    };
    place();
    // A question makes it taller: it grows upwards, staying on the screen.
    connect(view_.get(), &QWindow::heightChanged, view_.get(), place);
    view_->show();
}

} // namespace vesk
