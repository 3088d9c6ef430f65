#include "ui/plan/agent_loop_stop_panel.h"

#include "core/automation/agent_loop_manager.h"
#include "ui/plan/agent_execution_panel_model.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>
#include <QtMath>

#include <algorithm>

namespace vesk {

namespace {

constexpr int margin = 16;

} // namespace

AgentLoopStopPanel::AgentLoopStopPanel(AgentExecutionPanelModel& panel, QObject* parent)
    : QObject(parent)
    , panel_(&panel)
{
    connect(&panel, &AgentExecutionPanelModel::changed, this, &AgentLoopStopPanel::follow);
    // The loop asks on the main thread, where this lives; once this is gone, there is no panel.
    panel.loop().setOwnPanel(OwnPanel{
        [self = QPointer<AgentLoopStopPanel>(this)]() -> quint64 {
            return self && self->view_ && self->view_->isVisible() ? self->view_->winId() : 0;
        },
        [self = QPointer<AgentLoopStopPanel>(this)](QRect area, QPoint point) { return self && self->standAside(area, point); }});
    follow();
}

AgentLoopStopPanel::~AgentLoopStopPanel() = default;

QPoint AgentLoopStopPanel::positionIn(const QRect& area, const QSize& size, Corner corner)
{
    const bool right = corner == Corner::bottomRight || corner == Corner::topRight;
    const bool bottom = corner == Corner::bottomRight || corner == Corner::bottomLeft;
    const int x = right ? area.right() - size.width() - margin : area.left() + margin;
    const int y = bottom ? std::max(area.top() + margin, area.bottom() - size.height() - margin) : area.top() + margin;
    return QPoint(x, y);
}

std::optional<AgentLoopStopPanel::Corner> AgentLoopStopPanel::cornerFor(const QRect& area, const QSize& size, Corner current,
                                                                       const QRect& clear, const std::optional<QPoint>& point)
{
    const auto frameIn = [&](Corner corner) { return QRect(positionIn(area, size, corner), size); };
    if (clear.isEmpty() || !frameIn(current).intersects(clear))
        return current;
    const Corner corners[] = {Corner::bottomRight, Corner::bottomLeft, Corner::topRight, Corner::topLeft};
    for (const Corner corner : corners) {
        if (!frameIn(corner).intersects(clear))
            return corner;
    }
    // A control larger than what the panel leaves of the screen: at least the click lands on it.
    if (point && !frameIn(current).contains(*point))
        return current;
    for (const Corner corner : corners) {
        if (point && !frameIn(corner).contains(*point))
            return corner;
    }
    return std::nullopt;
}

bool AgentLoopStopPanel::place()
{
    if (!view_)
        return false;
    const std::optional<Corner> corner = cornerFor(area_, view_->size(), corner_, clear_, point_);
    if (!corner)
        return false;
    corner_ = *corner;
    view_->setPosition(positionIn(area_, view_->size(), corner_));
    return true;
}

bool AgentLoopStopPanel::standAside(const QRect& clear, const QPoint& point)
{
    if (!view_)
        return false;
    // The loop speaks in the screen's pixels, the window in logical ones.
    const qreal ratio = view_->devicePixelRatio() > 0 ? view_->devicePixelRatio() : 1.0;
    const QRect logical = QRectF(clear.x() / ratio, clear.y() / ratio, clear.width() / ratio, clear.height() / ratio).toAlignedRect();
    const QPoint at(qFloor(point.x() / ratio), qFloor(point.y() / ratio));
    const QRect clearBefore = clear_;
    const std::optional<QPoint> pointBefore = point_;
    clear_ = logical;
    point_ = at;
    if (place())
        return true;
    // Where no corner keeps clear of it, the panel stays, and keeps clear of what it did.
    clear_ = clearBefore;
    point_ = pointBefore;
    return false;
}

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
    // Each run starts in the lower right corner, away from the menus and title bars the loop is
    // likely to use, and keeps clear of nothing yet.
    QScreen* screen = QGuiApplication::primaryScreen();
    area_ = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    corner_ = Corner::bottomRight;
    clear_ = QRect();
    point_.reset();
    // A long question scrolls its texts within this height rather than grow past the screen.
    view_->setInitialProperties({{QStringLiteral("panel"), QVariant::fromValue(panel_.data())},
                                 {QStringLiteral("availableHeight"), std::max(area_.height() - 2 * margin, 120)}});
    view_->setSource(QUrl(QStringLiteral("qrc:/Vesk/Ui/Plan/AgentLoopStopPanel.qml")));
    place();
    // A question makes it taller: it grows away from its corner's edge, staying on the screen, and
    // clear of the control it stood aside from.
    connect(view_.get(), &QWindow::heightChanged, this, [this] { place(); });
    view_->show();
}

} // namespace vesk
