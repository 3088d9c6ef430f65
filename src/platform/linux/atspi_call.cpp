#include "platform/linux/atspi_call.h"

#include "platform/linux/atspi_bus.h"

namespace vesk::atspi {

DBusMessage* Call::reply() const
{
    if (!state_)
        return nullptr;
    if (!state_->answered) {
        state_->answered = true;
        const std::optional<DBusMessage*> came = Bus::instance().awaitReply(state_->serial, state_->deadline);
        state_->came = came.has_value();
        state_->reply = came.value_or(nullptr);
    }
    return state_->reply;
}

DBusMessage* Call::replyIfCome() const
{
    if (!state_ || state_->kept)
        return nullptr;
    if (!state_->answered) {
        std::optional<DBusMessage*> came = Bus::instance().replyIfCome(state_->serial);
        if (!came)
            return nullptr;
        state_->answered = true;
        state_->came = true;
        state_->reply = *came;
    }
    return state_->reply;
}

Call::State::~State()
{
    if (reply)
        dbus_message_unref(reply);
    if (!answered)
        Bus::instance().forget(serial);
}

std::optional<DBusMessageIter> firstValue(const Call& call, bool unwrapVariant)
{
    DBusMessage* reply = call.reply();
    DBusMessageIter iter;
    if (!reply || !dbus_message_iter_init(reply, &iter))
        return std::nullopt;
    if (unwrapVariant) {
        if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
            return std::nullopt;
        DBusMessageIter inner;
        dbus_message_iter_recurse(&iter, &inner);
        return inner;
    }
    return iter;
}

QString stringAt(DBusMessageIter& iter)
{
    const char* text = nullptr;
    dbus_message_iter_get_basic(&iter, &text);
    return text ? QString::fromUtf8(text) : QString();
}

std::optional<QString> stringAnswer(const Call& call, bool property)
{
    auto iter = firstValue(call, property);
    if (!iter || dbus_message_iter_get_arg_type(&*iter) != DBUS_TYPE_STRING)
        return std::nullopt;
    return stringAt(*iter);
}

std::optional<qint64> integerAnswer(const Call& call, bool property)
{
    auto iter = firstValue(call, property);
    if (!iter)
        return std::nullopt;
    switch (dbus_message_iter_get_arg_type(&*iter)) {
    case DBUS_TYPE_INT32: {
        dbus_int32_t value = 0;
        dbus_message_iter_get_basic(&*iter, &value);
        return value;
    }
    case DBUS_TYPE_UINT32: {
        dbus_uint32_t value = 0;
        dbus_message_iter_get_basic(&*iter, &value);
        return value;
    }
    default:
        return std::nullopt;
    }
}

std::optional<bool> boolAnswer(const Call& call)
{
    auto iter = firstValue(call, false);
    if (!iter || dbus_message_iter_get_arg_type(&*iter) != DBUS_TYPE_BOOLEAN)
        return std::nullopt;
    dbus_bool_t value = FALSE;
    dbus_message_iter_get_basic(&*iter, &value);
    return value != FALSE;
}

std::optional<Ref> referenceAt(DBusMessageIter& iter)
{
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT)
        return std::nullopt;
    DBusMessageIter fields;
    dbus_message_iter_recurse(&iter, &fields);
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING)
        return std::nullopt;
    Ref ref;
    ref.service = stringAt(fields);
    if (!dbus_message_iter_next(&fields) || dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_OBJECT_PATH)
        return std::nullopt;
    ref.path = stringAt(fields);
    return ref;
}

std::optional<QList<Ref>> referencesAnswer(const Call& call)
{
    auto iter = firstValue(call, false);
    if (!iter || dbus_message_iter_get_arg_type(&*iter) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    QList<Ref> refs;
    DBusMessageIter items;
    dbus_message_iter_recurse(&*iter, &items);
    while (dbus_message_iter_get_arg_type(&items) != DBUS_TYPE_INVALID) {
        if (auto ref = referenceAt(items))
            refs.append(*ref);
        dbus_message_iter_next(&items);
    }
    return refs;
}

std::optional<QStringList> stringsAnswer(const Call& call)
{
    auto iter = firstValue(call, false);
    if (!iter || dbus_message_iter_get_arg_type(&*iter) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    QStringList strings;
    DBusMessageIter items;
    dbus_message_iter_recurse(&*iter, &items);
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRING) {
        strings.append(stringAt(items));
        dbus_message_iter_next(&items);
    }
    return strings;
}

std::optional<qint64> statesAnswer(const Call& call)
{
    auto iter = firstValue(call, false);
    if (!iter || dbus_message_iter_get_arg_type(&*iter) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    qint64 bits = 0;
    int word = 0;
    DBusMessageIter items;
    dbus_message_iter_recurse(&*iter, &items);
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_UINT32) {
        dbus_uint32_t value = 0;
        dbus_message_iter_get_basic(&items, &value);
        if (word < 2)
            bits |= static_cast<qint64>(value) << (32 * word);
        ++word;
        dbus_message_iter_next(&items);
    }
    return bits;
}

std::optional<QRect> rectAnswer(const Call& call)
{
    auto iter = firstValue(call, false);
    if (!iter || dbus_message_iter_get_arg_type(&*iter) != DBUS_TYPE_STRUCT)
        return std::nullopt;
    int values[4] = {0, 0, 0, 0};
    DBusMessageIter fields;
    dbus_message_iter_recurse(&*iter, &fields);
    for (int& value : values) {
        if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_INT32)
            return std::nullopt;
        dbus_int32_t field = 0;
        dbus_message_iter_get_basic(&fields, &field);
        value = field;
        dbus_message_iter_next(&fields);
    }
    if (values[2] < 0 || values[3] < 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

} // namespace vesk::atspi
