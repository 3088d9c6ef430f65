#include "ui/kit/vesk_tool_tip.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtDebug>

namespace vesk {

namespace {

// The card's component, compiled once for each engine and kept by it.
QQmlComponent* tipCardComponent(QQmlEngine& engine)
{
    const QString name = QStringLiteral("VeskToolTipCard component");
    if (auto* component = engine.findChild<QQmlComponent*>(name, Qt::FindDirectChildrenOnly))
        return component;
    auto* component = new QQmlComponent(&engine, QUrl(QStringLiteral("qrc:/Vesk/Ui/Kit/VeskToolTipCard.qml")), &engine);
    component->setObjectName(name);
    return component;
}

} // namespace

VeskToolTip::~VeskToolTip()
{
    delete card_.data();
}

void VeskToolTip::componentComplete()
{
    complete_ = true;
    if (!parentSet_) {
        if (auto* item = qobject_cast<QQuickItem*>(QObject::parent()); item && item != parent_) {
            parent_ = item;
            emit parentChanged();
        }
    }
    update();
}

void VeskToolTip::setParentItem(QQuickItem* parent)
{
    parentSet_ = true;
    if (parent == parent_)
        return;
    parent_ = parent;
    if (card_) {
        card_->setParent(parent);
        card_->setProperty("parent", QVariant::fromValue(parent));
    }
    emit parentChanged();
    if (card_ && !parent_)
        card_->setProperty("visible", false);
    update();
}

bool VeskToolTip::isVisible() const
{
    return card_ && card_->property("visible").toBool();
}

void VeskToolTip::setVisible(bool visible)
{
    // Told again while it is wanted, a tip that closed by itself comes again, as a pop-up does.
    wanted_ = visible;
    if (card_)
        card_->setProperty("visible", wanted_ && parent_);
    update();
}

void VeskToolTip::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    if (card_)
        card_->setProperty("text", text);
    emit textChanged();
}

void VeskToolTip::setDelay(int delay)
{
    if (delay == delay_)
        return;
    delay_ = delay;
    if (card_)
        card_->setProperty("delay", delay);
    emit delayChanged();
}

bool VeskToolTip::isOpened() const
{
    return card_ && card_->property("opened").toBool();
}

void VeskToolTip::update()
{
    disconnect(windowWatch_);
    disconnect(shownWatch_);
    if (!complete_ || card_ || !wanted_ || !parent_)
        return;
    // A pop-up opens in its control's window, over what shows there: a control not yet in a
    // window or not yet shown (a row being made, a sheet on its way in) waits.
    if (!parent_->window() || !parent_->isVisible()) {
        windowWatch_ = connect(parent_, &QQuickItem::windowChanged, this, &VeskToolTip::update);
        shownWatch_ = connect(parent_, &QQuickItem::visibleChanged, this, &VeskToolTip::update);
        return;
    }
    makeCard();
}

void VeskToolTip::makeCard()
{
    QQmlEngine* engine = qmlEngine(this);
    if (!engine)
        return;
    QQmlComponent* component = tipCardComponent(*engine);
    if (!component->isReady()) {
        qWarning().noquote() << "VeskToolTip: the tip's card cannot be made:" << component->errorString();
        return;
    }
    QQmlContext* context = qmlContext(this);
    QObject* card = component->beginCreate(context ? context : engine->rootContext());
    if (!card) {
        qWarning().noquote() << "VeskToolTip: the tip's card cannot be made:" << component->errorString();
        return;
    }
    card->setParent(parent_);
    card->setProperty("parent", QVariant::fromValue(parent_.data()));
    card->setProperty("text", text_);
    card->setProperty("delay", delay_);
    component->completeCreate();
    card_ = card;
    connect(card, SIGNAL(openedChanged()), this, SIGNAL(openedChanged()));
    connect(card, SIGNAL(visibleChanged()), this, SIGNAL(visibleChanged()));
    emit cardChanged();
    card->setProperty("visible", true);
}

} // namespace vesk
