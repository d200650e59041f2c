#pragma once
// The rows of the palette's list: for each list position a group header, a separator or an item
// row, each following its shown row through derived values and made anew only when the kind of row
// at its position changes. Item rows highlight under a moving pointer (quietly) and choose on a
// press: at press-in on a desktop, on the completed press elsewhere.

#include "kiv-base/command/palette.h"
#include "kiv-base/command/props.h"

#include "kiv-core/element/builder/el_node.h"

namespace kiv_base::command {

// The palette props every row reads.
struct RowParts {
    Prop<std::optional<SharedString>> item_class;
    Prop<TextPartStyle> item_style;
    Prop<std::optional<SharedString>> group_class;
    Prop<TextPartStyle> group_style;
    Prop<std::optional<SharedString>> separator_class;
    Prop<Style> separator_style;
    Prop<std::optional<ItemRenderer>> render_item;
    Prop<std::optional<GroupRenderer>> render_group;
};

// The element of the row at the list position.
ElNode row(const Palette& palette, const RowParts& parts, const kiv_core::element::builder::Position& position);

}  // namespace kiv_base::command
