#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace vesk {

// Which the user gave last, for QML as `VeskInput.byKeys`: a key (true) or a press of a pointer or
// a touch (false). A menu opened by the keys (Return, Space or the menu key on its button or row)
// starts with its first entry chosen, so that Return takes it, where one opened by the pointer
// leaves the choice to the pointer. One per process, made by the application before its first
// window, as the press guard is (a test makes its own): it watches the application's input events
// from then on. QML reads that one; where none was made, the first read makes one for the engine,
// which knows only what comes after it. Main thread.
class VeskInput : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VeskInput)
    QML_SINGLETON
    Q_PROPERTY(bool byKeys READ byKeys NOTIFY byKeysChanged)

public:
    explicit VeskInput(QObject* parent = nullptr);
    ~VeskInput() override;

    // The process's one for QML.
    static VeskInput* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    bool byKeys() const { return byKeys_; }

signals:
    void byKeysChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool byKeys_ = false;
};

} // namespace vesk
