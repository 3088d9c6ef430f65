#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// An item that says how the keys came to it: by Tab, by Shift+Tab, or another way (a click, a
// pop-up that closed, code). A Qt Quick item has no focus reason of its own, and a list that stands
// for its rows with one stop (the sidebar's conversations) or a place that stands for a row not
// made yet (the relationship page's cards) starts at its first row or its last by it. Main thread.
class FocusEntry : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit FocusEntry(QQuickItem* parent = nullptr);

signals:
    // The keys came here: `direction` 1 by Tab, -1 by Shift+Tab, 0 any other way. Said from inside
    // the focus change: a handler that moves the focus on does it in a later turn (moved from
    // inside, the focus comes back here as Qt finishes the change).
    void entered(int direction);

protected:
    void focusInEvent(QFocusEvent* event) override;
};

} // namespace vesk
