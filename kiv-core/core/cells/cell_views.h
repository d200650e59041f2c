#pragma once
// What a node is on a cell grid: shown or hidden, a text leaf, a control that shows its label
// instead of its icon, an empty box, a box that may draw a frame, a status dot that must survive as
// one cell, a large outlined ring. The cell layout asks these questions before it sizes a node.
//
// Every answer is a pure function of the layout tree: the nodes' cell roles, their layout styles
// and, recursively, their children (pass-through holders seen through). Nothing is cached; the
// walks are as deep as the subtrees they look at.

#include "kiv-core/core/cells/cell_frames.h"
#include "kiv-core/core/layout/layout_tree.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_core::core::terminal_layout {

// The layout tree as the cell layout reads it during one pass (or, without a view, between passes,
// as tests and queries do).
class Cells final : public CellTree {
public:
    explicit Cells(LayoutTree& tree, View* view = nullptr) : m_tree(tree), m_view(view) {}

    LayoutTree& tree() { return m_tree; }
    View* view() { return m_view; }
    const GridRole& grid_role(uint32_t node) const { return m_tree.role(node); }
    // The node carries text content (a text or input leaf).
    bool has_text(uint32_t node) const;
    // The children in layout order, pass-through holders seen through.
    std::vector<uint32_t> children(uint32_t node) const;
    // The box of a child as last laid out: the holder's box when the child sits in a pass-through
    // holder (the child itself is stored at the holder's origin).
    kiv_layout::Layout placed(uint32_t seen_child) const;

    std::optional<uint32_t> parent(uint32_t node) override;
    std::optional<uint32_t> host(uint32_t node) override;
    size_t child_count(uint32_t node) override;
    uint32_t child_at(uint32_t node, size_t index) override;
    const kiv_layout::Style& style(uint32_t node) override;
    FrameRole role(uint32_t node) override;
    std::optional<Insets> stored_insets(uint32_t node) override;
    kiv_layout::Rect<float> last_margin(uint32_t node) override;
    const std::optional<CellGrid>& grid() override;
    bool frame_context() override;
    CellKind kind(uint32_t node) override;
    bool popup_panel(uint32_t node) override;
    int32_t disclosure_lead(uint32_t node) override;
    bool ring(uint32_t node, const CellKind& kind, bool parent_width_known, float parent_width) override;
    bool holds_rows(uint32_t node) override;
    bool layers(uint32_t node) override;
    bool shows_nothing(uint32_t node) override;
    int32_t labels_held(uint32_t node) override;
    bool trails(uint32_t node) override;
    bool holds_glyphs(uint32_t node) override;
    bool holds_words(uint32_t node) override;

private:
    LayoutTree& m_tree;
    View* m_view;
};

CellKind kind(Cells& cells, uint32_t node);
bool hidden(Cells& cells, uint32_t node);
// The subtree shows nothing but structure.
bool blank(Cells& cells, uint32_t node);
// Every child is hidden (false without children).
bool hollow(Cells& cells, uint32_t node);
// Only out-of-flow children are visible.
bool layers(Cells& cells, uint32_t node);
// A backdrop made of hidden children and out-of-flow empty leaves.
bool backing(Cells& cells, uint32_t node);
// A plain container of automatic width whose children show nothing in its flow.
bool shows_nothing(Cells& cells, uint32_t node);
// A control whose children are all blank: it shows its label instead.
bool icon_control(Cells& cells, uint32_t node);
bool holds_control(Cells& cells, uint32_t node);
bool holds_meter(Cells& cells, uint32_t node);
bool holds_glyphs(Cells& cells, uint32_t node);
bool holds_words(Cells& cells, uint32_t node);
bool holds_splitter(Cells& cells, uint32_t node);
// A List, or a node whose children are all Lists.
bool holds_rows(Cells& cells, uint32_t node);
// The first shown text node with glyphs, in tree order.
std::optional<uint32_t> first_text(Cells& cells, uint32_t node);
// The node ends (along rows) in a run of white space.
bool trails(Cells& cells, uint32_t node);
// Labels that gaps and label trimming may shorten.
int32_t labels_held(Cells& cells, uint32_t node);
// The node belongs to an undecorated popup panel.
bool popup_panel(Cells& cells, uint32_t node);
// Columns reserved for a disclosure triangle: 0 or 2.
int32_t disclosure_lead(Cells& cells, uint32_t node);
// A small dot that survives as one cell.
bool pin(Cells& cells, uint32_t node);
// A large outlined ring (drawn by its border alone).
bool ring(Cells& cells, uint32_t node, const CellKind& kind, bool parent_width_known, float parent_width);
// The single visible child draws the frame the node would draw.
bool frames_one_frame(Cells& cells, uint32_t node, const CellGrid& grid);
// Text with glyphs covers cell (cx, cy), the node sitting at cell (x, y).
bool glyphs_at(Cells& cells, uint32_t node, int32_t x, int32_t y, int32_t cx, int32_t cy, const CellGrid& grid);
// Text with glyphs covers row `row`, the node's top sitting on row y.
bool glyphs_on(Cells& cells, uint32_t node, int32_t y, int32_t row, const CellGrid& grid);

// The node has no border side of positive length and a background of at most 3% alpha.
bool undecorated(Cells& cells, uint32_t node);

}  // namespace kiv_core::core::terminal_layout
