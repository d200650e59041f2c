#pragma once
// Layout computation around the flexbox/grid engine: the growth adjustment of flex containers,
// snapping laid-out boxes to the device-pixel grid, and the cheap text estimates and text
// utilities the core uses beside the text engine. The per-node dispatcher, boundary relayout and
// capped measurement live with the tree (`View`, `LayoutTree`) and are defined in layout.cpp.

#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/text/attributed.h"

#include "kiv-layout/tree/layout.h"
#include "kiv-layout/tree/layout_tree.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kiv_core::core {

// Leaf measurement by a function (the core's own, or a test's).
class FunctionLeaves final : public LeafServices {
public:
    using Function = std::function<kiv_layout::LayoutOutput(uint32_t index, const kiv_layout::LayoutInput& input,
                                                            LeafContext* context, const kiv_layout::Style& style)>;
    // The same through a plain function and what it works on: a leaf is measured several times
    // a pass, and each call through a `Function` is one indirection more.
    using Plain = kiv_layout::LayoutOutput (*)(void* on, uint32_t index, const kiv_layout::LayoutInput& input,
                                               LeafContext* context, const kiv_layout::Style& style);
    FunctionLeaves() = default;
    explicit FunctionLeaves(Function fn) : m_fn(std::move(fn)) {}
    FunctionLeaves(Plain fn, void* on) : m_plain(fn), m_on(on) {}
    kiv_layout::LayoutOutput measure(uint32_t index, const kiv_layout::LayoutInput& input, LeafContext* context,
                                     const kiv_layout::Style& style) override;

    // Where work for many children goes (the core's layout crew); none runs it here.
    using Apart = std::function<void(std::size_t count, kiv_layout::ApartBody body)>;
    void set_apart(Apart apart) { m_apart = std::move(apart); }
    void for_each_apart(std::size_t count, kiv_layout::ApartBody body) override {
        if (m_apart)
            m_apart(count, body);
        else
            body(0, count);
    }

private:
    Function m_fn;
    Plain m_plain = nullptr;
    void* m_on = nullptr;
    Apart m_apart;
};

// What the core keeps of its layout passes.
struct LayoutRecords {
    FunctionLeaves leaves;
    // The message of the layout failure last reported, so that a tree that keeps failing is
    // reported once, not on every commit.
    std::optional<std::string> failure;
};

// The parent a layout node is positioned against: its layout parent, the nearest positioned
// ancestor for an absolute node, the layout root for a fixed one; none for a root.
std::optional<uint32_t> positioning_parent(const LayoutTree& layout, uint32_t n);
// The layout node's origin in its layout root: the locations along its positioning parents.
std::pair<float, float> layout_origin(const LayoutTree& layout, uint32_t n);
// Lays a root laid out apart from its parent out in its room; false (logged once per message,
// kept in `records`) when the layout engine refuses it.
bool lay_out_detached(LayoutTree& layout, LayoutRecords& records, uint32_t layout_node,
                      kiv_layout::Size<kiv_layout::AvailableSpace> room);

// A flex container laid out so that growing children do not make a non-wrapping container take
// all the room when its content needs less: its main size becomes the larger of its computed size
// and its max-content size within the room.
kiv_layout::LayoutOutput compute_flex_layout(View& view, uint32_t index, const kiv_layout::LayoutInput& input);

// A value at `scale`, rounded first to 1/64 of a device pixel (so accumulated float error does not
// flip a half) and then to a whole device pixel, half up; in device pixels.
float snap_px(float v, float scale);
// The unrounded layout snapped to the device-pixel grid: edges are snapped at their absolute
// positions (the parent's absolute origin plus the location), so neighbours share pixel boundaries.
kiv_layout::Layout rounded(const kiv_layout::Layout& layout, float parent_x, float parent_y, float scale_x,
                           float scale_y);
// The place and size alone of the layout `rounded` gives (x, y, width, height): what a frame needs.
std::array<float, 4> rounded_frame(const kiv_layout::Layout& layout, float parent_x, float parent_y, float scale_x,
                                   float scale_y);
// The same from the place and size alone.
std::array<float, 4> rounded_frame(kiv_layout::Point<float> location, kiv_layout::Size<float> size, float parent_x,
                                   float parent_y, float scale_x, float scale_y);

// Widths and sizes of text estimated without the text engine: 0.55 of the largest font size per
// character, a full font size for wide (East Asian) characters.
float estimate_line(const text::AttributedText& text, std::string_view line);
struct Estimate {
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const Estimate&) const = default;
};
Estimate estimate_text(const text::AttributedText& text, bool wrap, float max_width);

// The string with a line feed after every 1024 characters of a run that has no line-break
// opportunity, so that the text engine never shapes an unbreakable run of unbounded length; the
// string itself when nothing must be inserted.
std::string broken_runs(std::string_view text);
// Whether the text's lines start at the left edge (left-aligned, left-to-right content).
bool lines_start_left(const text::AttributedText& text);

}  // namespace kiv_core::core
