#pragma once

#include <QObject>

namespace vesk {

// Whether the desktop asks applications to keep still: its animation switch or speed, read from
// the desktop's own settings. Views that move (pressed buttons, spinners, reveals, shimmers) ask
// it before they animate. Main thread.
class MotionPreference : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // True when a desktop setting turns animations off; false where none says so.
    virtual bool reducesMotion() const = 0;

signals:
    // The desktop's setting changed; reducesMotion() may answer otherwise now.
    void reducesMotionChanged();
};

} // namespace vesk
