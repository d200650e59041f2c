#pragma once
// A hand-built tree for the cell layout's frames and arrangement: each node says outright what the
// layout tree and the classification of cell views would find.
#include "kiv-core/core/cells/cell_frames.h"
#include "kiv-core/core/layout/layout_tree.h"

#include "kiv-layout/style/style.h"

#include <optional>
#include <vector>

namespace kiv_core::core::terminal_layout::testing_cells {

inline constexpr uint32_t WHITE = 0xFFFFFFFFu;
inline constexpr uint32_t BLACK = 0x000000FFu;
inline constexpr CellGrid GRID{8.0f, 16.0f, WHITE};

// One node of a hand-built tree: what the layout tree and the cell-view classification would say.
struct FrameNode {
    std::optional<uint32_t> parent;
    std::optional<uint32_t> host;
    std::vector<uint32_t> children;
    kiv_layout::Style style;
    FrameRole role;
    std::optional<Insets> stored;
    kiv_layout::Rect<float> margin;
    CellKind kind;
    bool popup = false;
    int32_t lead = 0;
    bool ring = false;
    bool rows = false;
    bool layers = false;
    bool nothing = false;
    int32_t labels = 0;
    bool trails = false;
    bool glyphs = false;
    bool words = false;
};

class FrameFakeTree final : public CellTree {
public:
    std::vector<FrameNode> nodes;
    std::optional<CellGrid> cells = GRID;
    bool framed = false;

    uint32_t add(std::optional<uint32_t> parent, FrameNode node = {}) {
        node.parent = parent;
        uint32_t index = static_cast<uint32_t>(nodes.size());
        nodes.push_back(std::move(node));
        if (parent) nodes[*parent].children.push_back(index);
        return index;
    }
    FrameNode& operator[](uint32_t index) { return nodes[index]; }

    std::optional<uint32_t> parent(uint32_t node) override { return nodes[node].parent; }
    std::optional<uint32_t> host(uint32_t node) override { return nodes[node].host; }
    size_t child_count(uint32_t node) override { return nodes[node].children.size(); }
    uint32_t child_at(uint32_t node, size_t index) override { return nodes[node].children[index]; }
    const kiv_layout::Style& style(uint32_t node) override { return nodes[node].style; }
    FrameRole role(uint32_t node) override { return nodes[node].role; }
    std::optional<Insets> stored_insets(uint32_t node) override { return nodes[node].stored; }
    kiv_layout::Rect<float> last_margin(uint32_t node) override { return nodes[node].margin; }
    const std::optional<CellGrid>& grid() override { return cells; }
    bool frame_context() override { return framed; }
    CellKind kind(uint32_t node) override { return nodes[node].kind; }
    bool popup_panel(uint32_t node) override { return nodes[node].popup; }
    int32_t disclosure_lead(uint32_t node) override { return nodes[node].lead; }
    bool ring(uint32_t node, const CellKind&, bool, float) override { return nodes[node].ring; }
    bool holds_rows(uint32_t node) override { return nodes[node].rows; }
    bool layers(uint32_t node) override { return nodes[node].layers; }
    bool shows_nothing(uint32_t node) override { return nodes[node].nothing; }
    int32_t labels_held(uint32_t node) override { return nodes[node].labels; }
    bool trails(uint32_t node) override { return nodes[node].trails; }
    bool holds_glyphs(uint32_t node) override { return nodes[node].glyphs; }
    bool holds_words(uint32_t node) override { return nodes[node].words; }
};

}  // namespace kiv_core::core::terminal_layout::testing_cells
