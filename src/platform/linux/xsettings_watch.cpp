#include "platform/linux/xsettings_watch.h"

#include <QSocketNotifier>
#include <QtEndian>

namespace vesk {

using x11::XcbPtr;

namespace {

// The value's layout: a byte order, 3 unused bytes, a serial and the number of settings, then per
// setting its type, an unused byte, the name's length, the name padded to 4 bytes, the serial of
// its last change and its value (an integer: 4 bytes; a string: length and bytes padded to 4; a
// colour: four 16-bit channels).
class Reader {
public:
    Reader(const QByteArray& bytes)
        : bytes_(bytes)
        , bigEndian_(!bytes.isEmpty() && bytes.at(0) == 1)
    {
    }
    bool skip(qsizetype count)
    {
        if (count < 0 || bytes_.size() - at_ < count)
            return false;
        at_ += count;
        return true;
    }
    std::optional<quint32> card32()
    {
        if (bytes_.size() - at_ < 4)
            return std::nullopt;
        const uchar* p = reinterpret_cast<const uchar*>(bytes_.constData()) + at_;
        at_ += 4;
        return bigEndian_ ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    }
    std::optional<quint16> card16()
    {
        if (bytes_.size() - at_ < 2)
            return std::nullopt;
        const uchar* p = reinterpret_cast<const uchar*>(bytes_.constData()) + at_;
        at_ += 2;
        return bigEndian_ ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
    }
    std::optional<quint8> card8()
    {
        if (at_ >= bytes_.size())
            return std::nullopt;
        return quint8(bytes_.at(at_++));
    }
    std::optional<QByteArray> bytes(qsizetype count)
    {
        if (count < 0 || bytes_.size() - at_ < count)
            return std::nullopt;
        QByteArray out = bytes_.mid(at_, count);
        at_ += count;
        return out;
    }

private:
    const QByteArray& bytes_;
    bool bigEndian_;
    qsizetype at_ = 0;
};

qsizetype padded(qsizetype length)
{
    return (length + 3) & ~qsizetype(3);
}

enum SettingType : quint8 { integerType = 0, stringType = 1, colorType = 2 };

} // namespace

QHash<QByteArray, qint32> XSettingsWatch::parseIntegers(const QByteArray& value)
{
    QHash<QByteArray, qint32> integers;
    Reader reader(value);
    if (!reader.skip(4) || !reader.card32())
        return integers;
    const std::optional<quint32> count = reader.card32();
    for (quint32 i = 0; count && i < *count; ++i) {
        const std::optional<quint8> type = reader.card8();
        if (!type || !reader.skip(1))
            break;
        const std::optional<quint16> nameLength = reader.card16();
        if (!nameLength)
            break;
        const std::optional<QByteArray> name = reader.bytes(*nameLength);
        if (!name || !reader.skip(padded(*nameLength) - *nameLength) || !reader.card32())
            break;
        if (*type == integerType) {
            const std::optional<quint32> number = reader.card32();
            if (!number)
                break;
            integers.insert(*name, qint32(*number));
        } else if (*type == stringType) {
            const std::optional<quint32> length = reader.card32();
            if (!length || *length > quint32(value.size()) || !reader.skip(padded(qsizetype(*length))))
                break;
        } else if (*type == colorType) {
            if (!reader.skip(8))
                break;
        } else {
            break;
        }
    }
    return integers;
}

XSettingsWatch::XSettingsWatch(const char* displayName, QObject* parent)
    : QObject(parent)
{
    auto connection = displayName ? std::make_unique<x11::Connection>(displayName) : x11::Connection::open();
    if (!connection || !connection->connected() || !connection->screen())
        return;
    connection_ = std::move(connection);
    // The screen's manager owns this selection; a new one announces itself to the root window.
    int screen = 0;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_->get())); it.rem;
         xcb_screen_next(&it), ++screen) {
        if (it.data->root == connection_->root())
            break;
    }
    selection_ = connection_->atom(QByteArray("_XSETTINGS_S" + QByteArray::number(screen)).constData());
    settingsAtom_ = connection_->atom("_XSETTINGS_SETTINGS");
    managerAtom_ = connection_->atom("MANAGER");
    const uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_->get(), connection_->root(), XCB_CW_EVENT_MASK, &rootMask);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_->get()), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &XSettingsWatch::readEvents);
    followManager();
    readEvents();
}

XSettingsWatch::~XSettingsWatch() = default;

std::optional<qint32> XSettingsWatch::integer(const QByteArray& name) const
{
    const auto found = integers_.constFind(name);
    return found == integers_.constEnd() ? std::nullopt : std::optional<qint32>(*found);
}

void XSettingsWatch::followManager()
{
    xcb_connection_t* c = connection_->get();
    const XcbPtr<xcb_get_selection_owner_reply_t> owner =
        x11::reply(c, xcb_get_selection_owner(c, selection_), xcb_get_selection_owner_reply);
    manager_ = owner ? owner->owner : XCB_NONE;
    QHash<QByteArray, qint32> integers;
    if (manager_ != XCB_NONE) {
        // Unchecked: a manager that just went away only puts an error in the event queue, and
        // its destruction comes as an event too.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, manager_, XCB_CW_EVENT_MASK, &mask);
        if (const std::optional<QByteArray> value = connection_->property(manager_, settingsAtom_, settingsAtom_))
            integers = parseIntegers(*value);
    }
    xcb_flush(c);
    if (integers == integers_)
        return;
    integers_ = std::move(integers);
    emit changed();
}

void XSettingsWatch::readEvents()
{
    while (connection_) {
        XcbPtr<xcb_generic_event_t> event(xcb_poll_for_event(connection_->get()));
        if (!event) {
            if (connection_->broken()) {
                notifier_->setEnabled(false);
                connection_.reset();
                if (!integers_.isEmpty()) {
                    integers_.clear();
                    emit changed();
                }
            }
            return;
        }
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* notice = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notice->window == manager_ && notice->atom == settingsAtom_)
                followManager();
            break;
        }
        case XCB_DESTROY_NOTIFY:
            if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->window == manager_)
                followManager();
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            if (message->type == managerAtom_ && message->format == 32 && message->data.data32[1] == selection_)
                followManager();
            break;
        }
        default:
            break;
        }
    }
}

} // namespace vesk
