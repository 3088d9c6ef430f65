#pragma once

// The vocabulary of the AT-SPI backend (see linux_accessibility.h): an object on the accessibility
// bus, one call to it, and the readers of a call's reply. Internal to src/platform/linux.

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atspi/atspi-constants.h>
#include <dbus/dbus.h>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk::atspi {

inline const char* const kAccessibleInterface = ATSPI_DBUS_INTERFACE_ACCESSIBLE;
inline const char* const kComponentInterface = ATSPI_DBUS_INTERFACE_COMPONENT;
inline const char* const kTextInterface = ATSPI_DBUS_INTERFACE_TEXT;
inline const char* const kDocumentInterface = ATSPI_DBUS_INTERFACE_DOCUMENT;
inline const char* const kActionInterface = ATSPI_DBUS_INTERFACE_ACTION;
inline const char* const kEditableTextInterface = ATSPI_DBUS_INTERFACE_EDITABLE_TEXT;
inline const char* const kHypertextInterface = ATSPI_DBUS_INTERFACE_HYPERTEXT;
inline const char* const kHyperlinkInterface = ATSPI_DBUS_INTERFACE_HYPERLINK;
inline const QString kRootPath = QStringLiteral(ATSPI_DBUS_PATH_ROOT);
inline const QString kNullPath = QStringLiteral(ATSPI_DBUS_PATH_NULL);

// One object on the accessibility bus: the connection that serves it and its path.
struct Ref {
    QString service;
    QString path;
    QString key() const { return service + QLatin1Char('\n') + path; }
};

inline const Ref kDesktop{QStringLiteral(ATSPI_DBUS_NAME_REGISTRY), kRootPath};

// One call on the bus: sent at once, its reply read when first asked for. Copies share it. Used
// by one thread at a time (a batch's calls stay on the batch's thread).
class Call {
public:
    Call() = default;
    Call(dbus_uint32_t serial, std::chrono::steady_clock::time_point deadline, quint64 sentAt)
        : state_(std::make_shared<State>())
    {
        state_->serial = serial;
        state_->deadline = deadline;
        state_->sentAt = sentAt;
    }
    // An answer kept from an earlier batch (the message is referenced, not taken).
    static Call kept(DBusMessage* reply)
    {
        Call call;
        call.state_ = std::make_shared<State>();
        call.state_->reply = dbus_message_ref(reply);
        call.state_->answered = true;
        call.state_->came = true;
        call.state_->kept = true;
        return call;
    }

    // The reply, waiting for it; null when the call failed, timed out or could not be sent.
    DBusMessage* reply() const;
    // Whether no answer came, waiting for it: the call timed out or could not be sent, where an
    // error reply is an answer.
    bool unanswered() const
    {
        reply();
        return !state_ || !state_->came;
    }
    // The reply when it has been read already, without waiting; null otherwise and for a kept one.
    DBusMessage* freshReply() const
    {
        return state_ && state_->answered && !state_->kept ? state_->reply : nullptr;
    }
    // The bus's event clock when the call was sent (Bus::keep).
    quint64 sentAt() const { return state_ ? state_->sentAt : 0; }
    // The reply when it has come, without waiting for one still out (and without taking it as
    // failed); null otherwise and for a kept one.
    DBusMessage* replyIfCome() const;
    // An answer kept from an earlier batch (Call::kept).
    bool fromEarlierBatch() const { return state_ && state_->kept; }

private:
    struct State {
        dbus_uint32_t serial = 0;
        std::chrono::steady_clock::time_point deadline;
        quint64 sentAt = 0;
        DBusMessage* reply = nullptr;
        bool answered = false;
        bool came = false;  // a reply or an error reply
        bool kept = false;
        ~State();
    };
    std::shared_ptr<State> state_;
};

// --- answers ---------------------------------------------------------------------------------------
// Each reader waits for the call's reply and gives nothing when there is none (the call failed,
// timed out or could not be sent) or when it has another type.

// An iterator over the reply's first value, or over the value inside it when that is a variant
// (a property); none when there is no reply.
std::optional<DBusMessageIter> firstValue(const Call& call, bool unwrapVariant);
QString stringAt(DBusMessageIter& iter);
std::optional<QString> stringAnswer(const Call& call, bool property = false);
// An integer of any 32-bit type.
std::optional<qint64> integerAnswer(const Call& call, bool property = false);
std::optional<bool> boolAnswer(const Call& call);
// One (so) reference at `iter`.
std::optional<Ref> referenceAt(DBusMessageIter& iter);
std::optional<QList<Ref>> referencesAnswer(const Call& call);
std::optional<QStringList> stringsAnswer(const Call& call);
// The state bits of a GetState reply (two 32-bit words, low first).
std::optional<qint64> statesAnswer(const Call& call);
std::optional<QRect> rectAnswer(const Call& call);

} // namespace vesk::atspi
