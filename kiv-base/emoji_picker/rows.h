#pragma once
// The rows of the picker's list: for each list position a group header or a row of emoji cells,
// each following its grid row through derived values and made anew only when the kind of row at
// its position changes. Cells highlight under a moving pointer (quietly) and choose on a press: at
// press-in on a desktop, on the completed press elsewhere.

#include "kiv-base/emoji_picker/picker.h"
#include "kiv-base/emoji_picker/props.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/memo.h"

namespace kiv_base::emoji_picker {

// The picker props every row reads.
struct RowProps {
    Prop<uint32_t> columns;
    Prop<std::optional<SharedString>> row_class;
    Prop<Style> row_style;
    Prop<std::optional<SharedString>> item_class;
    Prop<TextPartStyle> item_style;
    Prop<std::optional<SharedString>> group_class;
    Prop<TextPartStyle> group_style;
    Prop<EmojiGroupLabels> group_labels;
    Prop<std::optional<ItemRenderer>> render_item;
    Prop<std::optional<GroupRenderer>> render_group;
};

using RowMemo = Memo<std::optional<grid::Row>>;
using Run = std::pair<uint32_t, uint32_t>;

ElNode row(const Picker& picker, const RowProps& props, const kiv_core::element::builder::Position& position);
ElNode header_row(const Picker& picker, RowMemo value, const RowProps& props);
ElNode cells_row(const Picker& picker, RowMemo value, const RowProps& props);
ElNode cell(const Picker& picker, Memo<Run> run, uint32_t column, const RowProps& props);

}  // namespace kiv_base::emoji_picker
