#include "ui/kit/list_rows.h"

#include <QJSValue>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVariant>

#include <algorithm>

namespace vesk {

bool holdsRows(const QQuickItem& parent)
{
    const QQuickItem* view = parent.parentItem();
    if (view && view->inherits("QQuickItemView") && view->property("contentItem").value<QQuickItem*>() == &parent)
        return true;
    const QList<QQuickItem*> children = parent.childItems();
    return std::any_of(children.cbegin(), children.cend(),
                       [](const QQuickItem* child) { return child->inherits("QQuickRepeater"); });
}

bool isRowOf(const QQuickItem& parent, const QQuickItem& child)
{
    const QQmlContext* own = qmlContext(&child);
    return own && own != qmlContext(&parent) && !child.inherits("QQuickRepeater");
}

int delegateIndex(const QQuickItem& row)
{
    bool known = false;
    int index = -1;
    if (const QQmlContext* context = qmlContext(&row))
        index = context->contextProperty(QStringLiteral("index")).toInt(&known);
    if (!known)
        index = row.property("index").toInt(&known);
    return known ? index : -1;
}

int rowIndex(const QQuickItem& parent, const QQuickItem& row)
{
    const QQuickItem* view = parent.parentItem();
    if (view && view->inherits("QQuickItemView") && view->property("contentItem").value<QQuickItem*>() == &parent) {
        if (const int index = delegateIndex(row); index >= 0)
            return index;
        // A delegate that declares only the roles it shows: the view's own row of each index.
        const int count = view->property("count").toInt();
        for (int index = 0; index < count; ++index) {
            QQuickItem* placed = nullptr;
            QMetaObject::invokeMethod(const_cast<QQuickItem*>(view), "itemAtIndex", Qt::DirectConnection,
                                      Q_RETURN_ARG(QQuickItem*, placed), Q_ARG(int, index));
            if (placed == &row)
                return index;
        }
        return -1;
    }
    int index = 0;
    for (const QQuickItem* child : parent.childItems()) {
        if (child == &row)
            return index;
        if (isRowOf(parent, *child))
            ++index;
    }
    return -1;
}

std::optional<QString> rowKey(const QQuickItem& row)
{
    // A row that declares what it shows holds it; one that does not finds it in the context its list
    // made it in, just around its own: a context further out is that of the row around the list.
    QVariant data = row.property("modelData");
    if (const QQmlContext* own = qmlContext(&row); !data.isValid() && own) {
        for (const QQmlContext* context : {own, static_cast<const QQmlContext*>(own->parentContext())}) {
            const QObject* item = context ? context->contextObject() : nullptr;
            if (item && item->inherits("QQmlDelegateModelItem")) {
                data = item->property("modelData");
                break;
            }
        }
    }
    QVariant key;
    if (data.metaType() == QMetaType::fromType<QJSValue>()) {
        const QJSValue value = data.value<QJSValue>();
        if (value.isString())
            key = value.toString();
        else if (value.isObject() && value.hasProperty(QStringLiteral("id")))
            key = value.property(QStringLiteral("id")).toVariant();
    } else if (data.metaType() == QMetaType::fromType<QVariantMap>()) {
        key = data.toMap().value(QStringLiteral("id"));
    } else if (data.metaType() == QMetaType::fromType<QVariantHash>()) {
        key = data.toHash().value(QStringLiteral("id"));
    } else if (data.metaType() == QMetaType::fromType<QString>()) {
        key = data;
    } else if (auto* object = data.value<QObject*>()) {
        key = object->property("id");
    }
    const QString text = key.toString();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

namespace {

// The row keeper of the list view `view` that names its rows' keys: the item in the view (or in its
// content) whose `view` is it and whose `rowKey` is a function.
QJSValue keeperRowKey(const QQuickItem& view)
{
    const QQuickItem* content = view.property("contentItem").value<QQuickItem*>();
    for (const QQuickItem* holder : {&view, content}) {
        if (!holder)
            continue;
        for (const QQuickItem* child : holder->childItems()) {
            if (child->property("view").value<QQuickItem*>() != &view)
                continue;
            const QVariant rowKey = child->property("rowKey");
            if (rowKey.metaType() == QMetaType::fromType<QJSValue>() && rowKey.value<QJSValue>().isCallable())
                return rowKey.value<QJSValue>();
        }
    }
    return {};
}

std::optional<QString> keyOf(const QJSValue& key)
{
    if (key.isUndefined() || key.isNull())
        return std::nullopt;
    const QString text = key.toString();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> shownRowKey(const QQuickItem& row)
{
    if (std::optional<QString> key = rowKey(row))
        return key;
    const QQuickItem* content = row.parentItem();
    QQuickItem* view = content ? content->parentItem() : nullptr;
    if (!view || !view->inherits("QQuickItemView") || view->property("contentItem").value<QQuickItem*>() != content)
        return std::nullopt;
    const int index = delegateIndex(row);
    QJSValue rowKeyOf = keeperRowKey(*view);
    if (index < 0 || !rowKeyOf.isCallable())
        return std::nullopt;
    return keyOf(rowKeyOf.call({index}));
}

int indexOfShownKey(QQuickItem& view, const QString& key)
{
    QJSValue rowKeyOf = keeperRowKey(view);
    if (!rowKeyOf.isCallable())
        return -1;
    const int count = view.property("count").toInt();
    for (int index = 0; index < count; ++index) {
        if (keyOf(rowKeyOf.call({index})) == key)
            return index;
    }
    return -1;
}

} // namespace vesk
