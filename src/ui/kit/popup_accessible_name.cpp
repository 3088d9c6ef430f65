#include "ui/kit/popup_accessible_name.h"

#include "ui/kit/popup_item.h"

#include <QAccessible>
#include <QMetaType>
#include <QQuickItem>
#include <QtQml/qqml.h>

namespace vesk {

void PopupAccessibleName::setPopup(QObject* popup)
{
    if (popup_ == popup)
        return;
    QObject::disconnect(contentWatch_);
    popup_ = popup;
    // The item is found through the content, which the caller may give after this.
    if (popup)
        contentWatch_ = QObject::connect(popup, SIGNAL(contentItemChanged()), this, SLOT(apply()));
    apply();
    emit popupChanged();
}

void PopupAccessibleName::setName(const QString& name)
{
    if (name_ == name)
        return;
    name_ = name;
    apply();
    emit nameChanged();
}

void PopupAccessibleName::apply()
{
    if (!popup_)
        return;
    QQuickItem* item = popupItemOf(*popup_);
    // Qt Quick's Accessible attached type, by its registered name: its class is not public.
    const QMetaObject* attachedType = QMetaType::fromName("QQuickAccessibleAttached*").metaObject();
    if (!item || !attachedType)
        return;
    QObject* properties = qmlAttachedPropertiesObject(item, qmlAttachedPropertiesFunction(item, attachedType), true);
    if (!properties)
        return;
    if (properties->property("role").toInt() == QAccessible::NoRole)
        properties->setProperty("role", int(QAccessible::Dialog));
    properties->setProperty("name", name_);
}

} // namespace vesk
