#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QQuickView;

namespace vesk {

class AgentExecutionPanelModel;

// While the automation loop runs, the main window is minimised so the loop can drive the target
// application, and with it the today page's card and its controls. This small window stands in
// for the card: it stays on top in a corner of the screen, never takes the keyboard focus from the
// application the loop drives, and offers the running card's pause or resume and stop. It shows
// for as long as a run goes and closes when the run ends. Main thread; the panel model must
// outlive it.
class AgentLoopStopPanel : public QObject {
    Q_OBJECT
public:
    explicit AgentLoopStopPanel(AgentExecutionPanelModel& panel, QObject* parent = nullptr);
    ~AgentLoopStopPanel() override;

    // The window while it is shown; null otherwise.
    QQuickView* window() const { return view_.get(); }

private:
    void follow();

    QPointer<AgentExecutionPanelModel> panel_;
    std::unique_ptr<QQuickView> view_;
};

} // namespace vesk
