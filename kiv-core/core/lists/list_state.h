#pragma once
// Everything the engine knows about one virtualised list: its rows and their extents (the offset
// tree of `ListSizes`), the block geometry of header, rows and footer, the recycled cells (slots)
// that show rows near the view, sticky and kept rows, and the scroll model that reconciles the
// offset the engine moves (to keep rows still, follow the end or reach a target) with the offsets
// the platform reports.
//
// Positions are along the list's main axis (vertical, or horizontal for a horizontal list), in
// points. The offset tree sums in f64 so that lists of millions of rows keep sub-point precision.
//
// The record is split over several files by concern: configuration and geometry
// (list_state.cpp), the window of rows and measurement (list_window.cpp) and the scroll model
// (list_scroll.cpp).

#include "kiv-core/core/lists/list_sizes.h"
#include "kiv-core/core/store/queries.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::core::list {

inline constexpr uint32_t NO_NODE = 0xFFFFFFFFu;

// A recyclable cell of the list. It is *showing* when `wanted` and `rendered` agree and it has a
// node; *pending* when `wanted` is set and `bound` is unset or another row.
struct Slot {
    std::optional<uint32_t> wanted;    // the row the window wants the cell to show
    std::optional<uint32_t> rendered;  // the row the cell last reported as rendered
    std::optional<uint32_t> bound;     // the row the engine last told the cell to show
    uint32_t node = NO_NODE;           // the cell's node key
    bool operator==(const Slot&) const = default;
};

// A non-row cell: header, footer or the cell shown while the list is empty.
struct SlotCell {
    uint32_t node = NO_NODE;
    float extent = 0;
    bool present() const { return node != NO_NODE; }
};

enum class CellKind : uint32_t { Row = 0, Header = 1, Footer = 2, Empty = 3 };

// Where the view should go: the end of the list, or a row placed at a share of the viewport.
struct ScrollTarget {
    enum class Kind : uint8_t { End, Row };
    Kind kind = Kind::End;
    uint32_t index = 0;
    float view_position = 0;  // 0 start, 0.5 centre, 1 end of the viewport
    float view_offset = 0;    // moved further by this much
    bool operator==(const ScrollTarget&) const = default;
};

// A scroll the engine asked the platform for and has not yet seen acknowledged.
struct IssuedScroll {
    uint32_t seq = 0;
    uint32_t kind = 0;  // 0 scroll-by, 1 scroll-to
    float value = 0;
    bool operator==(const IssuedScroll&) const = default;
};

// The first visible row and how far the view's start lies inside its line (for scripts).
struct ListScrollPosition {
    uint32_t row = 0;
    float inside = 0;
    bool operator==(const ListScrollPosition&) const = default;
};

// The four block positions along the main axis, natural order, from the content's start.
struct Blocks {
    double header_start = 0;
    double rows_start = 0;
    double footer_start = 0;
    double content_end = 0;
};

// What `follow_pin` asks the update to do.
struct PinStep {
    enum class Kind : uint8_t { Nothing = 0, Jumped = 1, Animate = 2 };
    Kind kind = Kind::Nothing;
    float value = 0;
};

// Settings a list had when it switched to scrolling in its parent's viewport.
struct SavedDirection {
    std::optional<float> follow_end;
    bool inverted = false;
    bool align_end = false;
};

class ListState {
public:
    ListState();

    // --- axis and direction ---
    bool horizontal = false;
    bool mirrored = false;
    bool inverted = false;
    bool align_end = false;
    bool parent_viewport = false;

    // --- cells ---
    std::vector<Slot> slots;
    std::unordered_map<uint32_t, uint32_t> row_slots;  // row -> slot, for slots that want a row
    std::vector<uint32_t> free;                         // slots without a wanted row; reused from the back
    std::vector<std::pair<uint32_t, uint32_t>> rebinds;  // (slot, row) renumbered by splices

    // --- sticky headers and kept rows ---
    std::vector<uint32_t> sticky;
    float sticky_offset = 0;
    std::optional<uint32_t> sticky_tag;
    std::vector<StickyRange> sticky_ranges;
    std::vector<uint32_t> kept;

    SlotCell header, footer, empty;

    // --- scroll model ---
    float offset = 0;
    float viewport = 0;
    float end_anchor = NAN_VALUE;
    float pending_shift = 0;
    float unsent_shift = 0;
    float velocity = 0;
    bool moved = false;
    std::vector<IssuedScroll> issued;
    uint32_t scroll_seq = 0;
    std::optional<ScrollTarget> target;
    float target_offset = 0;
    bool target_waiting = false;
    std::optional<float> follow_end;
    float list_start = NAN_VALUE;
    float outer_min = 0, outer_max = 0;

    // --- triggers and events ---
    float load_more_threshold = 1.0f;
    float load_more_at_start_threshold = 1.0f;
    std::optional<uint32_t> end_latch, start_latch;
    bool loads_at_start = false;
    std::optional<float> view_area_threshold, item_visible_threshold;
    std::optional<std::pair<uint32_t, uint32_t>> last_viewable;

    // --- flags ---
    bool dirty = true;
    bool count_changed = false;
    bool paced = false;
    std::optional<uint32_t> column_anchor;
    uint16_t ignored = 0;
    uint16_t warned = 0;
    std::optional<SavedDirection> saved_direction;
    // The cross extent the columns were last sized with; NaN asks the round to size them again.
    float cross_extent = NAN_VALUE;
    // A list in its parent's viewport: the layout node that gives it its length inside the outer
    // scroll view, and the content length it was last sized to.
    struct Spacer {
        uint32_t layout_node = 0;
        float length = 0;
    };
    std::optional<Spacer> spacer;
    // Warned bit of a `viewport` change refused because the list's view was made already.
    static constexpr uint16_t WARNED_VIEWPORT_FIXED = 0x100;

    static constexpr uint16_t IGNORED_INVERTED = 0x1;
    static constexpr uint16_t IGNORED_FOLLOW_END = 0x2;
    static constexpr uint16_t IGNORED_ALIGNMENT = 0x4;

    // --- configuration ---
    uint32_t count() const { return m_sizes.count(); }
    uint32_t columns() const { return m_sizes.columns(); }
    float estimated() const { return m_sizes.estimated(); }
    uint32_t lines() const { return m_sizes.lines(); }
    float measured_extent(uint32_t row) const { return m_sizes.measured_extent(row); }
    const std::array<float, 4>& padding() const { return m_padding; }  // top, right, bottom, left
    const std::array<float, 2>& gaps() const { return m_gaps; }        // row gap, column gap
    // The offset tree and row extents.
    const ListSizes& sizes() const { return m_sizes; }

    void set_count(uint32_t count);
    void set_estimated(float extent);
    void set_columns(uint32_t n);
    void set_horizontal(bool on);
    void set_mirrored(bool on);
    // Six values each: padding top, right, bottom, left, row gap, column gap.
    void set_content(const std::array<float, 6>& values);
    void set_class_content(const std::array<float, 6>& values);
    void apply_content();
    void set_sticky(std::vector<uint32_t> rows);
    void set_kept(std::vector<uint32_t> rows);
    void set_follow_end(std::optional<float> threshold);
    void set_parent(bool on);
    void add_slot_cell(CellKind kind, uint32_t index, uint32_t node);
    // Whether a cell may fill row slot `index` while the store holds `nodes` nodes: a slot the list
    // has, or one past them by at most as many as there are nodes (the list makes every slot for a
    // cell, and no list has more cells than the store has nodes). A slot index given from outside
    // can then never make the table grow without bound.
    bool row_slot_in_reach(uint32_t index, size_t nodes) const { return size_t(index) < slots.size() + nodes; }
    // The cell no longer fills that slot (it left the list, or was given another slot): the slot
    // keeps no key of it, as the key may name another node later. A row slot becomes pending, so
    // that a row it still wants is bound to a cell again.
    void remove_slot_cell(CellKind kind, uint32_t index, uint32_t node);
    void rendered(uint32_t node, uint32_t row);
    bool frees(uint32_t node) const;
    bool has_paced() const;
    void rebuild_offsets();

    // --- geometry ---
    float main_gap() const { return horizontal ? m_gaps[1] : m_gaps[0]; }
    float cross_gap() const { return horizontal ? m_gaps[0] : m_gaps[1]; }
    float start_padding() const;
    float end_padding() const;
    float cross_start_padding() const { return horizontal ? m_padding[0] : m_padding[3]; }
    float cross_end_padding() const { return horizontal ? m_padding[2] : m_padding[1]; }
    Blocks blocks() const;
    float content_len() const;
    float natural_offset() const;
    float to_content(float position, float extent) const;
    float item_at(uint32_t row) const;
    float row_extent(uint32_t row) const;
    // The cross-axis start and width of a column within a cross extent `width`; with `snap` and a
    // positive `step` the width snaps down to whole character cells.
    std::pair<float, float> column(uint32_t index, bool snap, float width, float step) const;

    // --- window and measurement ---
    std::optional<std::pair<uint32_t, uint32_t>> items_in(float start, float end) const;
    std::optional<std::pair<uint32_t, float>> visible_anchor() const;
    void keep_in_place(uint32_t row, float delta);
    // Returns (end reached, start reached).
    std::pair<bool, bool> update_window(std::vector<std::pair<uint32_t, uint32_t>>& binds);
    size_t take_paced(size_t max, std::vector<std::pair<uint32_t, uint32_t>>& binds);
    std::optional<std::pair<uint32_t, uint32_t>> viewable_items() const;
    float measured(uint32_t row, float extent);
    float measured_extra(CellKind kind, float extent);
    void splice(uint32_t index, uint32_t removed, uint32_t inserted);

    // --- scroll model ---
    void issue_scroll_by(float delta);
    void issue_scroll_to(float offset);
    void reported(uint32_t seq, float offset);
    bool set_outer(bool from_platform, float list_start, float outer_offset, float visible, float outer_extent);
    float target_offset_of(const ScrollTarget& target) const;
    float clamped(float offset) const;
    void jump(float offset);
    PinStep follow_pin(float shift);
    float anchor_end(float shift);
    std::optional<ListScrollPosition> scroll_position() const;
    StickyRange sticky_range(uint32_t row, uint32_t node, float extent) const;

    static constexpr float NAN_VALUE = std::numeric_limits<float>::quiet_NaN();

private:
    // Keeps the tree's notion of where rows start and of the main gap in step with the blocks.
    void sync_geometry();
    void release_slot(uint32_t slot);
    bool is_kept(uint32_t row) const;
    void apply_velocity(float old_offset, float new_offset);
    void settle_target();
    // The content end, raised to the viewport when the list is inverted or aligned to its end.
    float raised_end() const;
    float alignment_shift() const;
    float view_start_now() const;

    ListSizes m_sizes;
    std::array<float, 4> m_padding{0, 0, 0, 0};
    std::array<float, 2> m_gaps{0, 0};
    std::array<float, 6> m_content{0, 0, 0, 0, 0, 0};
    std::array<float, 6> m_class_content{0, 0, 0, 0, 0, 0};
};

// A fresh list state (the node store holds it behind a pointer so that its header stays light).
std::shared_ptr<ListState> make_state();

// Logs that node `cell` was refused row slot `index` of a list with `slots` slots while the store
// held `nodes` nodes (`ListState::row_slot_in_reach`).
void warn_slot_out_of_reach(uint32_t cell, uint32_t index, size_t slots, size_t nodes);

}  // namespace kiv_core::core::list
