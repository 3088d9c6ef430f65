// A message received on the single-instance channel, which any local process can send. Whatever
// the bytes, decoding gives "reopen", an absolute URL, or nothing; a decoded message encodes to
// bytes that decode to the same message. The same bytes as a launch argument: every link the
// forwarder picks from the command line is accepted and arrives as that link.
#include "app/single_instance_guard.h"
#include "fuzz/fuzz_support.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    using Kind = SingleInstanceGuard::Message::Kind;
    if (const auto message = SingleInstanceGuard::decode(bytes)) {
        fuzz::require(message->kind == Kind::reopen || (message->url.isValid() && !message->url.scheme().isEmpty()),
                      "an opened link is an absolute URL");
        const QByteArray encoded = message->kind == Kind::reopen ? SingleInstanceGuard::encodeReopen()
                                                                  : SingleInstanceGuard::encodeOpenURL(message->url);
        const auto again = SingleInstanceGuard::decode(encoded);
        fuzz::require(again && again->kind == message->kind && again->url == message->url,
                      "a message reads back as it was read");
    }
    for (const QUrl& url : SingleInstanceGuard::urlArguments({QStringLiteral("vesk"), QString::fromUtf8(bytes)})) {
        const auto received = SingleInstanceGuard::decode(SingleInstanceGuard::encodeOpenURL(url));
        // Compared as written: Qt keeps a "#" inside a fragment apart from its escape "%23",
        // which are the same link on the wire.
        fuzz::require(received && received->kind == Kind::openURL
                          && received->url.toEncoded(QUrl::FullyEncoded) == url.toEncoded(QUrl::FullyEncoded),
                      "a forwarded link arrives as it was sent");
    }
    return 0;
}
