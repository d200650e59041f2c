#pragma once
// The sankey's column layout: nodes (one per plot row) layered by their longest path from the
// sources, stacked in columns on one value-to-height scale, relaxed towards their neighbours for a
// number of passes while collisions are resolved, then centred and, in runs of equal single-node
// columns, staggered. Everything here is a pure function of its arguments.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kiv_base::plot::sankey {

// The column a node goes to.
enum class SankeyAlign : uint8_t { Left = 0, Right = 1, Center = 2, Justify = 3 };

// How link values become widths.
enum class SankeyValueScale : uint8_t { Linear = 0, Sqrt = 1 };

// Why a sankey draws nothing.
struct NoSuchRow {
    uint64_t row = 0;  // the row a link names, at or past the node count
    bool operator==(const NoSuchRow&) const = default;
};
struct Cycle {
    bool operator==(const Cycle&) const = default;
};
struct BadLink {
    uint64_t link = 0;  // the links table's row whose `source` or `target` is no row index
    bool operator==(const BadLink&) const = default;
};
// More nodes or links than the layout takes on (see `Generator::MAX_NODES` and `MAX_LINKS`).
struct TooLarge {
    uint64_t nodes = 0;
    uint64_t links = 0;
    bool operator==(const TooLarge&) const = default;
};
using Problem = std::variant<NoSuchRow, Cycle, BadLink, TooLarge>;

// The warning a problem is logged with; `node_count` is the number of the plot's rows.
std::string problem_message(const Problem& problem, uint64_t node_count);

}  // namespace kiv_base::plot::sankey

namespace kiv_base::plot::sankey::layout {

// One input link: source and target row and a finite value of 0 or more.
struct Link {
    uint64_t source = 0;
    uint64_t target = 0;
    double value = 0;
    bool operator==(const Link&) const = default;
};

// The layout rectangle.
struct Extent {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Extent&) const = default;
};

struct NodeLayout {
    std::vector<uint64_t> source_links;  // positions in `Graph::links` of the links leaving the node
    std::vector<uint64_t> target_links;  // ... and of those entering it
    uint64_t index = 0;                  // its row
    double value = 0;                    // the larger of its outgoing and incoming sums
    uint64_t depth = 0;                  // longest chain of links leading to it
    uint64_t height = 0;                 // longest chain of links leading from it
    uint64_t layer = 0;                  // its column
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool operator==(const NodeLayout&) const = default;
};

struct LinkLayout {
    uint64_t index = 0;  // position in the input list
    uint64_t source = 0, target = 0;
    double value = 0;        // the scaled value
    float y0 = 0;            // centre of its band at the source end
    float y1 = 0;            // ... and at the target end
    float width = 0;         // its width while the nodes are relaxed
    float source_width = 0;  // final width at the source end
    float target_width = 0;  // ... and at the target end
    bool operator==(const LinkLayout&) const = default;
};

// A laid-out sankey: nodes in row order, links in input order. Every link's source lies in an
// earlier column than its target.
struct Graph {
    std::vector<NodeLayout> nodes;
    std::vector<LinkLayout> links;
    bool operator==(const Graph&) const = default;
};

// The drawn band of one link: from the source node's right edge to the target node's left edge.
struct Ribbon {
    float x0 = 0, y0_top = 0, y0_bottom = 0, x1 = 0, y1_top = 0, y1_bottom = 0;
    float mx() const { return (x0 + x1) / 2; }
    bool operator==(const Ribbon&) const = default;
};

struct Generator {
    // Relaxation passes past this are not run: each costs a walk over every link, and a script's
    // 4,294,967,295 would never end.
    static constexpr uint32_t MAX_ITERATIONS = 1000;
    // Graphs past these sizes are refused with `TooLarge`, so that one layout stays within a second.
    static constexpr uint64_t MAX_NODES = 10000;
    static constexpr uint64_t MAX_LINKS = 50000;

    uint32_t iterations = 6;
    float node_width = 24;
    float node_padding = 8;
    Extent extent;
    SankeyAlign align = SankeyAlign::Justify;
    SankeyValueScale value_scale = SankeyValueScale::Linear;
    bool operator==(const Generator&) const = default;

    // The passes the layout runs: `iterations`, at most `MAX_ITERATIONS`.
    uint32_t passes() const { return iterations < MAX_ITERATIONS ? iterations : MAX_ITERATIONS; }

    // The whole layout of `node_count` rows and `links`. Settings that are not finite count as 0,
    // a negative node width or padding as 0, and a node width past the extent's width (a padding
    // past its height) as that width (height); values that are not finite or negative count as 0.
    std::variant<Graph, Problem> layout(uint64_t node_count, std::span<const Link> links) const;

    // The column the alignment gives `node` among `levels` depth levels.
    uint64_t align_layer(const Graph& graph, const NodeLayout& node, uint64_t levels) const;
    // Sets every node's `layer`, `x0` and `x1`.
    void compute_node_layers(Graph& graph) const;
    // Separates the nodes of one column (node positions, in its current order) with strength `b`.
    static void resolve_collisions(std::vector<NodeLayout>& nodes, std::span<const uint64_t> column, float y0,
                                   float y1, float b, float padding);
    // One vertical offset per layer: centring each column, and pushing down every second column of
    // a run of equal single-node columns.
    std::vector<float> center_columns(const Graph& graph, uint64_t layers) const;
    std::vector<float> stagger_flat_columns(const Graph& graph, uint64_t layers) const;
};

// Orders a node's leaving links by their targets' tops (entering links by their sources' tops),
// ties by link position.
void sort_source_links(Graph& graph, uint64_t node);
void sort_target_links(Graph& graph, uint64_t node);
// Re-sorts the lists of the node's neighbours that hold its links.
void reorder_node_links(Graph& graph, uint64_t node);
// A stable sort of a column's nodes by their tops.
void sort_column(const Graph& graph, std::vector<uint64_t>& column);
// Adds each layer's offset to its nodes and to the link ends at them.
void apply_layer_offsets(Graph& graph, std::span<const float> offsets);

}  // namespace kiv_base::plot::sankey::layout
