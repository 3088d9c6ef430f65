#include "platform/linux/atspi_read_batch.h"

namespace vesk::atspi {

namespace {

// Most children listed for one element (huge lists and tables are cut).
constexpr qsizetype kMaxChildren = AccessibleElement::listedChildren;

QString memoKey(const Ref& ref, Attribute attribute) { return ref.key() + QLatin1Char(char(attribute)); }

// What toolkits announce a change of with an event. Objects of the registry itself (the desktop)
// are always asked for: its well-known name is not the sender of its events.
bool keepable(const Ref& ref, Attribute attribute)
{
    return (attribute == Attribute::role || attribute == Attribute::name || attribute == Attribute::children)
           && ref.service.startsWith(QLatin1Char(':'));
}

} // namespace

Call issue(const Ref& ref, Attribute attribute)
{
    Bus& bus = Bus::instance();
    switch (attribute) {
    case Attribute::role:
        return bus.call(ref, kAccessibleInterface, "GetRole");
    case Attribute::name:
        return bus.property(ref, kAccessibleInterface, "Name");
    case Attribute::description:
        return bus.property(ref, kAccessibleInterface, "Description");
    case Attribute::children:
        return bus.call(ref, kAccessibleInterface, "GetChildren");
    case Attribute::states:
        return bus.call(ref, kAccessibleInterface, "GetState");
    case Attribute::extents:
        return bus.call(ref, kComponentInterface, "GetExtents", [](DBusMessage* message) {
            const dbus_uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
            dbus_message_append_args(message, DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID);
        });
    case Attribute::interfaces:
        return bus.call(ref, kAccessibleInterface, "GetInterfaces");
    case Attribute::parent:
        return bus.property(ref, kAccessibleInterface, "Parent");
    }
    return {};
}

thread_local Memo* currentMemo = nullptr;

Call request(const Ref& ref, Attribute attribute)
{
    if (!currentMemo)
        return issue(ref, attribute);
    const QString key = memoKey(ref, attribute);
    auto it = currentMemo->calls.find(key);
    if (it != currentMemo->calls.end())
        return *it;
    if (!currentMemo->keeping || !keepable(ref, attribute))
        return *currentMemo->calls.insert(key, issue(ref, attribute));
    Call call;
    const auto first = currentMemo->firstCalls.constFind(ref.service);
    if (first == currentMemo->firstCalls.constEnd()) {
        call = issue(ref, attribute);
        currentMemo->firstCalls.insert(ref.service, call);
    } else if (currentMemo->afresh.contains(ref.key())) {
        call = issue(ref, attribute);
    } else {
        first->reply();
        if (auto kept = Bus::instance().kept(key, ref.service))
            return *currentMemo->calls.insert(key, *kept);
        call = issue(ref, attribute);
    }
    currentMemo->fresh.append({key, ref.service, call});
    return *currentMemo->calls.insert(key, call);
}

void readAfresh(const Ref& ref)
{
    if (!currentMemo)
        return;
    currentMemo->afresh.insert(ref.key());
    for (const Attribute attribute : {Attribute::role, Attribute::name, Attribute::children}) {
        const auto it = currentMemo->calls.find(memoKey(ref, attribute));
        if (it != currentMemo->calls.end() && it->fromEarlierBatch())
            currentMemo->calls.erase(it);
    }
}

void readAhead(const std::shared_ptr<const Siblings>& siblings, qsizetype index,
               std::initializer_list<Attribute> attributes, qsizetype count)
{
    if (!currentMemo || !siblings)
        return;
    for (qsizetype i = index; i < siblings->refs.size() && i < index + count; ++i) {
        const Ref& ref = siblings->refs[i];
        for (Attribute attribute : attributes) {
            if (attribute != Attribute::interfaces || !Bus::instance().knownInterfaces(ref.key()))
                request(ref, attribute);
        }
    }
}

QStringList interfacesOf(const Ref& ref)
{
    const QString key = ref.key();
    if (auto known = Bus::instance().knownInterfaces(key))
        return *known;
    const auto interfaces = stringsAnswer(request(ref, Attribute::interfaces));
    if (!interfaces)
        return {};
    Bus::instance().rememberInterfaces(key, *interfaces);
    return *interfaces;
}

std::optional<qint64> statesOf(const Ref& ref)
{
    return statesAnswer(request(ref, Attribute::states));
}

bool hasState(const Ref& ref, AtspiStateType state)
{
    const auto bits = statesOf(ref);
    return bits && (*bits & (qint64(1) << state)) != 0;
}

std::optional<AtspiRole> roleOf(const Ref& ref)
{
    const auto value = integerAnswer(request(ref, Attribute::role));
    if (!value)
        return std::nullopt;
    return static_cast<AtspiRole>(*value);
}

QString nameOf(const Ref& ref)
{
    return stringAnswer(request(ref, Attribute::name), true).value_or(QString());
}

QList<Ref> childrenOf(const Ref& ref)
{
    const auto listed = referencesAnswer(request(ref, Attribute::children));
    QList<Ref> children;
    if (!listed)
        return children;
    for (const Ref& child : *listed) {
        if (children.size() >= kMaxChildren)
            break;
        if (!child.service.isEmpty() && child.path != kNullPath)
            children.append(child);
    }
    return children;
}

std::shared_ptr<const Siblings> siblingsOf(const Ref& parent)
{
    auto siblings = std::make_shared<Siblings>();
    siblings->parent = parent;
    siblings->refs = childrenOf(parent);
    return siblings;
}

std::optional<Ref> parentOf(const Ref& ref)
{
    auto iter = firstValue(request(ref, Attribute::parent), true);
    return iter ? referenceAt(*iter) : std::nullopt;
}

std::optional<QString> documentUrl(const Ref& ref)
{
    if (!interfacesOf(ref).contains(QLatin1String(kDocumentInterface)))
        return std::nullopt;
    for (const char* key : {"DocURL", "URI", "URL"}) {
        const auto value = stringAnswer(Bus::instance().call(ref, kDocumentInterface, "GetAttributeValue", [&](DBusMessage* message) {
            dbus_message_append_args(message, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
        }));
        if (value && !value->isEmpty())
            return value;
    }
    return std::nullopt;
}

ReadBatch::ReadBatch()
{
    if (!currentMemo) {
        memo_.keeping = Bus::instance().ready() && Bus::instance().listen();
        currentMemo = &memo_;
        owner_ = true;
    }
}

ReadBatch::~ReadBatch()
{
    if (!owner_)
        return;
    currentMemo = nullptr;
    // Answers read in this batch serve the next ones while their applications stay at rest, also
    // those asked ahead that nobody waited for but that have come (a window's name read with its
    // role); not those still out, nor a list of children that has members.
    for (const Memo::Fresh& fresh : memo_.fresh) {
        if (!fresh.call.replyIfCome())
            continue;
        if (fresh.key.endsWith(QLatin1Char(char(Attribute::children)))) {
            const auto listed = referencesAnswer(fresh.call);
            if (!listed || !listed->isEmpty())
                continue;
        }
        Bus::instance().keep(fresh.key, fresh.service, fresh.call);
    }
}

} // namespace vesk::atspi
