#pragma once
// The seven events the diff view raises, in their declaration order, with their script payloads:
// a review action changed the texts, a line number was pressed, the totals changed, the selected
// line range changed, a file was collapsed or expanded, the view scrolled, and the rectangles of
// the hunks changed.

#include "kiv-base/diff/values.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/geometry/shapes.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::diff {

struct DiffScroll {
    kiv_core::geometry::Point<kiv_core::geometry::Points> offset;
    kiv_core::geometry::Size<kiv_core::geometry::Points> content_size;
    kiv_core::geometry::Size<kiv_core::geometry::Points> size;
    bool operator==(const DiffScroll&) const = default;
};

struct DiffViewEvent : kiv_core::element::builder::AnyEvent {
    enum class Kind : uint8_t {
        Change,
        LineNumberPress,
        StatsChange,
        LineSelectionChange,
        FileToggle,
        Scroll,
        HunkBoundsChange,
    };
    Kind kind = Kind::Change;
    DiffChange change;
    DiffLine line;
    DiffStats stats;
    std::optional<DiffLineRange> range;
    DiffFile file;
    DiffScroll scroll;
    std::vector<DiffHunkBounds> hunk_bounds;

    static DiffViewEvent changed(DiffChange change);
    static DiffViewEvent line_number_press(DiffLine line);
    static DiffViewEvent stats_change(DiffStats stats);
    static DiffViewEvent line_selection_change(std::optional<DiffLineRange> range);
    static DiffViewEvent file_toggle(DiffFile file);
    static DiffViewEvent scrolled(DiffScroll scroll);
    static DiffViewEvent hunk_bounds_change(std::vector<DiffHunkBounds> bounds);

    static std::vector<kiv_core::element::component::EventSpec> spec(kiv_core::element::component::TsTypes&);
    std::string_view name() const override;
    tl::expected<kiv_core::element::js::JsOwned, std::string> data_js(
        const kiv_core::element::js::JsHost& host) const override;
};

}  // namespace kiv_base::diff
