#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace vesk {

// For QML as `VeskLayouts`: what Qt 6.4's layouts cannot do for themselves. A layout inside
// another that is told of a change of its rows while the layouts around it are being made, or
// are arranged again before the window's next pass, keeps its old measure of its rows and ignores
// every later change of them (a row added is drawn over what follows, one removed leaves a gap).
// A pass of its own makes it measure them afresh and pass the measure on to the layout around it.
// Main thread.
class VeskLayouts : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VeskLayouts)
    QML_SINGLETON

public:
    explicit VeskLayouts(QObject* parent = nullptr) : QObject(parent) {}

    // Gives every layout of the outermost layout `item` lies in, that one included, a pass on the
    // window's next frame. Nothing where `item` is null or in no layout.
    Q_INVOKABLE void remeasure(QQuickItem* item) const;
};

} // namespace vesk
