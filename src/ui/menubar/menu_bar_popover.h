#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>

class QQuickView;

namespace vesk {

class MenuBarModel;

// The popover window of the status item: a new frameless window holding MenuBarView each time it
// is shown, placed below the item's place on screen, or above it in the lower half of the screen
// (kept inside that screen, and placed again whenever its size changes), dropped when it
// closes (on a click outside it, and on choosing one of its items). Main thread; the model must
// outlive it.
class MenuBarPopover : public QObject {
    Q_OBJECT
public:
    explicit MenuBarPopover(MenuBarModel& model, QObject* parent = nullptr);
    ~MenuBarPopover() override;

    bool isShown() const;
    // `anchor`: the status item's rectangle on screen; empty places the popover at the top right
    // of the primary screen.
    void show(const QRect& anchor);
    void close();
    // The window while shown, for screenshots and tests.
    QQuickView* window() const { return view_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Puts the window by `anchor_`, inside the screen's available area.
    void place();

    QPointer<MenuBarModel> model_;
    QRect anchor_;
    std::unique_ptr<QQuickView> view_;
    QPointer<QQuickView> closing_;  // closed, its deletion queued
};

} // namespace vesk
