// The sankey's node labels: beside each node, on the side its column gives (left of the first
// column, right of the last, above the nodes between), gliding with the node through pose changes
// and kept inside the plot's height in the outer columns.

#include "kiv-base/plot/sankey/sankey.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::plot::sankey::label {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
namespace task = kiv_core::element::task;
using kiv_core::animation::ops::MathOp;
using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::element::rows::RowRef;
using kiv_core::element::style::StyleRefinement;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;
using pose::Side;

using SankeyLabelAnswers = std::vector<task::Answer<tl::expected<SharedString, std::string>>>;

ambient::Async<ambient::Unit> sankey_label_answers(SankeyLabelAnswers answers, Signal<TextList> out,
                                                   Stored<uint64_t> generation, uint64_t mine) {
    std::vector<SharedString> texts;
    texts.reserve(answers.size());
    for (auto& answer : answers) {
        tl::expected<SharedString, std::string> got = co_await answer;
        texts.push_back(got ? std::move(*got) : SharedString());
    }
    if (generation.get() == mine) out.set(std::make_shared<const std::vector<SharedString>>(std::move(texts)));
    co_return;
}

// The side and anchor of a node's label, none while the target pose has no such node.
struct SankeySide {
    Side side = Side::First;
    float ax = 0, ay = 0;
    bool operator==(const SankeySide&) const = default;
};

kiv_core::geometry::Length sankey_label_points(float v) {
    return kiv_core::geometry::Length(kiv_core::geometry::Points(v));
}

SharedString sankey_label_text(const Signal<TextList>& texts, uint32_t i) {
    const TextList now = texts.get();
    if (!now || i >= now->size()) return SharedString("");
    return (*now)[i];
}

}  // namespace

Signal<TextList> values(Prop<Rows> rows, Memo<Shared<double>> node_values,
                        Prop<std::optional<SankeyValueLabel>> value_label) {
    auto out = Signal<TextList>::new_(nullptr);
    const auto generation = reactive::stored<uint64_t>(0);
    reactive::create_effect([rows, node_values, value_label, out, generation] {
        const Rows table = rows.get();
        const Shared<double> v = node_values.get();
        const std::optional<SankeyValueLabel> formatter = value_label.get();
        const uint64_t mine = generation.with([](uint64_t& g) { return ++g; });
        if (!formatter) {
            out.set(nullptr);
            return;
        }
        const auto value_at = [&v](size_t j) { return v && j < v->size() ? (*v)[j] : 0.0; };
        if (const auto* native = std::get_if<SankeyValueLabel::Native>(&formatter->kind)) {
            std::vector<SharedString> texts;
            texts.reserve(table.len);
            for (size_t j = 0; j < table.len; ++j) texts.push_back((*native->function)(j, value_at(j)));
            out.set(std::make_shared<const std::vector<SharedString>>(std::move(texts)));
            return;
        }
        const auto& script = std::get<SankeyValueLabel::Script>(formatter->kind).function;
        SankeyLabelAnswers answers;
        answers.reserve(table.len);
        for (size_t j = 0; j < table.len; ++j)
            answers.push_back(script.call_async({RowRef{table.source, j}, value_at(j), static_cast<uint32_t>(j)}));
        auto running = std::make_shared<std::optional<ambient::Spawned<ambient::Unit>>>(
            ambient::spawn<ambient::Unit>(sankey_label_answers(std::move(answers), out, generation, mine)));
        reactive::cleanup_boxed([running] {
            if (*running) std::move(**running).cancel();
        });
    });
    return out;
}

Point anchor_of(const pose::NodePose& n, Side side) {
    switch (side) {
    case Side::First: return {n.x, n.y + n.height / 2};
    case Side::Last: return {n.x + n.width, n.y + n.height / 2};
    case Side::Middle: return {n.x + n.width / 2, n.y};
    }
    return {};
}

float clamp_top(float ay, float h, float plot_height) { return std::max(std::min(ay, plot_height - h / 2), h / 2); }

ElNode labels(const LabelInputs& inputs) {
    const auto count = inputs.node_count;
    return kiv_core::element::flow::each(
        [count] {
            std::vector<uint32_t> out(count.get());
            for (uint32_t i = 0; i < out.size(); ++i) out[i] = i;
            return out;
        },
        [](const uint32_t& i) { return i; },
        [inputs](reactive::ReadSignal<uint32_t> index, reactive::ReadSignal<size_t>) {
            return label(inputs, index.get_untracked());
        });
}

ElNode label(const LabelInputs& inputs, uint32_t i) {
    const auto shown = inputs.mover.shown;
    const auto progress = inputs.mover.progress;
    const Memo<std::optional<SankeySide>> side = reactive::computed([shown, i]() -> std::optional<SankeySide> {
        const std::optional<PoseShown> now = shown.get();
        if (!now || i >= now->to.nodes->size()) return std::nullopt;
        const pose::NodePose& n = (*now->to.nodes)[i];
        const Point a = anchor_of(n, n.side);
        return SankeySide{n.side, a.x, a.y};
    });
    const auto dx = ambient::animated_value(0.0f);
    const auto dy = ambient::animated_value(0.0f);
    reactive::create_effect([shown, i, dx, dy] {
        const std::optional<PoseShown> now = shown.get();
        float x = 0, y = 0;
        if (now && now->from && i < now->to.nodes->size()) {
            const pose::NodePose& t = (*now->to.nodes)[i];
            const pose::NodePose s = i < now->from->nodes->size()
                                         ? (*now->from->nodes)[i]
                                         : pose::NodePose{t.x, t.y + t.height / 2, t.width, 0, t.side};
            const Point from = anchor_of(s, t.side), to = anchor_of(t, t.side);
            x = from.x - to.x;
            y = from.y - to.y;
        }
        dx.set(x);
        dy.set(y);
    });
    const auto height = Signal<float>::new_(0.0f);
    const auto plot_size = inputs.context.size;

    const auto rest = progress.node().math(MathOp::Multiply, -1.0f).math(MathOp::Add, 1.0f);
    const auto opacity = reactive::untracked([&] { return inputs.context.appear.staggered(0, 1, 0.0f); });
    const SankeyProps& props = inputs.props;
    const auto value_label = props.value_label;
    const auto node_label = props.node_label;
    const auto value_texts = inputs.value_texts;
    const auto node_texts = inputs.node_texts;

    auto box = View()
                   .style_with([side](StyleRefinement& r) {
                       setters::number(r, StyleKey::FlexGrow, 0.0f);
                       setters::number(r, StyleKey::FlexShrink, 0.0f);
                       const std::optional<SankeySide> now = side.get();
                       const Side at = now ? now->side : Side::Last;
                       setters::keyword(r, StyleKey::AlignItems,
                                        at == Side::First ? "flex-end" : at == Side::Middle ? "center" : "flex-start");
                   })
                   .app_class([c = props.node_label_class] { return c.get(); })
                   .inline_style([st = props.node_label_style] { return st.get().style; })
                   .on_layout([height](const kiv_core::element::events::Rect& bounds) {
                       const float h = bounds.size.height.value;
                       if (height.get_untracked() != h) height.set(h);
                   })
                   .child(kiv_core::element::flow::when(
                       [value_label] { return value_label.get().has_value(); },
                       [value_texts, i, props] {
                           return Text([value_texts, i] { return sankey_label_text(value_texts, i); })
                               .style_with([](StyleRefinement& r) {
                                   setters::number(r, StyleKey::FlexGrow, 0.0f);
                                   setters::number(r, StyleKey::FlexShrink, 0.0f);
                               })
                               .app_class([c = props.value_label_class] { return c.get(); })
                               .inline_style([st = props.value_label_style] { return st.get().style; })
                               .into_element();
                       }))
                   .child(kiv_core::element::flow::when(
                       [node_label] { return node_label.get().has_value(); },
                       [node_texts, i] {
                           return Text([node_texts, i] { return sankey_label_text(node_texts, i); })
                               .style_with([](StyleRefinement& r) {
                                   setters::number(r, StyleKey::FlexGrow, 0.0f);
                                   setters::number(r, StyleKey::FlexShrink, 0.0f);
                               })
                               .into_element();
                       }));

    namespace part = kiv_core::element::style::transform_part;
    return View()
        .style_with([side, height, plot_size](StyleRefinement& r) {
            setters::keyword(r, StyleKey::Position, "absolute");
            setters::lengths(r, {StyleKey::Width, StyleKey::Height}, kiv_core::geometry::Points(0));
            const std::optional<SankeySide> now = side.get();
            if (!now) return;
            setters::keyword(r, StyleKey::FlexDirection, "row");
            setters::length(r, StyleKey::Left, sankey_label_points(now->ax));
            const float top =
                now->side == Side::Middle ? now->ay : clamp_top(now->ay, height.get(), plot_size.get().height);
            setters::length(r, StyleKey::Top, sankey_label_points(top));
            setters::keyword(r, StyleKey::JustifyContent,
                             now->side == Side::First ? "flex-end" : now->side == Side::Last ? "flex-start" : "center");
            setters::keyword(r, StyleKey::AlignItems, now->side == Side::Middle ? "flex-end" : "center");
        })
        .pointer_events(PointerEvents::None)
        .bind_transform(part::TRANSLATE_X, rest.math(MathOp::Multiply, dx.node()))
        .bind_transform(part::TRANSLATE_Y, rest.math(MathOp::Multiply, dy.node()))
        .bind(StyleKey::Opacity, opacity)
        .child(std::move(box))
        .into_element();
}

}  // namespace kiv_base::plot::sankey::label
