#pragma once

#include "core/base/json_reader.h"
#include "core/inbox/pending_actions_snapshot_item.h"

#include <string_view>

// The one reader of the stored inbox's items (the inbox file holds thousands of them, each with a
// few dates): their members walked once over the file's bytes, straight into the record, the
// whole-second form of the dates taken apart directly.
namespace vesk::inboxjson {

// The recurring texts of an inbox's items (their kind, status, app, project, recipient, group,
// criteria), decoded once per read.
using TextPool = jsonreader::TextPool;

// Required: id, title, actionType, priority, confidence, status (DecodeError otherwise, naming
// the key); null reads as absent, unknown keys are ignored. With a pool, the recurring texts are
// taken from it.
PendingActionsSnapshotItem item(jsonreader::od::object& object, DateEncoding encoding, TextPool* pool = nullptr);

} // namespace vesk::inboxjson
