#pragma once

#include <QString>

#include <functional>

class QWindow;

namespace vesk {

// Spoken announcements for screen-reader users when a batch of chat actions has finished. Main
// thread.
class A11yAnnounce {
public:
    // Medium on the announcement scale (low 10, medium 50, high 90).
    static constexpr int mediumPriority = 50;

    virtual ~A11yAnnounce() = default;

    // Trims white space and line breaks at both ends; an empty text announces nothing.
    void post(const QString& text);

    // "批量加入完成：" with the parts for the counts of at least 1 ("N 项已加入日程", "N 项已有安排",
    // "N 项未加入") joined by "，", and "。", in the running language; the empty text when all
    // three are 0.
    static QString scheduleSummary(int added, int existed, int failed);

protected:
    // Receives a trimmed, non-empty text.
    virtual void announce(const QString& text, int priority) = 0;
};

// The desktop's side: an AT-SPI "object:announcement" event of the main window's accessible
// object (the application's when there is no window), sent on the connection through which Qt
// serves the application's accessibility tree, so a screen reader can look the source up. The
// priority becomes the event's politeness (assertive from high on, polite below). Qt connects to
// the accessibility bus only while assistive technology is enabled on the desktop; without that
// connection nobody could hear the text, and it goes to the log instead.
class DesktopA11yAnnounce final : public A11yAnnounce {
public:
    // `window` names the window the announcement belongs to; empty: the primary window.
    explicit DesktopA11yAnnounce(std::function<QWindow*()> window = {});

    // The path of `window`'s accessible object on the accessibility bus; the application's root
    // object without a window.
    static QString accessiblePath(QWindow* window);

protected:
    void announce(const QString& text, int priority) override;

private:
    std::function<QWindow*()> window_;
};

} // namespace vesk
