#include "ui/menubar/menu_bar_popover.h"

#include "ui/menubar/menu_bar_model.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

namespace vesk {

MenuBarPopover::MenuBarPopover(MenuBarModel& model, QObject* parent)
    : QObject(parent)
    , model_(&model)
{
    // A chosen item closes the popover, as a menu closes on a choice.
    connect(&model, &MenuBarModel::itemChosen, this, &MenuBarPopover::close);
}

MenuBarPopover::~MenuBarPopover()
{
    delete closing_.data();
}

bool MenuBarPopover::isShown() const
{
    return view_ && view_->isVisible();
}

void MenuBarPopover::show(const QRect& anchor)
{
    if (!model_)
        return;
    close();
    view_ = std::make_unique<QQuickView>();
    // A frameless tool window that the window manager leaves alone (placed where we say, above the
    // others, undecorated), rather than a Qt pop-up: the accessibility bridge lists no pop-up
    // window among the application's windows, so a screen reader would never reach the popover.
    // What a pop-up does besides (the grabs, closing on a click outside or on Escape) is done here.
    view_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
    view_->setTitle(QStringLiteral("Vesk"));
    view_->engine()->addImportPath(QStringLiteral("qrc:/"));
    view_->setResizeMode(QQuickView::SizeViewToRootObject);
    view_->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model_.data())}});
    view_->setSource(QUrl(QStringLiteral("qrc:/Vesk/Ui/Menubar/MenuBarView.qml")));
    model_->refresh();

    anchor_ = anchor;
    place();
    // The popover sizes itself to its contents, and they change while it is open (a failure line
    // comes in, the analysis block goes): placed again each time, so a popover that grew stays on
    // the screen and off the status item, instead of running past the screen's edge (over a
    // bottom panel's tray, where a click meant for the item then lands on "退出 Vesk").
    QObject::connect(view_.get(), &QWindow::heightChanged, this, &MenuBarPopover::place);
    QObject::connect(view_.get(), &QWindow::widthChanged, this, &MenuBarPopover::place);
    // A click elsewhere closes the pop-up as a menu closes; a pop-up window alone does not: Qt
    // Quick leaves that to the widgets layer.
    view_->installEventFilter(this);
    // While it is open the pop-up holds the keyboard, yet the window system may have focused another
    // of our windows (the main window coming up behind it): the keys typed then are still meant for
    // the pop-up, as they are for an open menu.
    QCoreApplication::instance()->installEventFilter(this);
    view_->show();
    view_->requestActivate();
    // With the pointer held, a click anywhere on the screen reaches the pop-up first; with the
    // keyboard held, so do Tab, Return and Escape (a window manager gives no focus to a pop-up of
    // its own accord). X11 grants the grabs only to a window on screen, so they are asked for
    // again once the first frame is out.
    view_->setMouseGrabEnabled(true);
    view_->setKeyboardGrabEnabled(true);
    QObject::connect(view_.get(), &QQuickWindow::frameSwapped, this, [this, view = view_.get()] {
        if (view != view_.get())
            return;
        view->requestActivate();
        view->setMouseGrabEnabled(true);
        view->setKeyboardGrabEnabled(true);
    }, Qt::SingleShotConnection);
}

void MenuBarPopover::place()
{
    if (!view_)
        return;
    QScreen* screen = anchor_.isEmpty() ? QGuiApplication::primaryScreen() : QGuiApplication::screenAt(anchor_.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const QSize size = view_->size();
    QPoint origin = anchor_.isEmpty() ? QPoint(area.right() - size.width() - 8, area.top() + 8)
                                      : QPoint(anchor_.center().x() - size.width() / 2, anchor_.bottom() + 4);
    // Below an item in the lower half of the screen (a bottom panel) there is no room: above it.
    if (!anchor_.isEmpty() && anchor_.center().y() > area.center().y())
        origin.setY(anchor_.top() - 4 - size.height());
    origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    origin.setY(std::clamp(origin.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    view_->setPosition(origin);
}

bool MenuBarPopover::eventFilter(QObject* watched, QEvent* event)
{
    if (view_ && watched != view_.get() && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        && watched->isWindowType()) {
        const std::unique_ptr<QEvent> forwarded(event->clone());
        QCoreApplication::sendEvent(view_.get(), forwarded.get());
        return true;
    }
    // Escape closes the pop-up, as it closes a menu.
    if (view_ && watched == view_.get() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    if (view_ && watched == view_.get() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (!QRect(QPoint(0, 0), view_->size()).contains(press->position().toPoint())) {
            close();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MenuBarPopover::close()
{
    if (!view_)
        return;
    view_->removeEventFilter(this);
    QCoreApplication::instance()->removeEventFilter(this);
    view_->setMouseGrabEnabled(false);
    view_->setKeyboardGrabEnabled(false);
    view_->hide();
    // Deleted from the event loop: the close may come from inside one of the view's own handlers.
    delete closing_.data();
    closing_ = view_.release();
    closing_->deleteLater();
}

} // namespace vesk
