#pragma once

#include "core/base/json_reader.h"
#include "core/inbox/pending_actions_snapshot_item.h"

// The one reader of the stored inbox's items (the inbox file holds thousands of them, each with a
// few dates): their members walked once over the file's bytes, straight into the record, the
// whole-second form of the dates taken apart directly.
namespace vesk::inboxjson {

// Required: id, title, actionType, priority, confidence, status (DecodeError otherwise, naming
// the key); null reads as absent, unknown keys are ignored.
PendingActionsSnapshotItem item(jsonreader::od::object& object, DateEncoding encoding);

} // namespace vesk::inboxjson
