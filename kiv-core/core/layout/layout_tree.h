#pragma once
// The engine's layout tree, kept beside the node store: one layout node per laid-out store node,
// with its style, children in layout order, the engine's cache, the last performed layout, the
// stored unrounded layout and, for leaves the engine cannot size itself, a leaf context (text,
// image, native).
//
// A change clears caches only up to the nearest layout boundary (a box that can be laid out again
// on its own with its last input) and queues that boundary, so a change inside a rigid box costs
// that box alone. Holder views without a style of their own and with one child are seen through.
// Each leaf remembers the inputs it was measured under (at most 8), so that a content change can be
// tested against every earlier measurement without a layout pass.

#include "kiv-core/core/store/gap_list.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/mount/box.h"
#include "kiv-core/text/attributed.h"
#include "kiv-core/text/text_engine.h"

#include "kiv-layout/style/style.h"
#include "kiv-layout/tree/cache.h"
#include "kiv-layout/tree/layout.h"
#include "kiv-layout/tree/layout_tree.h"

#include <tl/expected.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_layout {
class LayoutError;
}

namespace kiv_core::core {

inline constexpr uint32_t NO_LAYOUT = 0xFFFFFFFFu;

// A text leaf: its attributed text and what was prepared and measured of it.
struct TextContext {
    std::shared_ptr<const text::AttributedText> text;
    uint64_t hash = 0;
    // Made when the text is first measured or laid out; owned here alone.
    std::unique_ptr<text::Prepared> prepared;
    std::optional<geometry::Size<float>> measured;
    // The previous query (width given or not, the width) and its answer.
    float last_width = 0.0f;
    geometry::Size<float> last_size;
    // Widths in [fit_low, fit_high] all lay a text without a line limit out `fit_low` wide and
    // `fit_height` high.
    float fit_low = 0.0f, fit_high = 0.0f, fit_height = 0.0f;
    // The resize generation the text was measured in.
    uint32_t generation = 0;

    // --- text measurement ---
    // The widest unbreakable piece of the text.
    std::optional<float> min_width;
    std::optional<bool> last_has_width;
    bool fit : 1 = false;
    // Whether the text answered from an older resize generation.
    bool stale : 1 = false;
    // The last wide probe found the text wider than the width asked.
    bool wider : 1 = false;
    // Answer with estimates instead of the text engine, and whether an estimate was given.
    bool estimate : 1 = false;
    bool estimated : 1 = false;
    // `text` is not kept: nothing shows it (its view is not made), so it is collected from its node
    // again for each measurement and let go after (`Core::measure_leaf`); `hash` and `alignments`
    // stay. A long list's rows that wait for culling hold no text of their own.
    bool on_demand : 1 = false;
    // --- text refresh ---
    // The text changed only in how it draws (colours): the shown layout still holds and is sent
    // again with the new text.
    bool repaint : 1 = false;
    // --- end text refresh ---
    // The vertical alignments of the text's attachments, handed to the engine with the text.
    text::AttachmentAlignments alignments;
    // Inputs: the text whose natural width is the input's width.
    std::unique_ptr<TextContext> sizing;

    geometry::Size<float> fit_size() const { return {fit_low, fit_height}; }
    // Forgets everything measured of the text (its text changed).
    void reset_measurements();
};
struct ImageContext {
    std::optional<geometry::Size<float>> intrinsic;
};
struct NativeContext {
    std::optional<geometry::Size<float>> intrinsic;
};
using LeafContext = std::variant<TextContext, ImageContext, NativeContext>;

// The character-cell metrics; while the tree holds them it lays out in whole cells.
struct CellGrid {
    float cell_width = 0.0f;
    float cell_height = 0.0f;
    uint32_t background = 0;
    bool operator==(const CellGrid&) const = default;
};

// How a node takes part in the character-cell layout: what the node is and shows, summarised
// from the core node (`Core::sync_grid_role`), so the cell layout never reads props or view styles.
// Colours are RGBA with red in the top byte and alpha in the low byte. Every laid-out node holds
// one, so the small fields are bits.
struct GridRole {
    // The largest border width over the four sides, in points.
    float border_width = 0.0f;
    uint32_t background = 0;
    // The colour of the first side (top, right, bottom, left) with a positive border; 0 for none.
    uint32_t border_color = 0;
    // For a control: the characters of its trimmed accessibility label (at most 65535).
    uint16_t label_len = 0;
    // 1: a column splitter (left-right resize cursor), 2: a row splitter (up-down), else 0.
    uint8_t splitter : 2 = 0;
    // A node that scrolls itself: 1 vertically, 2 horizontally, else 0.
    uint8_t list_axis : 2 = 0;
    bool control : 1 = false;
    bool text_bearing : 1 = false;
    bool rows_box : 1 = false;
    bool root : 1 = false;
    bool screen : 1 = false;
    bool embedded : 1 = false;
    // A control that opens and closes in place (an expanded state, no popup).
    bool disclosure : 1 = false;
    // The text, after leading white space, begins with a disclosure triangle.
    bool triangle_lead : 1 = false;
    bool input : 1 = false;
    bool has_glyphs : 1 = false;
    bool has_words : 1 = false;
    // The text has a line limit, so it may be cut short.
    bool truncates : 1 = false;
    // Counts as visible content even without a background (an animated background).
    bool marked : 1 = false;
    // Pressable, or listens for pans or other pointer gestures.
    bool interactive : 1 = false;
    // The node draws a picture (an image, a canvas) rather than cells of text.
    bool graphic : 1 = false;
    bool overlay : 1 = false;
    // A progress bar.
    bool meter : 1 = false;
    bool operator==(const GridRole&) const = default;
};

// Where a node laid out in cells draws its frame lines (0 or 1 per side) and how many cells of
// padding it keeps inside them; stored with the node for its children and the frame emitter.
struct CellInsets {
    int32_t frame_left = 0, frame_right = 0, frame_top = 0, frame_bottom = 0;
    int32_t pad_left = 0, pad_right = 0, pad_top = 0, pad_bottom = 0;
    bool operator==(const CellInsets&) const = default;
};

// One measurement of a leaf: what was asked and what came out.
using Measurement = std::pair<kiv_layout::LayoutInput, kiv_layout::LayoutOutput>;

// The input of a measurement and the size that came out: the part of a packed measurement a leaf
// memo entry keeps.
struct MeasurementHead {
    // The input: known dimensions, parent size and available room, width then height.
    float known[2];
    float parent[2];
    float available[2];
    uint8_t run_mode;
    uint8_t sizing_mode;
    uint8_t axis;
    // Bits 0-1 the width's available kind, bits 2-3 the height's.
    uint8_t available_kinds;
    // Which optional values are present: bits 0-1 known width and height, 2-3 the parent's
    // width and height, 4-5 the output's baselines; bit 7 is free for the holder's own use.
    uint8_t present;
    // Bits 0-1 whether the top and bottom margins may collapse (input), bit 2 whether the
    // margins collapse through and bit 3 whether the baselines were left out (output).
    uint8_t flags;
    // Free for the holder's own use, in what would otherwise be padding (a leaf memo keeps zero
    // here); packing leaves it as it was.
    uint16_t tag;
    // The output's size.
    float size[2];

    bool operator==(const MeasurementHead&) const = default;
};

// The rest of a measurement's output: content size, baselines, then the top and bottom margin sets.
struct MeasurementRest {
    float content[2];
    float baselines[2];
    float top[2];
    float bottom[2];

    bool operator==(const MeasurementRest&) const = default;
};

// One measurement packed: the numbers and modes of the input and the output, in about half the
// room of the pair. The output's out-of-flow boxes are not kept here.
struct PackedMeasurement : MeasurementHead, MeasurementRest {
    bool operator==(const PackedMeasurement&) const = default;

    // Packs both halves (the output's out-of-flow boxes aside); bit 7 of `present` is cleared.
    void pack(const kiv_layout::LayoutInput& input, const kiv_layout::LayoutOutput& output);
    void pack_input(const kiv_layout::LayoutInput& input);
    kiv_layout::LayoutInput input() const;
    // The output, without out-of-flow boxes.
    kiv_layout::LayoutOutput output() const;
    // Whether the two were measured under the same input.
    static bool same_input(const PackedMeasurement& a, const PackedMeasurement& b);
};

// The measurement memo of a leaf: the inputs it was measured under, each with what came out, in the
// order they came. A leaf places no children, so an entry keeps only the numbers and modes of the
// input and the output, packed into half the room of the pair: a long list holds one memo for every
// text. Entries compare as the pairs they stand for. A leaf measured again finds a repeated input by
// packing it once and comparing it with the entries as they are kept, without unpacking them.
//
// Every laid-out node holds a memo, containers too, so the memo itself is one pointer and its
// counts: the entries live in room for exactly those asked for (most leaves are measured two or
// three times, and doubling would leave a quarter of the room unused on a typical leaf). A memo is
// switched off after too many inputs and records nothing until it is restarted.
//
// A leaf has no baselines, mostly a content size equal to its size and, unless its style gives it
// vertical margins, no margin sets: an entry keeps the input and the size only, and the rest of the
// output lives after the entries, made once some entry needs it (until then every entry's content
// size is its size).
//
// While it records, the memo is also where the layout pass finds a leaf's earlier measurements and
// layouts: the node's cache then stays empty, and an answer is held once rather than in both. A memo
// switched off hands its entries to the cache first.
class LeafMemo {
public:
    LeafMemo() = default;
    LeafMemo(const LeafMemo& other);
    LeafMemo& operator=(const LeafMemo& other);
    LeafMemo(LeafMemo&& other) noexcept
        : m_entries(std::move(other.m_entries)),
          m_size(std::exchange(other.m_size, 0)),
          m_room(std::exchange(other.m_room, 0)),
          m_off(other.m_off),
          m_rest(std::exchange(other.m_rest, false)),
          m_performed(std::exchange(other.m_performed, false)) {}
    LeafMemo& operator=(LeafMemo&& other) noexcept {
        m_entries = std::move(other.m_entries);
        m_size = std::exchange(other.m_size, 0);
        m_room = std::exchange(other.m_room, 0);
        m_off = other.m_off;
        m_rest = std::exchange(other.m_rest, false);
        m_performed = std::exchange(other.m_performed, false);
        return *this;
    }
    ~LeafMemo() = default;

    // Whether the memo records measurements.
    bool on() const { return !m_off; }
    // Forgets every entry and records nothing more until restarted; the room is given back.
    void switch_off() {
        m_entries.reset();
        m_size = m_room = 0;
        m_off = true;
        m_rest = false;
        m_performed = false;
    }
    // Empty and on again; the room is kept, since a leaf measured once is measured again.
    void restart() {
        m_size = 0;
        m_off = false;
        m_performed = false;
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear() {
        m_size = 0;
        m_performed = false;
    }
    // Room for one entry more.
    void reserve_one() {
        if (m_size == m_room) grow();
    }
    // Where entry `i` lives (at most one past the last), for the measuring code to start loading it.
    const void* address(size_t i) const { return m_entries.get() + i; }
    size_t capacity() const { return m_room; }

    Measurement at(size_t i) const;
    // Whether entry `i` was measured under `input`.
    bool holds(size_t i, const kiv_layout::LayoutInput& input) const;
    // Whether some entry was measured under exactly `input`.
    bool measured_under(const kiv_layout::LayoutInput& input) const;
    // What the first entry the layout cache would answer `input` from came out as (a layout answers
    // a measurement of the same question, a measurement only a measurement); none when none does.
    std::optional<kiv_layout::LayoutOutput> answer(const kiv_layout::LayoutInput& input) const;
    // Stores the entries in the cache, in the order they came.
    void hand_to(kiv_layout::Cache& cache) const;
    // Adds a measurement (room is made when there is none); false when its output places
    // children, which no leaf does and an entry cannot keep.
    bool add(const kiv_layout::LayoutInput& input, const kiv_layout::LayoutOutput& output);

    bool operator==(const LeafMemo& other) const;

private:
    void grow();
    // Makes the second run of the room, every entry's rest zero.
    void make_rest();
    // Entry `i` with the rest of its output, as a packed measurement.
    PackedMeasurement full(size_t i) const;
    // Where the rest of entry `i` lives, while the memo keeps rests.
    std::byte* rest_at(size_t i) {
        return reinterpret_cast<std::byte*>(m_entries.get() + m_room) + i * sizeof(MeasurementRest);
    }
    const std::byte* rest_at(size_t i) const {
        return reinterpret_cast<const std::byte*>(m_entries.get() + m_room) + i * sizeof(MeasurementRest);
    }

    // `m_room` entries, then, while `m_rest`, their rests packed together.
    std::unique_ptr<MeasurementHead[]> m_entries;
    uint8_t m_size = 0;
    uint8_t m_room = 0;
    bool m_off = false;
    bool m_rest = false;
    // Some entry is a performed layout (only those answer a layout).
    bool m_performed = false;
};

// The input and result of a node's last performed layout, or none. Every laid-out node holds one,
// so it keeps the input packed with the size, and the rest of the output (content size, baselines,
// margins, the out-of-flow boxes placed) out of line and only when asked to: only a layout boundary
// compares a new result with the whole of the last one, and only a box sized on both axes by its
// style can be one.
class LastLayout {
public:
    LastLayout() = default;
    explicit operator bool() const { return (m_head.present & HELD) != 0; }
    // Whether the whole output is held.
    bool whole() const { return m_rest != nullptr; }
    void reset() {
        m_head.present = 0;
        m_rest.reset();
    }
    // Records a layout, the whole output when `whole`; storage of an earlier record is reused.
    void set(const kiv_layout::LayoutInput& input, const kiv_layout::LayoutOutput& output, bool whole);
    // Records another input for the layout held, whose output stays what it was.
    void set_input(const kiv_layout::LayoutInput& input);
    // Valid only while a layout is held.
    kiv_layout::LayoutInput input() const;
    // Valid only while the whole output is held.
    Measurement get() const;

private:
    static constexpr uint8_t HELD = 0x80;
    struct Rest {
        MeasurementRest rest;
        // Out-of-flow boxes, which few layouts place.
        std::unique_ptr<std::vector<kiv_layout::OutOfFlowCandidate>> out_of_flow;
    };
    MeasurementHead m_head{};
    std::unique_ptr<Rest> m_rest;
};

// What a leaf measures to: the core's leaf measurement over the node's context, laid out by the
// given style. The layout tree reaches text engines and measurement caches only through this.
class LeafServices {
public:
    virtual kiv_layout::LayoutOutput measure(uint32_t index, const kiv_layout::LayoutInput& input,
                                             LeafContext* context, const kiv_layout::Style& style) = 0;
    // Runs the layout engine's work for many children of one container, which reaches each child's
    // subtree alone (`kiv_layout::LayoutTree::for_each_apart`); by default here, in order.
    virtual void for_each_apart(std::size_t count, kiv_layout::ApartBody body) { body(0, count); }

protected:
    ~LeafServices() = default;
};

// A layout style shared between the nodes that have an equal one: the rows of a long list repeat a
// handful of styles, and each node pays one pointer for its own. Reading gives the style; writing
// (`edit`) unshares it first. An empty handle stands for the engine's default style.
class SharedStyle {
public:
    SharedStyle() = default;
    SharedStyle(kiv_layout::Style style) {
        if (!(style == kiv_layout::Style{})) m_record.edit() = std::move(style);
    }
    const kiv_layout::Style& get() const { return m_record.get(); }
    operator const kiv_layout::Style&() const { return m_record.get(); }
    // The style for writing, no longer shared with any other node.
    kiv_layout::Style& edit() { return m_record.edit(); }

private:
    kiv_layout::SharedRecord<kiv_layout::Style> m_record;
};

// An index or none, in the index's own four bytes (the largest index stands for none): a layout
// node keeps three of them. Reads like `std::optional<uint32_t>` and converts to it.
class OptionalIndex {
public:
    constexpr OptionalIndex() = default;
    constexpr OptionalIndex(std::nullopt_t) {}
    constexpr OptionalIndex(uint32_t index) : m_index(index) {}
    constexpr OptionalIndex(std::optional<uint32_t> index) : m_index(index.value_or(NONE)) {}

    constexpr explicit operator bool() const { return m_index != NONE; }
    constexpr bool has_value() const { return m_index != NONE; }
    constexpr uint32_t operator*() const { return m_index; }
    constexpr uint32_t value_or(uint32_t other) const { return m_index != NONE ? m_index : other; }
    constexpr void reset() { m_index = NONE; }
    constexpr operator std::optional<uint32_t>() const {
        return m_index != NONE ? std::optional<uint32_t>(m_index) : std::nullopt;
    }
    constexpr bool operator==(const OptionalIndex&) const = default;
    constexpr bool operator==(uint32_t index) const { return m_index != NONE && m_index == index; }

private:
    static constexpr uint32_t NONE = 0xFFFFFFFFu;
    uint32_t m_index = NONE;
};

// What only the character-cell layout keeps of a node: its role and the insets of its last cell
// layout. A node gets one when the cell layout first gives it either; outside the cell layout nodes
// hold none.
struct CellPart {
    GridRole role;
    // None until the node is laid out in cells.
    std::optional<CellInsets> insets;
};

// A node's unrounded layout, kept in the room most nodes need: the place and size inline, and out of
// line those of the scroll bars, border, padding, margin and content extents that are not what most
// boxes have (edges of zero, text leaves among them, and content that reaches exactly to the box's
// size), packed together: a long list's rows mostly have a padding and nothing else.
class StoredLayout {
public:
    StoredLayout() = default;
    StoredLayout(const StoredLayout& other)
        : m_order(other.m_order), m_location(other.m_location), m_size(other.m_size), m_parts(other.m_parts) {
        if (m_parts) {
            m_edges = std::make_unique_for_overwrite<float[]>(floats_of(m_parts));
            std::copy_n(other.m_edges.get(), floats_of(m_parts), m_edges.get());
        }
    }
    StoredLayout& operator=(const StoredLayout& other) {
        if (this != &other) *this = StoredLayout(other);
        return *this;
    }
    // A layout moved from holds no parts after.
    StoredLayout(StoredLayout&& other) noexcept
        : m_order(other.m_order),
          m_location(other.m_location),
          m_size(other.m_size),
          m_parts(std::exchange(other.m_parts, 0)),
          m_edges(std::move(other.m_edges)) {}
    StoredLayout& operator=(StoredLayout&& other) noexcept {
        m_order = other.m_order;
        m_location = other.m_location;
        m_size = other.m_size;
        m_parts = std::exchange(other.m_parts, 0);
        m_edges = std::move(other.m_edges);
        return *this;
    }
    ~StoredLayout() = default;

    kiv_layout::Layout get() const;
    // Where the box lies and its size, read without its edges.
    kiv_layout::Point<float> location() const { return m_location; }
    kiv_layout::Size<float> size() const { return m_size; }
    // Stores the layout; false when what a frame is made of (all but the place among siblings)
    // is the one held already: a box that only moved up the list of its siblings (one before it
    // left) needs no frame again.
    bool set(const kiv_layout::Layout& layout);
    // Moves the box to another place and order among its siblings, all else kept; false when it
    // already lay there, whatever its order now.
    bool move_to(kiv_layout::Point<float> location, uint32_t order) {
        m_order = order;
        if (m_location == location) return false;
        m_location = location;
        return true;
    }

private:
    // The parts that may be kept out of line, in the order they are packed there.
    enum Part : uint8_t { SCROLLBAR = 1, BORDER = 2, PADDING = 4, MARGIN = 8, EXTENTS = 16 };
    // How many numbers the parts take.
    static size_t floats_of(uint8_t parts);
    // Whether the layout's parts beyond its place and size are the ones held.
    bool same_edges(const kiv_layout::Layout& layout) const;

    uint32_t m_order = 0;
    kiv_layout::Point<float> m_location;
    kiv_layout::Size<float> m_size;
    // Which parts `m_edges` holds.
    uint8_t m_parts = 0;
    std::unique_ptr<float[]> m_edges;
};

// One node of the layout tree. Every laid-out store node owns one and a pass touches many, so the
// record stays small: what only some nodes need (a leaf's context, the cell layout's part, the edges
// of a box that has any) lives out of line, and the style is shared between nodes that have an equal
// one. What a pass reads of every node it visits beside the style and the engine's cache (links, the
// leaf's context and memo, the flags) comes first.
struct LayoutNode {
    OptionalIndex parent;
    // The slot of the owning store node.
    OptionalIndex node;
    GapList<uint32_t> children;
    // What a leaf is measured with; none for containers.
    std::unique_ptr<LeafContext> context;
    // The measurement memo of a leaf (at most 8 entries), switched off after too many inputs.
    LeafMemo measured;
    bool queued : 1 = false;
    bool holder : 1 = false;
    // Valid while `holder`: the holder's style is that of a fresh, unstyled node.
    bool unstyled : 1 = false;
    // Something in the subtree may have moved; frame emission visits only subtrees with it set.
    // Its own byte: ancestors shared by nodes laid out side by side have it set as an atomic.
    bool frames_due = true;
    // The tree's walk generation when a dirty walk last passed the node (see `mark_dirty`).
    uint16_t walked = 0;
    // The node that hosts this one in the character-cell layout.
    OptionalIndex host;
    SharedStyle style;
    kiv_layout::Cache cache;
    // The input and result of the last performed (not merely measured) layout; the whole result
    // only for a box its style sizes on both axes.
    LastLayout last;
    // The cell layout's role and insets; none while the node has neither.
    std::unique_ptr<CellPart> cells;
    StoredLayout unrounded;
};

// What a long flex column (one line, from the top, in reading order, of a known width) keeps of its
// last passes, so that a change to a few of its items is laid out by sizing those items alone and
// summing the places of all again: each item's place and size as the engine's last performed layout
// of the column left them, and the answers it gave (each question once, the latest few), which
// stand as templates for the answers to come. Every derived number is taken in the order the
// engine takes it, and checked against the engine's own answers when the record is made: a record
// whose sums do not come out as the engine's to the bit places nothing. Children noted as changed
// since carry a mark (`LayoutTree::RESTACK`), as do children that came; those that left are passed
// over, and only a new style drops the record.
struct ColumnPlace {
    // Where the item's border box lies and its size, and its margins before it, after it along the
    // column, and to its right.
    float x = 0, y = 0, width = 0, height = 0;
    float lead = 0, trail = 0, right = 0;
};
struct ColumnRecord {
    const kiv_layout::Style* style = nullptr;
    // The children the places are of, in their order then.
    std::vector<uint32_t> children;
    std::vector<ColumnPlace> places;
    // What the places were made under: the column's inner width and the room across its items
    // were laid out in, to the bit, and whether the room down was min-content (all an item's
    // sizing reads of it; the items name no percentage). A question asked under others is not
    // answered from the places, nor is an answer to it checked against them.
    struct Made {
        uint32_t inner_width = 0, room_width = 0;
        uint8_t room_width_kind = 0;
        bool min_content_down = false;
        bool operator==(const Made&) const = default;
    };
    Made made;
    // The places hold the engine's last performed layout, checked.
    bool placed = false;
    // Children noted as changed since the places were made.
    size_t changed = 0;
    // Counts the changes to the places: an answer derived from places of the count it holds is
    // the answer they give.
    uint64_t generation = 0;
    // An answer of the engine's, checked against the places (else given since they were made, for
    // the next places to check).
    struct Answer {
        kiv_layout::LayoutInput input;
        kiv_layout::LayoutOutput output;
        bool checked = false;
        uint64_t generation = 0;
    };
    std::vector<Answer> answers;
};

// Whether a layout style equals that of a fresh node (the direction is not compared: a holder in
// right-to-left content is still unstyled).
bool unstyled(const kiv_layout::Style& style);

class View;

class LayoutTree {
public:
    // Most nodes a leaf memo keeps before it is switched off.
    static constexpr size_t MEMO_LIMIT = 8;

    LayoutTree();

    // Makes room for `n` nodes without growing later.
    void reserve(size_t n);
    // Takes a slot (the most recently freed first). The children's earlier parents keep them in
    // their lists: the caller detaches first.
    uint32_t insert(kiv_layout::Style style, std::optional<LeafContext> context,
                    std::vector<uint32_t> children = {});
    void remove(uint32_t index);
    void remove_child(uint32_t parent, uint32_t child);
    // `remove_child` for each of `leaving`, children of `parent` that leave together (a run of
    // removes): the parent's list is passed over and the parent marked once.
    void remove_children_of(uint32_t parent, std::span<const uint32_t> leaving);
    // Detaches every child at once (a node with many children is released in time linear in them).
    void remove_children(uint32_t parent);
    void insert_child_at_index(uint32_t parent, size_t position, uint32_t child);
    // Gives the parent these children in this order, as a run of inserts and moves would: the
    // parent is marked dirty and every node of `placed` has its frames due again.
    void set_child_order(uint32_t parent, std::vector<uint32_t> children, const std::vector<uint32_t>& placed);
    // Replaces the style and invalidates, whatever the old style was.
    void set_style(uint32_t index, kiv_layout::Style style);
    // The owning store nodes of layout nodes that a new style showed or hid (`display`) since the
    // last call.
    std::vector<uint32_t> take_display_flips() { return std::exchange(m_display_flips, {}); }
    void set_node_context(uint32_t index, std::optional<LeafContext> context);
    LeafContext* get_node_context_mut(uint32_t index);
    LeafContext* context(uint32_t index) { return get_node_context_mut(index); }
    void set_holder(uint32_t index);
    void set_host(uint32_t index, uint32_t host);
    bool set_role(uint32_t index, const GridRole& role);
    // The node's cell role (the default role while none was given).
    const GridRole& role(uint32_t index) const;
    // The insets of the node's last cell layout; none until it is laid out in cells.
    std::optional<CellInsets> cell_insets(uint32_t index) const;
    void set_cell_insets(uint32_t index, const CellInsets& insets);
    // Turns the character-cell layout on (a grid) or off. Nodes keep cell roles only while it is
    // on: turning it off drops them, and turning it on makes them due (`take_roles_due`).
    bool set_grid(std::optional<CellGrid> grid);
    // Whether the cell layout was turned on since the last call, so every node's role must be
    // derived again before the next cell layout.
    bool take_roles_due() { return std::exchange(m_roles_due, false); }
    const std::optional<CellGrid>& grid() const { return m_grid; }
    bool cell_mode() const { return m_grid.has_value(); }
    void set_unrounded(uint32_t index, const kiv_layout::Layout& layout);

    // Clears caches from the node up to the nearest layout boundary and queues that boundary.
    void mark_dirty(uint32_t index);
    // Bracket every layout (a `View` does): caches are filled only in between.
    void begin_layout();
    void end_layout() { --m_laying_out; }
    bool is_boundary(uint32_t index) const;
    bool sized_by_style(uint32_t index) const;
    // Neither laid out nor measured since its cache was last cleared.
    bool dirty(uint32_t index) const { return at(index).cache.empty() && at(index).measured.empty(); }
    const kiv_layout::Style& style(uint32_t index) const { return at(index).style.get(); }

    // The owning store node.
    void set_key(uint32_t index, uint32_t slot) { at(index).node = slot; }
    std::optional<uint32_t> key(uint32_t index) const { return at(index).node; }
    std::optional<uint32_t> parent(uint32_t index) const { return at(index).parent; }
    const GapList<uint32_t>& children(uint32_t index) const { return at(index).children; }
    kiv_layout::Layout layout(uint32_t index) const { return at(index).unrounded.get(); }
    // The place and size alone, for walks over many boxes that read nothing else of them.
    const StoredLayout& placement(uint32_t index) const { return at(index).unrounded; }
    const LayoutNode& get(uint32_t index) const { return at(index); }
    LayoutNode& get_mut(uint32_t index) { return at(index); }
    bool contains(uint32_t index) const { return live(index); }
    size_t size() const { return m_count; }
    const std::vector<uint32_t>& queued() const { return m_queued; }
    // The style leaves are measured with in the character-cell layout.
    const kiv_layout::Style& plain_style() const { return m_plain_style; }

    // A pass-through holder: a holder with an unstyled style and exactly one child.
    bool passes_through(uint32_t index) const;
    // The child layout sees in place of `child`: pass-through holders replaced by their child.
    uint32_t seen(uint32_t child) const {
        for (;;) {
            if (!live(child)) invalid_key();
            if (!(m_marks[child] & UNSTYLED_HOLDER)) return child;
            const GapList<uint32_t>& only = slot(child).children;
            if (only.size() != 1) return child;
            child = only.front();
        }
    }

    // Frame emission marks: a node is marked with every ancestor, so an unmarked node has no
    // marked descendant.
    void mark_frames(uint32_t index);
    bool needs_frames(uint32_t index) const { return at(index).frames_due; }
    void clear_frames(uint32_t index) { at(index).frames_due = false; }

    // Why a node's cache is cleared: anything about it may have changed (`All`), its content but not
    // its style (`Content`), or something within its subtree (`Within`).
    enum class Cleared : uint8_t { All, Content, Within };
    // Clears the engine's cache and turns the measurement memo back on, empty. The flex memo of the
    // node and that of the container it is an item of are dropped with it; for a change of content
    // the container only notes it of the node (its flex memo checks again), and for a change within
    // the node its own memo is kept as well (it noted the child the change came through).
    void clear_cache(uint32_t index, Cleared why = Cleared::All);
    // The flex memo of a container with many items (see `kiv_layout::FlexMemo`), made on first use.
    // Layout passes may ask for memos side by side; each container's is asked for by its own pass.
    kiv_layout::FlexMemo* flex_memo(uint32_t index);
    // The flex memo of a container if it has one, none made.
    kiv_layout::FlexMemo* kept_flex_memo(uint32_t index);
    // Watched nodes are noted whenever their cache is cleared (the inline views of texts, whose
    // layouts their texts hold on to), so that a lost layout is found without looking at them all.
    void watch(uint32_t index, bool on);
    // The watched nodes cleared since the last call, perhaps more than once each, perhaps freed.
    std::vector<uint32_t> take_cleared_watched();

    // --- layout computation (layout.cpp) ---
    // A long column whose items keep the sizes their contents give (see `ColumnRecord`): answered
    // from its record when only some items changed since, sizing those alone and summing the places
    // again; none when the record cannot answer (the engine's pass runs then).
    std::optional<kiv_layout::LayoutOutput> restack(View& view, uint32_t index,
                                                    const kiv_layout::LayoutInput& input);
    // What the engine's pass answered the column, kept in its record; a performed layout makes the
    // record's places from the children's stored layouts.
    void keep_column(View& view, uint32_t index, const kiv_layout::LayoutInput& input,
                     const kiv_layout::LayoutOutput& output);
    // Lays the queued boundaries out again in place; answers the owning slots of those whose outer
    // result stayed the same (their parents' layouts still hold), in processing order.
    tl::expected<std::vector<uint32_t>, kiv_layout::LayoutError> relayout_boundaries(LeafServices& services);
    // Whether the leaf still measures as recorded under every input of its memo.
    bool measures_as_before(uint32_t index, LeafServices& services);
    // The node's extent along one axis were it capped at `cap` there; leaves every cache as it was.
    std::optional<float> extent_capped(uint32_t index, bool vertical, LeafServices& services, float cap);
    // Lays the tree out from `root` in the given room.
    tl::expected<void, kiv_layout::LayoutError> compute(uint32_t root,
                                                        kiv_layout::Size<kiv_layout::AvailableSpace> available,
                                                        LeafServices& services);

private:
    // Slots live in fixed blocks, so growing the tree never moves a node (a node is large, and
    // moving them all on every growth made building a long list quadratic in copies).
    static constexpr uint32_t BLOCK_BITS = 8;
    static constexpr uint32_t BLOCK = 1u << BLOCK_BITS;
    // Per slot, in a byte array of their own so that checking an index or looking through a child
    // does not reach into the (large, likely uncached) node: the slot holds a live node, and the
    // node is an unstyled holder (a pass-through holder when it also has exactly one child).
    static constexpr uint8_t LIVE = 1;
    static constexpr uint8_t UNSTYLED_HOLDER = 2;
    static constexpr uint8_t WATCHED = 4;
    // The node was given a child while that child still had a parent. Only such a parent can hold a
    // child twice, and only its removals need a pass over all its children to take every
    // occurrence; the engine's core never does it (it takes a node out before it puts it anywhere).
    static constexpr uint8_t HELD_TWICE = 8;
    // The child changed since its column's record placed it (see `ColumnRecord`).
    static constexpr uint8_t RESTACK = 16;
    LayoutNode& slot(uint32_t index) { return m_blocks[index >> BLOCK_BITS][index & (BLOCK - 1)]; }
    const LayoutNode& slot(uint32_t index) const { return m_blocks[index >> BLOCK_BITS][index & (BLOCK - 1)]; }
    bool live(uint32_t index) const { return index < m_end && (m_marks[index] & LIVE); }
    LayoutNode& at(uint32_t index) {
        if (!live(index)) invalid_key();
        return slot(index);
    }
    const LayoutNode& at(uint32_t index) const {
        if (!live(index)) invalid_key();
        return slot(index);
    }
    [[noreturn]] static void invalid_key();
    void mark_holder(uint32_t index);
    void frames_up(uint32_t index);
    void mark_parent_dirty(uint32_t index);

    std::vector<std::unique_ptr<LayoutNode[]>> m_blocks;
    // One byte of the marks above per slot handed out.
    std::vector<uint8_t> m_marks;
    // Slots handed out so far (live or freed).
    uint32_t m_end = 0;
    std::vector<uint32_t> m_free;
    // Behind a lock: the caches of hidden nodes in subtrees laid out side by side are cleared on
    // the layout crew's threads.
    struct ClearedWatched {
        std::mutex lock;
        std::vector<uint32_t> nodes;
    };
    std::unique_ptr<ClearedWatched> m_cleared_watched = std::make_unique<ClearedWatched>();
    size_t m_count = 0;
    // The styles given last, by a hash of their fields: a node given a style equal to one of them
    // shares its record. Each hash has two slots, the latest style first: a node is mostly made
    // with one style and given its own at once (a text made, then styled), and two styles that
    // hash alike and take turns in one slot would each be made afresh for every node.
    SharedStyle share(kiv_layout::Style style);
    static constexpr size_t STYLE_SLOTS = 256;
    std::array<SharedStyle, STYLE_SLOTS> m_styles;

    // The flex memos by container, behind a lock: containers laid out side by side make theirs at
    // the same time. `count` is read without the lock to spare clearing caches the lock while
    // there are none.
    struct FlexMemos {
        std::mutex lock;
        std::unordered_map<uint32_t, kiv_layout::FlexMemo> memos;
        std::atomic<size_t> count{0};
    };
    std::unique_ptr<FlexMemos> m_flex_memos = std::make_unique<FlexMemos>();
    // The container whose memo outlives the cache clears under way: its children changed order only.
    uint32_t m_memo_kept = NO_LAYOUT;
    void drop_flex_memos(uint32_t index, Cleared why);
    // Notes children that came or left in the parent's flex memo, if it has one: each is sized
    // again before the memo answers for it.
    void note_memo_changed(uint32_t parent, std::span<const uint32_t> children);

    // What the last passes found of the long columns laid out, behind a lock as the flex memos are.
    struct Columns {
        std::mutex lock;
        std::unordered_map<uint32_t, ColumnRecord> records;
        std::atomic<size_t> count{0};
    };
    std::unique_ptr<Columns> m_columns = std::make_unique<Columns>();
    // The column `index` is an item of (through the holders it is seen through) notes it as changed;
    // a column changed itself forgets its record.
    void note_column(uint32_t index, Cleared why);

    void forget_column(uint32_t index);
    // Children that came to a column are noted as changed in its record.
    void note_column_came(uint32_t parent, std::span<const uint32_t> children);

    std::vector<uint32_t> m_queued;
    // Dirty walks between two layouts stop at a node already walked: no cache was filled since.
    // The generation moves on with every layout; none is under way while `m_laying_out` is zero.
    uint16_t m_walk_generation = 1;
    uint32_t m_laying_out = 0;
    std::vector<uint32_t> m_display_flips;
    kiv_layout::Style m_plain_style;
    std::optional<CellGrid> m_grid;
    bool m_roles_due = false;
};

// The tree as the layout engine walks it during one pass: children seen through pass-through
// holders, cache and storage per node, the dispatcher and leaf measurement through the core.
class View final : public kiv_layout::LayoutTree {
public:
    View(core::LayoutTree& tree, LeafServices& services) : m_tree(tree), m_services(services) {
        m_tree.begin_layout();
    }
    ~View() { m_tree.end_layout(); }
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    std::size_t child_count(kiv_layout::NodeId node) override { return m_tree.children(node).size(); }
    kiv_layout::NodeId child_at(kiv_layout::NodeId node, std::size_t index) override {
        return m_tree.seen(m_tree.children(node)[index]);
    }
    const kiv_layout::Style& style(kiv_layout::NodeId node) override { return m_tree.style(node); }
    // Stores through pass-through holders: the child sits at (0, 0) in its holder, and the holder
    // takes the child's place and size.
    void set_unrounded_layout(kiv_layout::NodeId node, const kiv_layout::Layout& layout) override;
    std::optional<kiv_layout::LayoutOutput> cache_get(kiv_layout::NodeId node,
                                                      const kiv_layout::LayoutInput& input) override;
    void cache_store(kiv_layout::NodeId node, const kiv_layout::LayoutInput& input,
                     const kiv_layout::LayoutOutput& output) override;
    void cache_clear(kiv_layout::NodeId node) override { m_tree.clear_cache(node); }
    void cache_drop_layout(kiv_layout::NodeId node) override { m_tree.get_mut(node).cache.drop_layout(); }
    // The per-node dispatcher (layout.cpp).
    kiv_layout::LayoutOutput compute_child_layout(kiv_layout::NodeId node,
                                                  const kiv_layout::LayoutInput& input) override;
    kiv_layout::LayoutOutput measure_leaf(kiv_layout::NodeId node, const kiv_layout::LayoutInput& input) override {
        return measure_leaf(node, input, false);
    }
    // Through the services, which may spread the work over threads; the cell layout keeps it here.
    void for_each_apart(std::size_t count, kiv_layout::ApartBody body) override;
    // The tree's memo; the cell layout keeps none.
    kiv_layout::FlexMemo* flex_memo(kiv_layout::NodeId node) override {
        return m_tree.cell_mode() ? nullptr : m_tree.flex_memo(node);
    }
    kiv_layout::FlexMemo* kept_flex_memo(kiv_layout::NodeId node) override {
        return m_tree.cell_mode() ? nullptr : m_tree.kept_flex_memo(node);
    }
    kiv_layout::FlexKept* flex_kept(kiv_layout::NodeId node, bool make) override {
        return m_tree.cell_mode() ? nullptr : m_tree.get_mut(node).cache.kept(make);
    }

    // Measures a leaf through the core and records the input in the leaf's memo. `unrecorded`: the
    // caller found no measurement under `input` in the memo.
    kiv_layout::LayoutOutput measure_leaf(uint32_t index, const kiv_layout::LayoutInput& input, bool use_plain_style,
                                          bool unrecorded = false);

    core::LayoutTree& tree() { return m_tree; }

    // Cell layout: the node being laid out lies inside an ancestor that draws frame lines or
    // insets. A container sets it for its children and restores it when it returns.
    bool frame_context = false;

private:
    core::LayoutTree& m_tree;
    LeafServices& m_services;
};

}  // namespace kiv_core::core
