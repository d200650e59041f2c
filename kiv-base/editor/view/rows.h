#pragma once
// The editor's text rows: the slot-list memo of the rows around the viewport, the keyed list that
// renders one row view per slot, the content height, and the row view with its token, tag and
// decoration runs and the fold placeholder.

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/view/layers.h"
#include "kiv-base/editor/view/slots.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"

namespace kiv_base::editor::view {

// The slot list of the wanted rows (`Ed::visible_rows`), kept stable across runs; it follows the
// layout revision, and compares whole lists, so a scroll inside the wanted range wakes nobody.
kiv_core::element::reactive::Memo<SlotList> visible_rows(const Ed& ed);

// The keyed list of row views over a slot-list memo, keyed by slot, placed relative to the
// overlay's origin.
kiv_core::element::builder::ElNode rows(const Ed& ed, kiv_core::element::reactive::Memo<SlotList> slots,
                                        OriginMemo origin);

// The height of the whole text: max(rows × h, h) plus the scroll-beyond space (none while the
// editor sizes itself to its text with `minRows` or `maxRows`). Reads its inputs tracked.
float rows_height(const Ed& ed);

// One row view: an absolute box at its row, placed relative to the overlay's origin, with the
// row's runs as one line of text.
kiv_core::element::builder::ElNode row_view(const Ed& ed, kiv_core::element::reactive::ReadSignal<SlotEntry> entry,
                                            OriginMemo origin);

}  // namespace kiv_base::editor::view
