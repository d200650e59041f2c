#pragma once
// The structural list commands: wrapping blocks in a list, splitting an item (Enter in a list),
// lifting items one level out and sinking them into the previous item (Tab), with the range wrapping
// routine behind them. The caller passes the list and item types; the commands know no names.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-base/rich_editor/model/schema.h"

#include <optional>

namespace kiv_base::rich_editor::commands::list {

using model::Attrs;
using model::NodeRange;
using model::NodeType;

// Wraps the range's blocks in a list of the type (one item per block), joining blocks that begin a
// list item onto the item before. Without a transaction it only answers.
bool wrap_range_in_list(Transaction* tr, const NodeRange& range, const NodeType& list_type,
                        const std::optional<Attrs>& attrs = std::nullopt);

CommandFn wrap_in_list(NodeType list_type, std::optional<Attrs> attrs = std::nullopt);
CommandFn split_list_item(NodeType item_type, std::optional<Attrs> item_attrs = std::nullopt);
CommandFn lift_list_item(NodeType item_type);
CommandFn sink_list_item(NodeType item_type);

}  // namespace kiv_base::rich_editor::commands::list
