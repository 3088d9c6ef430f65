#include "platform/linux/atspi_element.h"

#include "platform/linux/linux_accessibility.h"

#include <QHash>

#include <algorithm>
#include <mutex>
#include <vector>

namespace vesk::atspi {

namespace {

// Longest text read as an element's value, in characters.
constexpr int kMaxValueCharacters = 4096;

// The texts of `refs` (of elements with the Text interface; never of a password field): at most
// the first kMaxValueCharacters characters of each, with the count the application gives. The
// count is only the application's word: a text is whole only when a read one character past it
// finds nothing more and the count reads the same again after the text (a count of -1 or 0 over a
// field holding text, one short of its text, or a text that grew while it was read is no whole
// text). Unchecked, the counted text only, as a snapshot's value takes it (shown, not acted on).
// The calls for all of them go out together, a step at a time (the counts, the texts, the counts
// again), so that many texts wait for a few answers, not three each.
std::vector<std::optional<AccessibleElement::Text>> readTexts(const QList<Ref>& refs, bool checked)
{
    using Text = AccessibleElement::Text;
    Bus& bus = Bus::instance();
    const auto characterCount = [&](const Ref& ref) { return bus.property(ref, kTextInterface, "CharacterCount"); };
    const auto range = [&](const Ref& ref, qint64 from, qint64 to) {
        const dbus_int32_t start = static_cast<dbus_int32_t>(from);
        const dbus_int32_t end = static_cast<dbus_int32_t>(to);
        return bus.call(ref, kTextInterface, "GetText", [&](DBusMessage* message) {
            dbus_message_append_args(message, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID);
        });
    };
    struct Read {
        bool failed = false;
        Call call;
        bool retried = false;
        std::optional<qint64> count;
        qint64 counted = 0;
        std::optional<QString> read;
        Text text;
    };
    std::vector<Read> reads(size_t(refs.size()));
    // One step for every text still being read, its calls sent before any answer is waited for.
    const auto each = [&](const auto& step) {
        for (qsizetype i = 0; i < refs.size(); ++i) {
            if (!reads[size_t(i)].failed)
                step(refs[i], reads[size_t(i)]);
        }
    };
    each([&](const Ref& ref, Read& read) { read.call = request(ref, Attribute::role); });
    each([&](const Ref& ref, Read& read) {
        const std::optional<qint64> role = integerAnswer(read.call);
        read.failed = !role || *role == ATSPI_ROLE_PASSWORD_TEXT || !interfacesOf(ref).contains(QLatin1String(kTextInterface));
        if (!read.failed)
            read.call = characterCount(ref);
    });
    each([&](const Ref& ref, Read& read) {
        read.count = integerAnswer(read.call, true);
        if (!read.count) {
            read.failed = true;
            return;
        }
        read.counted = std::clamp<qint64>(*read.count, 0, kMaxValueCharacters);
        // A text counted longer than is read is not whole anyway.
        read.call = range(ref, 0, !checked || *read.count > kMaxValueCharacters ? read.counted : read.counted + 1);
    });
    each([&](const Ref& ref, Read& read) {
        read.read = stringAnswer(read.call);
        // A toolkit may answer a range past the end with nothing at all (Qt's text edits do): then
        // the counted range alone.
        read.retried = read.read && read.read->size() < read.counted;
        if (read.retried)
            read.call = range(ref, 0, read.counted);
    });
    each([&](const Ref& ref, Read& read) {
        if (read.retried)
            read.read = stringAnswer(read.call);
        // A web page's editable region holds a placeholder character for each of its paragraphs,
        // which are elements of their own: the text is given as it is, placeholders and all, for
        // the caller to fill in from those elements (AXActionBridge::fieldText).
        if (!read.read) {
            read.failed = true;
            return;
        }
        read.text = Text{std::move(*read.read), {}, *read.count, false};
        if (*read.count > kMaxValueCharacters)
            read.call = range(ref, std::max<qint64>(*read.count - kMaxValueCharacters, kMaxValueCharacters), *read.count);
    });
    each([&](const Ref& ref, Read& read) {
        if (*read.count > kMaxValueCharacters) {
            std::optional<QString> end = stringAnswer(read.call);
            if (!end) {
                read.failed = true;
                return;
            }
            read.text.end = std::move(*end);
        }
        if (checked)
            read.call = characterCount(ref);
    });
    std::vector<std::optional<Text>> texts(size_t(refs.size()));
    for (size_t i = 0; i < reads.size(); ++i) {
        Read& read = reads[i];
        if (read.failed)
            continue;
        // Offsets go by characters (code points) in some toolkits and by UTF-16 units in others:
        // a text read as counted has no more code points than the count and no fewer units.
        qint64 characters = 0;
        for (const QChar c : std::as_const(read.text.read))
            characters += c.isLowSurrogate() ? 0 : 1;
        const qint64 count = *read.count;
        bool whole = count >= 0 && count <= kMaxValueCharacters && characters <= read.counted
                     && read.text.read.size() >= read.counted;
        const std::optional<qint64> after = checked ? integerAnswer(read.call, true) : read.count;
        if (!after)
            continue;
        if (*after != count) {
            whole = false;
            read.text.length = *after;
        }
        read.text.whole = whole;
        texts[i] = std::move(read.text);
    }
    return texts;
}

class DBusElement final : public AccessibleElement {
public:
    DBusElement(Ref ref, std::shared_ptr<const Siblings> siblings, qsizetype index)
        : ref_(std::move(ref))
        , siblings_(std::move(siblings))
        , index_(index)
    {
    }

    QString role() override
    {
        readAheadAt({Attribute::role, Attribute::name});
        const std::optional<AtspiRole> role = roleOf(ref_);
        if (!role)
            return {};
        return atspiAxRole(
            *role, [this](int state) { return hasState(ref_, static_cast<AtspiStateType>(state)); },
            [this] {
                if (siblings_)
                    return isApplicationRoot(siblings_->parent);
                const auto parent = parentOf(ref_);
                return parent && isApplicationRoot(*parent);
            });
    }

    QString title() override
    {
        readAheadAt({Attribute::role, Attribute::name});
        return nameOf(ref_);
    }

    QString description() override
    {
        return stringAnswer(request(ref_, Attribute::description), true).value_or(QString());
    }

    // The text of elements with the Text interface; never the text of a password field. Numbers
    // (the Value interface) are not text and give nothing.
    std::optional<QString> value() override
    {
        std::optional<Text> text = readText(false);
        return text ? std::optional<QString>(std::move(text->read)) : std::nullopt;
    }

    std::optional<Text> valueText() override { return readText(true); }

    // The Text interface's count, of a password field too: the count tells only how long it is.
    std::optional<qint64> textLength() override
    {
        if (!interfacesOf(ref_).contains(QLatin1String(kTextInterface)))
            return std::nullopt;
        const auto count = integerAnswer(Bus::instance().property(ref_, kTextInterface, "CharacterCount"), true);
        if (!count || *count < 0)
            return std::nullopt;
        return *count;
    }

    std::optional<QPoint> position() override
    {
        const auto rect = extentsOf();
        return rect ? std::optional<QPoint>(rect->topLeft()) : std::nullopt;
    }

    std::optional<QSize> size() override
    {
        const auto rect = extentsOf();
        return rect ? std::optional<QSize>(rect->size()) : std::nullopt;
    }

    Frame frame() override
    {
        const auto rect = extentsOf();
        if (!rect)
            return {};
        return {rect->topLeft(), rect->size()};
    }

    bool isFocused() override { return hasState(ref_, ATSPI_STATE_FOCUSED); }
    bool isShowing() override
    {
        const std::optional<qint64> states = statesOf(ref_);
        return !states || (*states & (qint64(1) << ATSPI_STATE_SHOWING)) != 0;
    }

    // A text field of any kind, and whatever has the editable state with the Text interface,
    // whatever its role (a web page's editable region is a section or a paragraph). A walk reads
    // the states of a row of siblings at once.
    bool holdsEditableText() override
    {
        if (AccessibleElement::holdsEditableText())
            return true;
        readAheadAt({Attribute::states});
        return hasState(ref_, ATSPI_STATE_EDITABLE) && interfacesOf(ref_).contains(QLatin1String(kTextInterface));
    }

    // Chromium marks a read-only text area so, and takes it out of the editable ones; a toolkit
    // that marks neither is believed only where it offers no edit of the text either.
    bool isReadOnly() override
    {
        const std::optional<qint64> states = statesOf(ref_);
        if (!states)
            return false;
        if (*states & (qint64(1) << ATSPI_STATE_READ_ONLY))
            return true;
        return !(*states & (qint64(1) << ATSPI_STATE_EDITABLE)) && !interfacesOf(ref_).contains(QLatin1String(kEditableTextInterface));
    }

    qint64 processId() override
    {
        Bus& bus = Bus::instance();
        if (const auto known = bus.knownProcess(ref_.service))
            return *known;
        const auto pid = integerAnswer(bus.processOf(ref_.service));
        if (!pid)
            return 0;
        bus.rememberProcess(ref_.service, *pid);
        return *pid;
    }

    QString identity() override { return ref_.key(); }

    // The bus library of the application answers Ping itself, but only while the application
    // reads its connection: the toolkit is not asked anything.
    bool answers() override
    {
        return Bus::instance().call({ref_.service, kRootPath}, "org.freedesktop.DBus.Peer", "Ping").reply() != nullptr;
    }

    // atk-bridge, which GTK's toolkit name stands for, handles an action in its own dispatch of
    // the bus message, so what the press runs runs there, and the connection is read again only
    // once it returns; Qt's bridge queues the press. Asked once for each connection: a unique
    // name is never given to another connection while the bus runs.
    bool pressRunsInsideCall() override
    {
        static std::mutex mutex;
        static QHash<QString, bool> known;
        {
            std::lock_guard lock(mutex);
            if (const auto it = known.constFind(ref_.service); it != known.constEnd())
                return *it;
        }
        const std::optional<QString> toolkit =
            stringAnswer(Bus::instance().property({ref_.service, kRootPath}, ATSPI_DBUS_INTERFACE_APPLICATION, "ToolkitName"), true);
        if (!toolkit)
            return false;
        const bool inside = toolkit->compare(QLatin1String("gtk"), Qt::CaseInsensitive) == 0;
        std::lock_guard lock(mutex);
        if (known.size() > 256)
            known.clear();
        known.insert(ref_.service, inside);
        return inside;
    }

    QList<AccessibleElementPtr> children() override
    {
        readAheadAt({Attribute::children});
        const auto children = siblingsOf(ref_);
        QList<AccessibleElementPtr> result;
        result.reserve(children->refs.size());
        for (qsizetype i = 0; i < children->refs.size(); ++i)
            result.append(std::make_shared<DBusElement>(children->refs[i], children, i));
        return result;
    }

    // By the Hypertext interface, where the element has it: its links are what its placeholders
    // stand for, in order, each link naming its element. A toolkit may list runs of text as
    // children too (Chromium does), which its text holds as text, not as placeholders. Without
    // the interface (Qt), the children.
    std::optional<QList<AccessibleElementPtr>> embeddedElements() override
    {
        if (!interfacesOf(ref_).contains(QLatin1String(kHypertextInterface)))
            return children();
        Bus& bus = Bus::instance();
        const auto count = integerAnswer(bus.call(ref_, kHypertextInterface, "GetNLinks"));
        if (!count || *count < 0 || *count > listedChildren)
            return std::nullopt;
        const auto withIndex = [](dbus_int32_t index) {
            return [index](DBusMessage* message) {
                dbus_message_append_args(message, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID);
            };
        };
        const auto reference = [](const Call& call) -> std::optional<Ref> {
            std::optional<DBusMessageIter> iter = firstValue(call, false);
            return iter ? referenceAt(*iter) : std::nullopt;
        };
        // Every call of a row is sent before any reply is awaited.
        QList<Call> links;
        for (dbus_int32_t i = 0; i < *count; ++i)
            links.append(bus.call(ref_, kHypertextInterface, "GetLink", withIndex(i)));
        QList<Call> objects;
        for (const Call& link : std::as_const(links)) {
            const std::optional<Ref> linked = reference(link);
            if (!linked || linked->path == kNullPath)
                return std::nullopt;
            objects.append(bus.call(*linked, kHyperlinkInterface, "GetObject", withIndex(0)));
        }
        QList<AccessibleElementPtr> embedded;
        for (const Call& object : std::as_const(objects)) {
            const std::optional<Ref> child = reference(object);
            if (!child || child->path == kNullPath)
                return std::nullopt;
            embedded.append(wrap(child));
        }
        return embedded;
    }

    // The element's own document, else the first document a few levels below it (a window holds
    // its document view some levels down).
    std::optional<QString> document() override
    {
        std::optional<QString> url;
        findBelow(ref_, 4, 60, Attribute::interfaces, [&](const Ref& node) {
            url = documentUrl(node);
            return url.has_value();
        });
        return url;
    }

    bool press() override
    {
        if (!interfacesOf(ref_).contains(QLatin1String(kActionInterface)))
            return false;
        Bus& bus = Bus::instance();
        const auto count = integerAnswer(bus.property(ref_, kActionInterface, "NActions"), true);
        if (!count || *count <= 0)
            return false;
        const auto withIndex = [](dbus_int32_t index) {
            return [index](DBusMessage* message) {
                dbus_message_append_args(message, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID);
            };
        };
        dbus_int32_t chosen = 0;
        for (dbus_int32_t i = 0; i < *count; ++i) {
            const QString name = stringAnswer(bus.call(ref_, kActionInterface, "GetName", withIndex(i))).value_or(QString()).toLower();
            if (name == QLatin1String("press") || name == QLatin1String("click") || name == QLatin1String("activate")) {
                chosen = i;
                break;
            }
        }
        return boolAnswer(bus.call(ref_, kActionInterface, "DoAction", withIndex(chosen))).value_or(false);
    }

    bool setValue(const QString& value) override
    {
        if (!interfacesOf(ref_).contains(QLatin1String(kEditableTextInterface)))
            return false;
        const QByteArray utf8 = value.toUtf8();
        const char* text = utf8.constData();
        return boolAnswer(Bus::instance().call(ref_, kEditableTextInterface, "SetTextContents", [&](DBusMessage* message) {
                   dbus_message_append_args(message, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
               }))
            .value_or(false);
    }

    // The toolkit's own hit test in screen coordinates: Qt and GTK name the child lying at the
    // point, which is then asked in turn. No answer (no component, a failed call): go by frames.
    std::optional<AccessibleElementPtr> descendantAt(QPoint point) override
    {
        if (!interfacesOf(ref_).contains(QLatin1String(kComponentInterface)))
            return std::nullopt;
        dbus_int32_t x = point.x();
        dbus_int32_t y = point.y();
        dbus_uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
        const Call call = Bus::instance().call(ref_, kComponentInterface, "GetAccessibleAtPoint", [&](DBusMessage* message) {
            dbus_message_append_args(message, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID);
        });
        std::optional<DBusMessageIter> iter = firstValue(call, false);
        const std::optional<Ref> at = iter ? referenceAt(*iter) : std::nullopt;
        if (!at)
            return std::nullopt;
        if (at->path == kNullPath)
            return AccessibleElementPtr();
        return wrap(*at, nullptr, 0);
    }

    bool focus() override
    {
        if (!interfacesOf(ref_).contains(QLatin1String(kComponentInterface)))
            return false;
        return boolAnswer(Bus::instance().call(ref_, kComponentInterface, "GrabFocus")).value_or(false);
    }

    void readSoon(bool text) override
    {
        if (!currentMemo)
            return;
        request(ref_, Attribute::states);
        const QString key = ref_.key();
        if (text && !currentMemo->texts.contains(key)
            && std::none_of(currentMemo->textsSoon.cbegin(), currentMemo->textsSoon.cend(), [&](const Ref& ref) { return ref.key() == key; }))
            currentMemo->textsSoon.append(ref_);
    }

    void readAfresh() override { atspi::readAfresh(ref_); }

private:
    // Checked, a text told to come soon (readSoon) is read with all the others told so, at the
    // first read of one of them, and each of them then takes its own.
    std::optional<Text> readText(bool checked)
    {
        if (checked && currentMemo) {
            const QString key = ref_.key();
            if (const auto read = currentMemo->texts.constFind(key); read != currentMemo->texts.cend())
                return *read;
            const auto soon = std::find_if(currentMemo->textsSoon.cbegin(), currentMemo->textsSoon.cend(),
                                           [&](const Ref& ref) { return ref.key() == key; });
            if (soon != currentMemo->textsSoon.cend()) {
                const QList<Ref> refs = std::exchange(currentMemo->textsSoon, {});
                const std::vector<std::optional<Text>> texts = readTexts(refs, true);
                for (qsizetype i = 0; i < refs.size(); ++i)
                    currentMemo->texts.insert(refs[i].key(), texts[size_t(i)]);
                return currentMemo->texts.value(key);
            }
        }
        return readTexts({ref_}, checked).front();
    }

    // A walk reaches siblings in order: the first of each row asks for the whole row.
    void readAheadAt(std::initializer_list<Attribute> attributes)
    {
        if (index_ % kReadAhead == 0)
            readAhead(siblings_, index_, attributes);
    }

    std::optional<QRect> extentsOf()
    {
        if (!interfacesOf(ref_).contains(QLatin1String(kComponentInterface)))
            return std::nullopt;
        return rectAnswer(request(ref_, Attribute::extents));
    }

    Ref ref_;
    std::shared_ptr<const Siblings> siblings_;  // null for an element not reached through its parent
    qsizetype index_ = 0;
};

} // namespace

AccessibleElementPtr wrap(const std::optional<Ref>& ref, std::shared_ptr<const Siblings> siblings,
                          qsizetype index)
{
    if (!ref)
        return nullptr;
    return std::make_shared<DBusElement>(*ref, std::move(siblings), index);
}

} // namespace vesk::atspi
