#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <memory>
#include <optional>

class QQuickView;

namespace vesk {

class AgentExecutionPanelModel;
class AgentLoopManager;

// While the automation loop runs, the main window is minimised so the loop can drive the target
// application, and with it the today page's card and its controls. This small window stands in
// for the card: it stays on top in a corner of the screen, never takes the keyboard focus from the
// application the loop drives, and offers the running card's pause or resume and stop. It shows
// for as long as a run goes and closes when the run ends. A click by the pointer that would land
// on it makes it stand aside (the loop's OwnPanel): it goes to another corner clear of the control
// and stays there for the rest of the run. Main thread; the panel model must outlive it.
class AgentLoopStopPanel : public QObject {
    Q_OBJECT
public:
    explicit AgentLoopStopPanel(AgentExecutionPanelModel& panel, QObject* parent = nullptr);
    ~AgentLoopStopPanel() override;

    // The window while it is shown; null otherwise.
    QQuickView* window() const { return view_.get(); }

    enum class Corner { bottomRight, bottomLeft, topRight, topLeft };
    // Where a panel of `size` stands in `area` (the screen's available area, logical pixels) in the
    // corner, a margin away from its edges; in a lower corner it grows upwards, staying on the
    // screen.
    static QPoint positionIn(const QRect& area, const QSize& size, Corner corner);
    // The corner it stands in: `current` while there it keeps clear of `clear` (an empty area keeps
    // clear of everything), else the first that does, in the order lower right, lower left, upper
    // right, upper left; else the first that keeps clear of `point`; nothing where none does.
    static std::optional<Corner> cornerFor(const QRect& area, const QSize& size, Corner current, const QRect& clear,
                                           const std::optional<QPoint>& point);

private:
    void follow();
    // Moves the window into the corner for what it keeps clear of; false where no corner does.
    bool place();
    bool standAside(const QRect& clear, const QPoint& point);

    QPointer<AgentExecutionPanelModel> panel_;
    std::unique_ptr<QQuickView> view_;
    QRect area_;
    Corner corner_ = Corner::bottomRight;
    // What the pointer clicked last under where the panel stood (logical pixels), kept clear of
    // until the run ends.
    QRect clear_;
    std::optional<QPoint> point_;
};

} // namespace vesk
