#pragma once
// The sankey mark: nodes are the plot's rows, drawn as rectangles in columns, and the rows of its
// `links` table are ribbons between them. Every node and every ribbon is a canvas of its own, so a
// class or an inline style reaches each one; moves between layouts and the hover dimming play as
// animated expressions over the pose mover's progress without running a painter again. Layouts of
// more than a frame's work run on the blocking pool and land only while no newer input came; the
// previous drawing stays up meanwhile.

#include "kiv-base/plot/moves.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/sankey/layout.h"
#include "kiv-base/plot/sankey/pose.h"
#include "kiv-base/plot/sankey/props.h"

#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/host/painter.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kiv_base::plot::sankey {

using PoseShown = moves::Shown<pose::Pose>;

// One drawn link: its key and the bits of the clamped `hoverDim` (every item of a list carries the
// same bits, so a change of `hoverDim` makes every link canvas anew).
struct LinkItem {
    LinkKey key;
    uint32_t dim = 0;
    float dim_value() const;
    bool operator==(const LinkItem&) const = default;
};

// `hoverDim` within 0 .. 1; NaN stays NaN.
float clamp_dim(float dim);

// Each node's value: the larger of what leaves and what enters it (links naming a row at or past
// `node_count` add nothing). The sums stop at the largest finite double.
std::vector<double> throughput(uint64_t node_count, std::span<const layout::Link> links);

// The link items of a graph: one per drawn link, in link order.
std::vector<LinkItem> link_items(const layout::Graph* graph, float hover_dim);
std::vector<LinkItem> link_items(std::span<const std::pair<uint64_t, LinkKey>> keys, float hover_dim);

// The position in the graph's link list of the link a key names: the (occurrence + 1)-th link
// between the key's rows.
std::optional<uint64_t> link_of(const layout::Graph& graph, const LinkKey& key);

// The ribbon of `key` in the target pose and, while a move runs, where it starts: its ribbon in
// the start pose, else the target collapsed onto bands of the minimum link width.
struct RibbonPair {
    layout::Ribbon target;
    std::optional<layout::Ribbon> start;
};
std::optional<RibbonPair> ribbons(const std::optional<PoseShown>& shown, const LinkKey& key);

// Appends the ribbon's closed band (two S-curves meeting the nodes square) with live coordinates
// moving from `start` to `target` over `progress`.
kiv_core::element::host::Painter trace(kiv_core::element::host::Painter painter,
                                       const kiv_core::element::animated::AnimatedNode& progress,
                                       const layout::Ribbon& target, const std::optional<layout::Ribbon>& start);

// The opacity of a link between `source` and `target`: 1 while the active row is one of them,
// 1 − `dim` otherwise, back to 1 as the plot's hover level falls.
kiv_core::element::animated::AnimatedNode dimmed(const PlotContext& context, uint32_t source, uint32_t target,
                                                 float dim);

// Below this much work (links and nodes times the relaxation passes) a layout runs at once on the
// engine thread; above it on the blocking pool, which also makes the new pose.
// (About what the layout gets through in 4 ms: the turn it runs in has the new pose, the link
// lists and the start of the move to make as well, all within a frame.)
inline constexpr uint64_t FRAME_WORK = 20'000;
uint64_t layout_work(uint64_t node_count, uint64_t link_count, uint32_t passes);

struct Sankey {
    using Props = SankeyProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::sankey::Sankey";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::plot::sankey

namespace kiv_base::plot::sankey::label {

using TextList = std::shared_ptr<const std::vector<SharedString>>;

// The value texts of the nodes, following the rows, the node values and `valueLabel`; a script
// formatter's answers land together, and only while no newer run started.
Signal<TextList> values(Prop<Rows> rows, Memo<Shared<double>> node_values,
                        Prop<std::optional<SankeyValueLabel>> value_label);

// The anchor of a node's rectangle for its side: the middle of its left edge (first column), of
// its right edge (last column), of its top edge (between).
Point anchor_of(const pose::NodePose& node, pose::Side side);

// The vertical place of a first- or last-column label of height `h` in a plot `plot_height` tall:
// inside the plot, the top winning when the label is taller.
float clamp_top(float ay, float h, float plot_height);

struct LabelInputs {
    PlotContext context;
    moves::Moves<pose::Pose> mover;
    Memo<uint64_t> node_count;
    Signal<TextList> node_texts;
    Signal<TextList> value_texts;
    SankeyProps props;
};

ElNode labels(const LabelInputs& inputs);
ElNode label(const LabelInputs& inputs, uint32_t node);

}  // namespace kiv_base::plot::sankey::label
