#pragma once

#include "core/sessions/observation_scope.h"

#include <QList>
#include <QObject>

namespace vesk {

// What the screens read and change of the user's observation scope, and the applications offered
// for it. The application hub adapts its own state to this (the screens do not see the hub). Main
// thread.
class ObservationScopeSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ObservationScopeSource() override = default;

    virtual ObservationScope scope() const = 0;
    // Stores the scope when it differs from the current one (scopeChanged follows).
    virtual void setScope(const ObservationScope& scope) = 0;
    // The applications with a window now, recently used ones first, each ticked when selected.
    virtual QList<ObservedAppOption> availableApps() = 0;

signals:
    void scopeChanged();
};

} // namespace vesk
