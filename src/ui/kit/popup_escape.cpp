#include "ui/kit/popup_escape.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QQuickItem>
#include <QQuickWindow>

namespace vesk {

namespace {

// The window `popup` shows in: its parent item's.
QQuickWindow* windowOf(const QObject& popup)
{
    const auto* parent = popup.property("parent").value<QQuickItem*>();
    return parent ? parent->window() : nullptr;
}

// Whether the key event sent to `receiver` is one for `window`: sent to it, or to one of its items.
bool isFor(const QObject* receiver, const QQuickWindow* window)
{
    if (receiver == window)
        return true;
    const auto* item = qobject_cast<const QQuickItem*>(receiver);
    return item && item->window() == window;
}

} // namespace

PopupEscape::~PopupEscape()
{
    watch(false);
}

void PopupEscape::setPopup(QObject* popup)
{
    if (popup_ == popup)
        return;
    QObject::disconnect(visibleWatch_);
    popup_ = popup;
    if (popup)
        visibleWatch_ = QObject::connect(popup, SIGNAL(visibleChanged()), this, SLOT(follow()));
    follow();
    emit popupChanged();
}

void PopupEscape::follow()
{
    watch(popup_ && popup_->property("visible").toBool());
}

void PopupEscape::watch(bool on)
{
    if (on == watching_ || !QCoreApplication::instance())
        return;
    watching_ = on;
    if (on)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
}

bool PopupEscape::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !popup_)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!key->matches(QKeySequence::Cancel) || !popup_->property("visible").toBool() || !isFor(watched, windowOf(*popup_)))
        return false;
    // Seen as a shortcut first, then as a key: the tip goes at the first sight, and neither is
    // taken from the sheet, menu or field it was meant for.
    QMetaObject::invokeMethod(popup_, "close");
    return false;
}

} // namespace vesk
