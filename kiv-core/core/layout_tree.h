#pragma once
// The engine's layout tree over the flexbox/grid engine: one layout node per laid-out store node,
// with its style, children, cache, unrounded layout and, for leaves the engine cannot size itself,
// a leaf context (text, image, native). It also remembers which layout nodes changed since their
// frames were last emitted.

#include "kiv-core/geometry/shapes.h"
#include "kiv-core/text/attributed.h"
#include "kiv-core/text/text_engine.h"

#include "kiv-layout/style/style.h"
#include "kiv-layout/tree/cache.h"
#include "kiv-layout/tree/layout.h"
#include "kiv-layout/tree/layout_tree.h"

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kiv_core::core {

inline constexpr uint32_t NO_LAYOUT = 0xFFFFFFFFu;

// A text leaf: its attributed text and what was prepared and measured of it.
struct TextContext {
    std::shared_ptr<const text::AttributedText> text;
    uint64_t hash = 0;
    std::shared_ptr<text::Prepared> prepared;
    std::optional<geometry::Size<float>> measured;
    // The previous query (width given or not, the width) and its answer.
    std::optional<bool> last_has_width;
    float last_width = 0.0f;
    geometry::Size<float> last_size;
    // Widths in [fit_low, fit_high] all lay a text without a line limit out as `fit_size`.
    bool fit = false;
    float fit_low = 0.0f, fit_high = 0.0f;
    geometry::Size<float> fit_size;
    // The resize generation the text was measured in, and whether it answered from an older one.
    uint32_t generation = 0;
    bool stale = false;

    // --- text measurement ---
    // The vertical alignments of the text's attachments, handed to the engine with the text.
    text::AttachmentAlignments alignments;
    // The widest unbreakable piece of the text.
    std::optional<float> min_width;
    // Inputs: the text whose natural width is the input's width.
    std::shared_ptr<TextContext> sizing;
    // The last wide probe found the text wider than the width asked.
    bool wider = false;
    // Answer with estimates instead of the text engine, and whether an estimate was given.
    bool estimate = false;
    bool estimated = false;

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

// Content size of a leaf, asked of the core (text measurement needs its text engine and caches).
using LeafMeasure =
    std::function<kiv_layout::Size<float>(uint32_t layout_node, kiv_layout::Size<std::optional<float>>,
                                          kiv_layout::Size<kiv_layout::AvailableSpace>)>;

class LayoutTree final : public kiv_layout::LayoutTree {
public:
    void reserve(size_t n) { m_nodes.reserve(n); }
    uint32_t insert(kiv_layout::Style style, std::optional<LeafContext> context);
    void remove(uint32_t node);
    void set_style(uint32_t node, kiv_layout::Style style);
    void set_key(uint32_t node, uint32_t key) { at(node).key = key; }
    uint32_t key(uint32_t node) const { return at(node).key; }
    void set_node_context(uint32_t node, std::optional<LeafContext> context);
    LeafContext* context(uint32_t node);
    void insert_child_at_index(uint32_t parent, size_t index, uint32_t child);
    void remove_child(uint32_t parent, uint32_t child);
    std::optional<uint32_t> parent(uint32_t node) const;
    const std::vector<uint32_t>& children(uint32_t node) const { return at(node).children; }
    const kiv_layout::Layout& layout(uint32_t node) const { return at(node).layout; }
    // Forgets the cached results of the node and every ancestor.
    void mark_dirty(uint32_t node);
    bool dirty(uint32_t node) const { return at(node).cache.empty(); }
    size_t size() const { return m_count; }

    // Frame emission marks: a node is marked with every ancestor, so an unmarked node has no marked
    // descendant.
    void mark_frames(uint32_t node);
    bool needs_frames(uint32_t node) const { return at(node).needs_frames; }
    void clear_frames(uint32_t node) { at(node).needs_frames = false; }

    void set_measure(LeafMeasure measure) { m_measure = std::move(measure); }
    void compute(uint32_t root, kiv_layout::Size<kiv_layout::AvailableSpace> available);

    // kiv_layout::LayoutTree
    size_t child_count(kiv_layout::NodeId node) override { return at(node).children.size(); }
    kiv_layout::NodeId child_at(kiv_layout::NodeId node, size_t index) override {
        return at(node).children[index];
    }
    const kiv_layout::Style& style(kiv_layout::NodeId node) override { return at(node).style; }
    void set_unrounded_layout(kiv_layout::NodeId node, const kiv_layout::Layout& layout) override;
    std::optional<kiv_layout::LayoutOutput> cache_get(kiv_layout::NodeId node,
                                                      const kiv_layout::LayoutInput& input) override {
        return at(node).cache.get(input);
    }
    void cache_store(kiv_layout::NodeId node, const kiv_layout::LayoutInput& input,
                     const kiv_layout::LayoutOutput& output) override {
        at(node).cache.store(input, output);
    }
    void cache_clear(kiv_layout::NodeId node) override { at(node).cache.clear(); }
    kiv_layout::LayoutOutput compute_child_layout(kiv_layout::NodeId node,
                                                  const kiv_layout::LayoutInput& input) override;
    kiv_layout::LayoutOutput measure_leaf(kiv_layout::NodeId node, const kiv_layout::LayoutInput& input) override;

private:
    struct Node {
        kiv_layout::Style style;
        std::vector<uint32_t> children;
        uint32_t parent = NO_LAYOUT;
        kiv_layout::Cache cache;
        kiv_layout::Layout layout;
        std::optional<LeafContext> context;
        uint32_t key = 0;
        bool needs_frames = false;
        bool live = false;
    };
    Node& at(uint32_t node);
    const Node& at(uint32_t node) const;

    std::vector<Node> m_nodes;
    std::vector<uint32_t> m_free;
    size_t m_count = 0;
    LeafMeasure m_measure;
};

// The frame of a layout relative to its parent, snapped to the device-pixel grid of `scale`:
// each edge is placed at its absolute position rounded to whole pixels, so neighbours never gap.
// `origin_x`/`origin_y` are the parent's absolute (unrounded) origin.
struct RoundedFrame {
    float x = 0, y = 0, width = 0, height = 0;
};
// A value rounded first to 1/64 of a device pixel (so accumulated float error does not flip a
// half) and then to a whole device pixel, half up.
float snap_px(float v, float scale);
RoundedFrame rounded(const kiv_layout::Layout& layout, float origin_x, float origin_y, float scale_x,
                     float scale_y);

}  // namespace kiv_core::core
