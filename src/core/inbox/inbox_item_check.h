#pragma once

#include "core/inbox/pending_actions_snapshot_item.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace vesk {

// A check of everything an inbox item's text is made of, so that a writer can tell an item it
// wrote before from one that changed without keeping a copy of the item: two 64-bit hashes with
// seeds of their own (drawn when the check is made) over the fields laid out without ambiguity
// (each field's presence, then its length and its bytes). Items that differ in any field get
// different values but for a chance of one in 2^128; equal items (dates equal as instants) always
// get the same value from the same check. Values of two checks are not comparable.
//
// Not thread-safe: one thread uses one check (it reuses one buffer from item to item).
class InboxItemCheck {
public:
    struct Value {
        size_t first = 0;
        size_t second = 0;
        bool operator==(const Value&) const = default;
    };

    InboxItemCheck();
    Value operator()(const PendingActionsSnapshotItem& item);

private:
    // Every write checks every item: the bytes are put by hand rather than through a container's
    // append, whose calls were most of the check's time.
    void put(const void* data, size_t size)
    {
        if (size_ + size > bytes_.size())
            grow(size_ + size);
        std::memcpy(bytes_.data() + size_, data, size);
        size_ += size;
    }
    void grow(size_t size);
    template <class T>
    void number(T value)
    {
        put(&value, sizeof value);
    }
    void text(const QString& value);
    void text(const std::optional<QString>& value);
    void list(const std::optional<QStringList>& value);
    void date(const std::optional<QDateTime>& value);

    const size_t seeds_[2];
    std::vector<char> bytes_;
    size_t size_ = 0;
};

} // namespace vesk
