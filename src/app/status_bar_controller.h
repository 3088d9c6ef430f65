#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace vesk {

class UpdateManager;

// Shows and hides the menu-bar popover next to the status item; the popover's own code implements
// it.
class StatusPopoverPresenter {
public:
    virtual ~StatusPopoverPresenter() = default;
    virtual bool isShown() const = 0;
    // Creates a new popover and shows it below `anchor` (the item's place on screen, may be empty).
    virtual void show(const QRect& anchor) = 0;
    virtual void close() = 0;
};

// The application's item in the system tray: the recording state as icon and tooltip, a click
// (left or right) toggles the popover. Hidden by the hide-menu-bar-icon setting, never while a
// recording runs. Follows the in-process notifications "veskHideMenuBarIconChanged" and
// "veskRecordingStateChanged". Main thread.
class StatusBarController : public QObject {
    Q_OBJECT
public:
    // What the item reads of the application state. `owner` going away means the state is gone.
    struct Source {
        QPointer<QObject> owner;
        std::function<bool()> isRecording;
        std::function<bool()> hideMenuBarIcon;
        StatusPopoverPresenter* popover = nullptr;
    };

    static inline const QString recordingDescription = QStringLiteral("Vesk 正在录制");
    static inline const QString recordingToolTip = QStringLiteral("Vesk · 正在录制，点击可停止");
    static inline const QString idleDescription = QStringLiteral("Vesk");
    static inline const QString idleToolTip = QStringLiteral("Vesk · 已停止录制");

    explicit StatusBarController(QObject* parent = nullptr);
    ~StatusBarController() override;

    // A repeated call only refreshes the item.
    void configure(Source source, UpdateManager* updater);
    void togglePopover();

    // The tray item; null while hidden and before the first configuration.
    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
    bool showsRecording() const { return showsRecording_; }

    // A filled red disc, and the brand outline drawn in the text colour.
    static QIcon recordingIcon();
    static QIcon idleIcon();

private:
    void updateStatusItem();
    void updateButtonImage();
    bool hasState() const { return configured_ && source_.owner; }

    Source source_;
    QPointer<UpdateManager> updater_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    QMetaObject::Connection observer_;
    bool configured_ = false;
    bool showsRecording_ = false;
};

} // namespace vesk
