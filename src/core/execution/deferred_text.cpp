#include "core/execution/deferred_text.h"

#include "core/base/json_tree.h"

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
        // The bytes were accepted by the same parser when they were read: this cannot fail, and
        // gives the text that reading them then would have given.
        try {
            const jsontree::Tree tree(pending.json);
            if (tree.root().isString())
                pending.text = tree.root().string();
        } catch (const DecodeError&) {
        }
        pending.json = QByteArray();
    });
    return pending.text;
}

} // namespace vesk
