#pragma once
// The diff view's element tree, built once from its controller: the frame with the font and text
// colour, the vertical scroller over content as tall as every row, the split (two sides) or
// unified (one side) body, each side a gutter column that selects lines by press and drag and a
// horizontally scrolling text column; only the rows in view exist, each placed at its row's top.
// Row elements are kept by slot: a row scrolled into view takes the slot of one that left it, and
// only what differs between the two (numbers, text, tints) changes.
// Over the body lie the separators, file headers, hunk actions, annotations and add controls.

#include "kiv-base/diff/controller.h"
#include "kiv-base/editor/view/slots.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/inline_binder.h"
#include "kiv-core/element/reactive/memo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_base::diff::view {

using controller::Dv;
using RowsInView = kiv_core::element::reactive::Memo<std::vector<uint32_t>>;
// The rows in view by slot: a slot is the key of one row element, kept while its row stays in view
// and given to a row entering it when its own row leaves.
using editor::view::SlotEntry;
using RowSlots = kiv_core::element::reactive::Memo<editor::view::SlotList>;
using RowEntry = kiv_core::element::reactive::ReadSignal<SlotEntry>;
// Where each slot's rows lie (their row's top and height), one entry a slot: every column's row
// elements of a slot follow its entry, and one run places every slot when the slots take other
// rows.
using RowPlaces = std::shared_ptr<kiv_core::element::builder::InlineStyleTable>;
// One side of the diff, or both in one column (the unified layout).
using Selector = std::optional<DiffSide>;

kiv_core::element::builder::ElNode render(Dv dv);
kiv_core::element::builder::ElNode side(const Dv& dv, Selector selector, RowSlots slots, RowPlaces places);
RowsInView visible_rows(const Dv& dv);
RowSlots row_slots(const Dv& dv);
RowPlaces row_places(const Dv& dv, RowSlots slots);
std::function<float()> line_height(const Dv& dv);
std::function<float()> number_width(const Dv& dv);
std::function<float()> sign_width(const Dv& dv);
std::function<float()> gutter_width(std::function<float()> numbers, std::function<float()> signs, const Dv& dv,
                                    Selector selector);
// The gutter width of a side: number columns with their margins, the sign column and the bar.
float gutter_width_of(bool line_numbers, Selector selector, float number_width, float sign_width);

kiv_core::element::builder::ElNode gutter_row(const Dv& dv, RowEntry entry, Selector selector,
                                              const RowPlaces& places, std::function<float()> line_height,
                                              std::function<float()> numbers, std::function<float()> signs);
kiv_core::element::builder::ElNode line_row(const Dv& dv, RowEntry entry, Selector selector, const RowPlaces& places,
                                            std::function<float()> line_height);
kiv_core::element::builder::ElNode separators(const Dv& dv, RowsInView rows);
kiv_core::element::builder::ElNode hunk_actions(const Dv& dv, RowsInView rows);
kiv_core::element::builder::ElNode annotations(const Dv& dv, RowsInView rows);
kiv_core::element::builder::ElNode add_controls(const Dv& dv, RowsInView rows);
kiv_core::element::builder::ElNode file_headers(const Dv& dv, RowsInView rows);

}  // namespace kiv_base::diff::view
