#include "app/status_bar_controller.h"

#include "app/update_manager.h"
#include "core/base/notification_center.h"
#include "core/capture/recording_manager.h"
#include "core/config/l10n.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSystemTrayIcon>

namespace vesk {

StatusBarController::StatusBarController(QObject* parent)
    : QObject(parent)
{
}

StatusBarController::~StatusBarController()
{
    disconnect(observer_);
}

void StatusBarController::configure(Source source, UpdateManager* updater)
{
    if (hasState()) {
        updateStatusItem();
        return;
    }
    source_ = std::move(source);
    updater_ = updater;
    configured_ = true;
    if (!observer_) {
        observer_ = connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
                            [this](const QString& name) {
                                if (name == notification_names::veskHideMenuBarIconChanged
                                    || name == notification_names::veskRecordingStateChanged)
                                    updateStatusItem();
                            });
    }
    updateStatusItem();
}

void StatusBarController::updateStatusItem()
{
    if (!hasState())
        return;
    const bool recording = source_.isRecording && source_.isRecording();
    if (source_.hideMenuBarIcon && source_.hideMenuBarIcon() && !recording) {
        if (source_.popover && source_.popover->isShown())
            source_.popover->close();
        statusItem_.reset();
        return;
    }
    if (!statusItem_) {
        statusItem_ = std::make_unique<QSystemTrayIcon>();
        connect(statusItem_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
                togglePopover();
        });
        updateButtonImage();
        statusItem_->show();
        return;
    }
    updateButtonImage();
}

void StatusBarController::updateButtonImage()
{
    if (!statusItem_)
        return;
    showsRecording_ = hasState() && source_.isRecording && source_.isRecording();
    // The tray has no separate accessible name: the tooltip carries the state for screen readers.
    statusItem_->setIcon(showsRecording_ ? recordingIcon() : idleIcon());
    statusItem_->setToolTip(L10n::string(showsRecording_ ? recordingToolTip : idleToolTip));
}

void StatusBarController::togglePopover()
{
    if (!statusItem_)
        return;
    StatusPopoverPresenter* popover = hasState() ? source_.popover : nullptr;
    if (popover && popover->isShown()) {
        popover->close();
        return;
    }
    if (!hasState() || !updater_ || !popover)
        return;
    popover->show(statusItem_->geometry());
}

QIcon StatusBarController::recordingIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0xe0, 0x31, 0x31), size * 0.08));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(size * 0.08, size * 0.08, size * 0.84, size * 0.84));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xe0, 0x31, 0x31));
        painter.drawEllipse(QRectF(size * 0.26, size * 0.26, size * 0.48, size * 0.48));
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon StatusBarController::idleIcon()
{
    // 23 by 16, the brand's "V" outline stroked 1.6 wide in the text colour of the palette.
    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(23 * scale, 16 * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath path;
        path.addRoundedRect(QRectF(3.5, 0.8, 16, 14.4), 3.5, 3.5);
        path.moveTo(7.5, 4.5);
        path.lineTo(11.5, 11.5);
        path.lineTo(15.5, 4.5);
        painter.drawPath(path);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace vesk
