#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// The kit's tooltip as a control declares it: what it says, after what delay, and whether it is
// wanted now (most often bound to the control's hover). The card that shows it
// (VeskToolTipCard.qml: a pop-up with its item tree, its Escape and its owner watch) is made only
// the first time the tip is wanted, and kept: a screen declares a tip with most of its controls and
// rows, and most of them never show one, so making a pop-up for each cost every page's first start
// a third more main-thread time.
//
// `parent` is the control the tip explains; it defaults to the item the tip is declared in. The
// card lives with that control (a child of it), so that a tip declared in a row goes with the row.
// Main thread.
class VeskToolTip : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* parent READ parentItem WRITE setParentItem NOTIFY parentChanged)
    // Written: whether the tip is wanted now. Read: whether its card shows (false while it waits
    // for its delay, and once it closed by itself), as a pop-up's own reads.
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // Milliseconds from being wanted to showing.
    Q_PROPERTY(int delay READ delay WRITE setDelay NOTIFY delayChanged)
    // Whether the card is on screen (after its delay, before it closed).
    Q_PROPERTY(bool opened READ isOpened NOTIFY openedChanged)
    // The card, once made; null before the tip was first wanted.
    Q_PROPERTY(QObject* card READ card NOTIFY cardChanged)

public:
    using QObject::QObject;
    ~VeskToolTip() override;

    QQuickItem* parentItem() const { return parent_; }
    void setParentItem(QQuickItem* parent);
    bool isVisible() const;
    void setVisible(bool visible);
    QString text() const { return text_; }
    void setText(const QString& text);
    int delay() const { return delay_; }
    void setDelay(int delay);
    bool isOpened() const;
    QObject* card() const { return card_; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void parentChanged();
    void visibleChanged();
    void textChanged();
    void delayChanged();
    void openedChanged();
    void cardChanged();

private:
    // Makes the card (which then shows) if the tip is wanted and has a control to show for.
    void update();
    void makeCard();

    QPointer<QQuickItem> parent_;
    QPointer<QObject> card_;
    QMetaObject::Connection windowWatch_;
    QMetaObject::Connection shownWatch_;
    QString text_;
    int delay_ = 0;
    bool wanted_ = false;
    bool parentSet_ = false;
    bool complete_ = false;
};

} // namespace vesk
