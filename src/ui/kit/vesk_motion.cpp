#include "ui/kit/vesk_motion.h"

#include "platform/motion_preference.h"

#include <QList>
#include <QPointer>

namespace vesk {

namespace {

// The preference and every VeskMotion made by a QML engine, told when the answer may change.
struct MotionState {
    QPointer<MotionPreference> preference;
    QMetaObject::Connection followed;
    QMetaObject::Connection gone;
    bool lastAnswer = false;
    QList<QPointer<VeskMotion>> listeners;
};

MotionState& state()
{
    static MotionState instance;
    return instance;
}

void answerChanged(bool answer)
{
    MotionState& s = state();
    if (answer == s.lastAnswer)
        return;
    s.lastAnswer = answer;
    s.listeners.removeAll(nullptr);
    for (const QPointer<VeskMotion>& listener : std::as_const(s.listeners))
        emit listener->reduceMotionChanged();
}

} // namespace

VeskMotion::VeskMotion(QObject* parent)
    : QObject(parent)
{
    state().listeners.append(this);
}

void VeskMotion::setPreference(MotionPreference* preference)
{
    MotionState& s = state();
    if (s.preference == preference)
        return;
    QObject::disconnect(s.followed);
    QObject::disconnect(s.gone);
    s.preference = preference;
    if (preference) {
        s.followed = QObject::connect(preference, &MotionPreference::reducesMotionChanged, preference,
                                      [preference] { answerChanged(preference->reducesMotion()); });
        // A preference that goes (the application's platform services at quit, a test's fake)
        // leaves animations on.
        s.gone = QObject::connect(preference, &QObject::destroyed, [] { answerChanged(false); });
    }
    answerChanged(reducesMotion());
}

bool VeskMotion::reducesMotion()
{
    const MotionState& s = state();
    return s.preference && s.preference->reducesMotion();
}

} // namespace vesk
