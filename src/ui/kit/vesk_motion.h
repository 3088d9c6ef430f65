#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vesk {

class MotionPreference;

// The desktop's wish for stillness, for QML as `VeskMotion.reduceMotion` and for view models as
// VeskMotion::reducesMotion(): true while the desktop has turned animations off. Views that move
// (a pressed button's scale, spinners, reveals, shimmers, springs) keep still while it holds.
// Main thread.
class VeskMotion : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VeskMotion)
    QML_SINGLETON
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    explicit VeskMotion(QObject* parent = nullptr);

    // The one preference every view follows, set by the application from its platform services
    // (a test sets its own). Without one, or once it is gone, animations are on.
    static void setPreference(MotionPreference* preference);
    static bool reducesMotion();

    bool reduceMotion() const { return reducesMotion(); }

signals:
    void reduceMotionChanged();
};

} // namespace vesk
