#include "core/execution/deferred_text.h"

#include "core/base/json_reader.h"

namespace vesk {

DeferredText DeferredText::fromJsonString(QByteArrayView json)
{
    DeferredText text;
    text.pending_ = std::make_shared<Pending>();
    text.pending_->json = json.toByteArray();
    return text;
}

const QString& DeferredText::text() const
{
    if (!pending_)
        return text_;
    Pending& pending = *pending_;
    std::call_once(pending.decoded, [&pending] {
        // The bytes were checked when they were read: this cannot fail, and gives the text that
        // decoding them then would have given.
        pending.text = jsonreader::stringValue(pending.json);
        pending.json = QByteArray();
    });
    return pending.text;
}

} // namespace vesk
