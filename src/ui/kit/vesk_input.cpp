#include "ui/kit/vesk_input.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>

namespace vesk {

namespace {

// The one the application (or a test) made, while it lives.
QPointer<VeskInput>& made()
{
    static QPointer<VeskInput> input;
    return input;
}

} // namespace

VeskInput::VeskInput(QObject* parent)
    : QObject(parent)
{
    if (!made())
        made() = this;
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

VeskInput::~VeskInput()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

VeskInput* VeskInput::create(QQmlEngine* engine, QJSEngine* scriptEngine)
{
    Q_UNUSED(scriptEngine);
    if (VeskInput* input = made()) {
        QJSEngine::setObjectOwnership(input, QJSEngine::CppOwnership);
        return input;
    }
    return new VeskInput(engine);
}

bool VeskInput::eventFilter(QObject* watched, QEvent* event)
{
    // An event passes here for the window and again for each item it is delivered to: only its
    // kind matters.
    bool keys = byKeys_;
    switch (event->type()) {
    case QEvent::KeyPress:
        keys = true;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        keys = false;
        break;
    default:
        break;
    }
    if (keys != byKeys_) {
        byKeys_ = keys;
        emit byKeysChanged();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vesk
