#pragma once
// The treemap mark: the plot's rows nested by their id and parent texts, squarified into cells
// painted on one canvas per layer of like cells (group cells by depth, then leaves, each layer
// carrying its class), with labels over the cells, hover dimming of everything off the hovered
// path, a hover box and keyboard stepping through the leaves. Moves between layouts, the enter
// animation and the dimming play as animated expressions without running a painter again.

#include "kiv-base/plot/moves.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/treemap/label.h"
#include "kiv-base/plot/treemap/layout.h"
#include "kiv-base/plot/treemap/pose.h"
#include "kiv-base/plot/treemap/props.h"

#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/host/painter.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv_base::plot::treemap {

using TreemapShown = moves::Shown<pose::TreemapPose>;
using TextList = std::shared_ptr<const std::vector<SharedString>>;

// A shared immutable value compared by what it holds, so that a memo of it notifies only on a change.
template <class T>
struct Held {
    std::shared_ptr<const T> value;
    explicit operator bool() const { return value != nullptr; }
    const T& operator*() const { return *value; }
    const T* operator->() const { return value.get(); }
    bool operator==(const Held& o) const { return value == o.value || (value && o.value && *value == *o.value); }
};
using LayoutHandle = Held<layout::Layout>;

// One layer canvas: the cells of one class, group cells also of one depth.
struct Layer {
    SharedString class_name;
    size_t depth = 0;
    bool group = false;
    bool operator==(const Layer& o) const {
        return group == o.group && depth == o.depth && class_name.view() == o.class_name.view();
    }
    bool holds(const pose::Spot& spot) const;
};

// The layers of the shown spots and of the spots being left, groups (outer first) under leaves;
// group spots only when `groups` is set.
std::vector<Layer> layers(std::span<const pose::Spot> shown, const std::vector<pose::Spot>* leaving, bool groups);

// Logs each hierarchy problem as a warning (at most a hundred lines a change).
void warn(std::span<const layout::Problem> problems);

// The most animated values one layer's drawing reads; past them the rest of the layer draws at its
// target, undimmed (said once a treemap in the log).
inline constexpr size_t MAX_LAYER_SLOTS = kiv_core::canvas::Drawing::MAX_SLOTS;

// What a layer painter reads besides its layer.
struct DrawInputs {
    PlotContext context;
    moves::Moves<pose::TreemapPose> mover;
    TreemapProps props;
    Memo<size_t> top_count;
    kiv_core::element::animated::AnimatedValue hover_start;
    kiv_core::element::animated::AnimatedValue hover_end;
    // Whether this treemap has said that a layer ran out of animated values.
    std::shared_ptr<bool> slots_said = std::make_shared<bool>(false);
};

// The dim amount of `inactiveOpacity`: 1 − its value within 0 .. 1, none when it leaves no dimming.
std::optional<float> dim_amount(const std::optional<kiv_core::geometry::Percentage>& inactive);

// A cell's opacity while a node is hovered: 1 where its range `first` .. `last` overlaps the
// hovered one's, 1 − d elsewhere, back to 1 as the plot's hover level falls.
kiv_core::element::animated::AnimatedNode dim_opacity(const PlotContext& context,
                                                      const kiv_core::element::animated::AnimatedNode& first,
                                                      const kiv_core::element::animated::AnimatedNode& last,
                                                      const kiv_core::element::animated::AnimatedValue& start,
                                                      const kiv_core::element::animated::AnimatedValue& end, float d);

// Paints one layer's cells (reads what it needs tracked).
kiv_core::element::host::Painter draw(kiv_core::element::host::Painter painter, const Layer& layer,
                                      const DrawInputs& inputs);

// The value texts: `valueLabel` of each row and its total; a script formatter's answers land
// together, and only while no newer run started. While `totals` has none (the hierarchy of the
// rows is still being made) the texts stay as they are and no formatter runs.
Signal<TextList> value_texts(Prop<Rows> rows, Memo<Shared<double>> totals,
                             Prop<std::optional<TreemapValueLabel>> value_label);

// Up to this many rows the hierarchy and its layout are made at once on the engine thread; more
// go to the blocking pool, the drawing shown staying until the result lands, and a result that a
// newer change of the rows, the plot's size or the layout's props overtook is dropped.
// (About what building and laying out get through in a few milliseconds.)
inline constexpr size_t FRAME_ROWS = 20'000;

struct Treemap {
    using Props = TreemapProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::treemap::Treemap";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::plot::treemap

namespace kiv_base::plot::treemap::label {

// Where each label's spot is in the shown poses: by (row, group) in the target, by key in the pose
// being left; made once per pose change, so that every label finds its spot at once.
struct LabelIndex {
    std::optional<TreemapShown> shown;
    std::unordered_map<size_t, size_t> target;
    std::unordered_map<std::string, size_t> from;
    bool operator==(const LabelIndex& o) const { return shown == o.shown; }
};

// What the labels read from the treemap view.
struct Labels {
    PlotContext context;
    moves::Moves<pose::TreemapPose> mover;
    Signal<TextList> label_texts;
    Signal<TextList> group_texts;
    Signal<TextList> value_texts;
    TreemapProps props;
    // A cell's appear factor by its slot, and its dimming by two values holding `first` and `last`.
    std::function<std::optional<kiv_core::element::animated::AnimatedNode>(size_t)> appear;
    std::function<std::optional<kiv_core::element::animated::AnimatedNode>(
        const kiv_core::element::animated::AnimatedValue&, const kiv_core::element::animated::AnimatedValue&)>
        dim;
    // Set by `labels` for the labels it makes.
    std::optional<Memo<Held<LabelIndex>>> index;
};

// The key of a label: its row and whether it is a group's.
struct LabelKey {
    size_t row = 0;
    bool group = false;
    bool operator==(const LabelKey&) const = default;
};

// The labels the target spots carry: groups with a header band and a text, leaves with a text.
std::vector<LabelKey> label_keys(std::span<const pose::Spot> spots, const TextList& leaf_texts,
                                 const TextList& group_texts);

// A treemap with more labelled cells than this shows no labels (said once in the log): each label is
// an element of its own.
inline constexpr size_t MAX_LABELS = 10'000;

ElNode labels(const Labels& inputs);
ElNode label(const Labels& inputs, LabelKey key);
ElNode hover_box(const PlotContext& context, Memo<LayoutHandle> layout,
                 const TreemapProps& props);

}  // namespace kiv_base::plot::treemap::label
