#pragma once

#include "core/base/json_reader.h"
#include "core/inbox/pending_actions_snapshot_item.h"

#include <string_view>
#include <unordered_map>

// The one reader of the stored inbox's items (the inbox file holds thousands of them, each with a
// few dates): their members walked once over the file's bytes, straight into the record, the
// whole-second form of the dates taken apart directly.
namespace vesk::inboxjson {

// The short texts that recur across an inbox's items (their kind, status, app, project, recipient,
// group, criteria), decoded once per read and shared by every item that holds the same bytes:
// thousands of items hold a handful of such values, and each would otherwise be a conversion and
// an allocation of its own. The keys are views of the reader's unescaped strings, which live as
// long as the document being read: a pool serves one document of one parser.
class TextPool {
public:
    QString text(std::string_view bytes);

private:
    // Longer texts (titles, details) are seldom repeated; a pool this full has met a field whose
    // values do not recur, and stops growing.
    static constexpr std::size_t longest = 64;
    static constexpr std::size_t capacity = 2048;
    std::unordered_map<std::string_view, QString> texts_;
};

// Required: id, title, actionType, priority, confidence, status (DecodeError otherwise, naming
// the key); null reads as absent, unknown keys are ignored. With a pool, the recurring texts are
// taken from it.
PendingActionsSnapshotItem item(jsonreader::od::object& object, DateEncoding encoding, TextPool* pool = nullptr);

} // namespace vesk::inboxjson
