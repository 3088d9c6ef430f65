#pragma once

#include <QMetaObject>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// Places a tooltip where it lies over no control the user may press: above the control it
// explains, else below, after or before it, inside the window. A tip lies over what is near its
// control, and what is near is often another control (a notice's "撤销 · 知道了" above a calendar's
// day header, the row above a sidebar's ⋯); drawn over it, the tip hid it from the pointer for as
// long as the pointer rested. Where every side covers one, the tip takes the side that covers the
// least. While it shows, a control that comes under it (a notice that appears there) moves it to a
// side free of it, or, where there is none, sends it away: it comes again with the next hover.
//
// A control the user may press is a visible item that acts on a press, as the press guard judges
// it (pressTaking: a button, editable text, a control a click gives the focus, a mouse area, an
// item whose pointer handler takes the press); a card counts as one: a box drawn with a fill or an
// outline, no larger than a quarter of the window, that holds a text or a control (a staged file's
// chip, a sent message's bubble), which a tip over any part of it hides. The tip's own control and
// the items it lies in are none, and behind a sheet's or a menu's dim, only what the pop-ups show
// counts.
// Declared in the tip's card, which binds its x and y to `x` and `y`. Main thread.
class TipPlacement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* popup READ popup WRITE setPopup NOTIFY popupChanged)
    // Where the card goes, in its owner's coordinates (the pop-up's parent).
    Q_PROPERTY(qreal x READ x NOTIFY placed)
    Q_PROPERTY(qreal y READ y NOTIFY placed)

public:
    using QObject::QObject;

    QObject* popup() const { return popup_; }
    void setPopup(QObject* popup);
    qreal x() const { return x_; }
    qreal y() const { return y_; }

signals:
    void popupChanged();
    void placed();

private slots:
    void place();
    void follow();

private:
    // The controls the user may press that show in the window, with the scene rectangle each
    // shows in; `owner` and the items it lies in aside. With `texts`, also where the texts that
    // stand outside any control show their words.
    QHash<QQuickItem*, QRectF> controls(QQuickItem& owner, QList<QRectF>* texts = nullptr) const;
    void checkFrame();

    QPointer<QObject> popup_;
    QMetaObject::Connection frameWatch_;
    // The controls shown when the tip was placed.
    QSet<QQuickItem*> shownAtShow_;
    qreal x_ = 0;
    qreal y_ = 0;
};

} // namespace vesk
