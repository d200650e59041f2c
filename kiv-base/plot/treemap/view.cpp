#include "kiv-base/plot/treemap/treemap.h"

#include "kiv-base/plot/marks/class.h"
#include "kiv-base/plot/marks/mark_canvas.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

namespace kiv_base::plot::treemap {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace host = kiv_core::element::host;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
namespace task = kiv_core::element::task;
using kiv_core::element::builder::View;
using kiv_core::element::rows::RowRef;
using kiv_core::element::style::StyleRefinement;
using kiv_core::style::StyleKey;

using TreemapAnswers = std::vector<task::Answer<tl::expected<SharedString, std::string>>>;

ambient::Async<ambient::Unit> treemap_value_answers(TreemapAnswers answers, Signal<TextList> out,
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

float treemap_stagger(float s) { return std::isnan(s) ? 0.0f : std::clamp(s, 0.0f, 0.95f); }

}  // namespace

// What a hierarchy is built from: the id and parent texts and the values of the rows.
struct TreeInputs {
    Shared<SharedString> ids;
    Shared<SharedString> parents;
    Shared<double> values;
    bool operator==(const TreeInputs& o) const {
        return same_values(ids, o.ids) && same_values(parents, o.parents) && same_values(values, o.values);
    }
};

// A built hierarchy with what it was built from, so that a new layout of the same rows reuses it.
struct TreeHandle {
    std::shared_ptr<const layout::Tree> value;
    TreeInputs inputs;
    explicit operator bool() const { return value != nullptr; }
    const layout::Tree& operator*() const { return *value; }
    const layout::Tree* operator->() const { return value.get(); }
    // Equal only when built from equal rows too: new rows whose hierarchy comes out the same (other
    // ids over the same values) still show, so that what waits for the current rows' tree sees it.
    bool operator==(const TreeHandle& o) const {
        return (value == o.value || (value && o.value && *value == *o.value)) && inputs == o.inputs;
    }
};

// One run's result: the hierarchy and its layout (none while the plot has no area).
struct TreemapLaidOut {
    TreeHandle tree;
    LayoutHandle layout;
};

// Named (not file-local): the layout task's coroutine frame holds these.
namespace detail {

TreemapLaidOut lay_out_treemap(const TreeInputs& in, const TreeHandle& reuse,
                               const std::optional<layout::Options>& options) {
    TreemapLaidOut out;
    out.tree = reuse;
    if (!out.tree) {
        out.tree.value = std::make_shared<const layout::Tree>(layout::Tree::build(*in.ids, *in.parents, *in.values));
        out.tree.inputs = in;
    }
    if (options) out.layout = LayoutHandle{std::make_shared<const layout::Layout>(layout::layout(*out.tree, *options))};
    return out;
}

// Shows a result: the problems of a new hierarchy are logged (once while they stay the same), and
// only what changed notifies.
void publish_treemap(TreemapLaidOut result, Signal<TreeHandle> tree, Signal<LayoutHandle> laid,
                     Stored<std::vector<layout::Problem>> logged) {
    if (result.tree)
        logged.with([&](std::vector<layout::Problem>& l) { layout::report_problems(result.tree->problems, l); });
    if (!(tree.get_untracked() == result.tree)) tree.set(std::move(result.tree));
    if (!(laid.get_untracked() == result.layout)) laid.set(std::move(result.layout));
}

ambient::Blocking<TreemapLaidOut> start_treemap_layout(TreeInputs in, TreeHandle reuse,
                                                       std::optional<layout::Options> options) {
    return ambient::blocking([in = std::move(in), reuse = std::move(reuse), options = std::move(options)] {
        return lay_out_treemap(in, reuse, options);
    });
}

ambient::Async<ambient::Unit> treemap_layout_task(TreeInputs in, TreeHandle reuse,
                                                  std::optional<layout::Options> options, Signal<TreeHandle> tree,
                                                  Signal<LayoutHandle> laid, Stored<uint64_t> generation,
                                                  uint64_t mine, Stored<std::vector<layout::Problem>> logged) {
    TreemapLaidOut result = co_await start_treemap_layout(std::move(in), std::move(reuse), std::move(options));
    // A newer input has its own run under way: this result is stale, the drawing stays.
    if (generation.get() != mine) co_return;
    publish_treemap(std::move(result), tree, laid, logged);
    co_return;
}

}  // namespace detail

std::vector<Layer> layers(std::span<const pose::Spot> shown, const std::vector<pose::Spot>* leaving, bool groups) {
    std::vector<Layer> out;
    const auto visit = [&](const pose::Spot& s) {
        if (s.group && !groups) return;
        Layer l{s.class_name, s.group ? s.depth : 0, s.group};
        if (std::find(out.begin(), out.end(), l) == out.end()) out.push_back(std::move(l));
    };
    for (const pose::Spot& s : shown) visit(s);
    if (leaving)
        for (const pose::Spot& s : *leaving) visit(s);
    std::stable_sort(out.begin(), out.end(), [](const Layer& a, const Layer& b) {
        if (a.group != b.group) return a.group;  // groups first
        return a.group && a.depth < b.depth;
    });
    return out;
}

void warn(std::span<const layout::Problem> problems) {
    for (const std::string& line : layout::problem_lines(problems))
        kiv_core::log::warn("kiv_base::plot::treemap", "{}", line);
}

Signal<TextList> value_texts(Prop<Rows> rows, Memo<Shared<double>> totals,
                             Prop<std::optional<TreemapValueLabel>> value_label) {
    auto out = Signal<TextList>::new_(nullptr);
    const auto generation = reactive::stored<uint64_t>(0);
    reactive::create_effect([rows, totals, value_label, out, generation] {
        const Rows table = rows.get();
        const Shared<double> sums = totals.get();
        const std::optional<TreemapValueLabel> formatter = value_label.get();
        const uint64_t mine = generation.with([](uint64_t& g) { return ++g; });
        if (!formatter) {
            out.set(nullptr);
            return;
        }
        // No totals yet: the texts shown stay until they come (a run still under way is stale).
        if (!sums) return;
        const auto total = [&sums](size_t j) { return j < sums->size() ? (*sums)[j] : 0.0; };
        if (const auto* native = std::get_if<TreemapValueLabel::Native>(&formatter->kind)) {
            std::vector<SharedString> texts;
            texts.reserve(table.len);
            for (size_t j = 0; j < table.len; ++j) texts.push_back((*native->function)(j, total(j)));
            out.set(std::make_shared<const std::vector<SharedString>>(std::move(texts)));
            return;
        }
        const auto& script = std::get<TreemapValueLabel::Script>(formatter->kind).function;
        TreemapAnswers answers;
        answers.reserve(table.len);
        for (size_t j = 0; j < table.len; ++j) answers.push_back(script.call_async({RowRef{table.source, j}, total(j)}));
        auto running = std::make_shared<std::optional<ambient::Spawned<ambient::Unit>>>(
            ambient::spawn<ambient::Unit>(treemap_value_answers(std::move(answers), out, generation, mine)));
        reactive::cleanup_boxed([running] {
            if (*running) std::move(**running).cancel();
        });
    });
    return out;
}

ElNode Treemap::view(Props& props, uint32_t node) {
    const auto context = plot_context(node);
    if (!context) {
        kiv_core::log::warn("kiv_base::plot", "`{}` draws only inside a `Plot`", "Treemap");
        return View().into_element();
    }
    const PlotContext ctx = *context;
    const TreemapProps p = props;
    const auto data = ctx.data;
    const auto rows = [data] { return data.get(); };

    // 1. Ids, parents, values.
    const auto ids = series::texts(rows, [a = p.id] { return a.get(); });
    const auto parents = series::texts(rows, [a = p.parent] { return a.get(); });
    const auto values = series::values(rows, [a = p.value] { return a.get(); });
    // 2. The problem store; 3. tree, totals, layout. The hierarchy's inputs are one memo, so that
    // a resize or a change of the layout's options lays the same tree out again without building it.
    const auto logged = reactive::stored<std::vector<layout::Problem>>({});
    const Memo<std::optional<TreeInputs>> tree_inputs =
        reactive::computed([data, id = p.id, parent = p.parent, ids, parents, values]() -> std::optional<TreeInputs> {
            const size_t c = data.get().len;
            TreeInputs in;
            in.ids = ids.get();
            if (!in.ids) {
                if (id.get()) return std::nullopt;
                std::vector<SharedString> made;
                made.reserve(c);
                for (size_t i = 0; i < c; ++i) made.emplace_back(std::to_string(i));
                in.ids = share(std::move(made));
            }
            in.parents = parents.get();
            if (!in.parents) {
                if (parent.get()) return std::nullopt;
                in.parents = share(std::vector<SharedString>(c));
            }
            in.values = values.get();
            if (!in.values) return std::nullopt;
            return in;
        });
    const auto tree_signal = Signal<TreeHandle>::new_(TreeHandle{});
    const auto laid_signal = Signal<LayoutHandle>::new_(LayoutHandle{});
    const auto generation = reactive::stored<uint64_t>(0);
    reactive::create_effect([size = ctx.size, p, tree_inputs, tree_signal, laid_signal, generation, logged] {
        const PlotSize box = size.get();
        std::optional<layout::Options> options;
        if (box.width > 0 && box.height > 0) {
            layout::Options o;
            o.ratio = p.ratio.get();
            o.sort = p.sort.get();
            o.padding_inner = p.padding_inner.get().levels();
            o.padding_outer = p.padding_outer.get().levels();
            o.padding_top = p.padding_top.get().levels();
            o.width = box.width;
            o.height = box.height;
            options = std::move(o);
        }
        const std::optional<TreeInputs> in = tree_inputs.get();
        const uint64_t mine = generation.with([](uint64_t& g) { return ++g; });
        if (!in) {
            detail::publish_treemap(TreemapLaidOut{}, tree_signal, laid_signal, logged);
            return;
        }
        // The tree shown is reused while its inputs stay the same.
        const TreeHandle shown = tree_signal.get_untracked();
        const TreeHandle reuse = shown && shown.inputs == *in ? shown : TreeHandle{};
        const size_t rows = std::min({in->ids->size(), in->parents->size(), in->values->size()});
        if (rows <= FRAME_ROWS) {
            detail::publish_treemap(detail::lay_out_treemap(*in, reuse, options), tree_signal, laid_signal, logged);
            return;
        }
        // More than a frame's work: on the blocking pool, the drawing kept until it lands.
        auto task = std::make_shared<std::optional<ambient::Spawned<ambient::Unit>>>(ambient::spawn<ambient::Unit>(
            detail::treemap_layout_task(*in, reuse, options, tree_signal, laid_signal, generation, mine, logged)));
        reactive::cleanup_boxed([task] {
            if (*task) std::move(**task).cancel();
        });
    });
    const Memo<TreeHandle> tree = reactive::computed([tree_signal] { return tree_signal.get(); });
    // The totals of the hierarchy of the current rows: none while it is being made (on the pool),
    // so that value labels are asked for once the totals they show are in.
    const Memo<Shared<double>> totals = reactive::computed([tree, tree_inputs]() -> Shared<double> {
        const TreeHandle t = tree.get();
        const std::optional<TreeInputs> in = tree_inputs.get();
        if (!t || !in || !(t.inputs == *in)) return nullptr;
        return share(t->value);
    });
    const Memo<LayoutHandle> laid = reactive::computed([laid_signal] { return laid_signal.get(); });
    // 4. Colours and shades.
    const auto color_texts = series::texts(rows, [a = p.color] { return a.get(); });
    const auto colors = series::colors(ctx, color_texts);
    const auto color_values = series::values(rows, [a = p.color_value] { return a.get(); });
    const Memo<Shared<std::optional<kiv_core::color::Hsla>>> shades =
        reactive::computed([ctx, color_values]() -> Shared<std::optional<kiv_core::color::Hsla>> {
            const Shared<double> v = color_values.get();
            if (!v) return nullptr;
            bool finite = false;
            for (double x : *v) finite = finite || std::isfinite(x);
            if (!finite) return nullptr;
            return ctx.shades_over(*v, scale::extent(*v));
        });
    // 5. Classes.
    const auto leaf_classes = row_classes(rows, [a = p.leaf_class] { return a.get(); });
    const auto group_classes = row_classes(rows, [a = p.group_class] { return a.get(); });
    // 6. The pose and its mover.
    const Memo<std::optional<pose::TreemapPose>> pose_memo = reactive::computed(
        [laid, ids, colors, shades, leaf_classes, group_classes]() -> std::optional<pose::TreemapPose> {
            const LayoutHandle l = laid.get();
            if (!l) return std::nullopt;
            pose::SpotSources sources{ids.get(), colors.get(), shades.get(), leaf_classes.get(), group_classes.get()};
            return pose::TreemapPose::of(*l, sources);
        });
    const auto mover = moves::Moves<pose::TreemapPose>::make(ctx, pose_memo);
    // 7. The top-level count.
    const Memo<size_t> top_count = reactive::computed([laid]() -> size_t {
        const LayoutHandle l = laid.get();
        return l ? l->tops.size() : 0;
    });
    // 8. Hover: the hit entry and the hovered node's range.
    const auto padding_inner = p.padding_inner;
    ctx.add_hit_with(
        [laid, padding_inner](Point at) -> std::optional<uint32_t> {
            const LayoutHandle l = laid.get_untracked();
            if (!l) return std::nullopt;
            const std::vector<float> levels = padding_inner.get_untracked().levels();
            const float first = levels.empty() ? 0.0f : std::max(levels.front(), 0.0f);
            const std::optional<size_t> row = l->at(at.x, at.y, first + 1);
            if (!row) return std::nullopt;
            return static_cast<uint32_t>(*row);
        },
        [laid](uint32_t row) -> std::optional<Point> {
            const LayoutHandle l = laid.get_untracked();
            if (!l || row >= l->index.size() || !l->index[row]) return std::nullopt;
            const layout::Rect& r = l->nodes[*l->index[row]].rect;
            return Point{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
        },
        [laid](std::optional<uint32_t> current, keys::Step step) -> std::optional<uint32_t> {
            const LayoutHandle l = laid.get_untracked();
            if (!l) return std::nullopt;
            const std::optional<size_t> row =
                layout::step(*l, current ? std::optional<size_t>(*current) : std::nullopt, step);
            if (!row) return std::nullopt;
            return static_cast<uint32_t>(*row);
        });
    const auto hover_start = ambient::animated_value(-2.0f);
    const auto hover_end = ambient::animated_value(-2.0f);
    reactive::create_effect([highlight = ctx.highlight, laid, hover_start, hover_end] {
        const std::optional<uint32_t> row = highlight.get();
        if (!row) return;
        const LayoutHandle l = laid.get();
        if (!l || *row >= l->index.size() || !l->index[*row]) {
            hover_start.set(-2.0f);
            hover_end.set(-2.0f);
            return;
        }
        const layout::Node& n = l->nodes[*l->index[*row]];
        hover_start.set(static_cast<float>(n.first));
        hover_end.set(static_cast<float>(n.last));
    });
    // 9. Layers.
    const Memo<std::vector<Layer>> layer_list =
        reactive::computed([shown = mover.shown, gc = p.group_class, gs = p.group_style] {
            const bool groups = gc.get().has_value() || !(gs.get() == Style{});
            const std::optional<TreemapShown> now = shown.get();
            if (!now) return std::vector<Layer>{};
            return layers(*now->to.spots, now->from ? now->from->spots.get() : nullptr, groups);
        });
    // 10. Label texts.
    const auto label_texts = series::texts(rows, [a = p.label] { return a.get(); });
    const auto texts_of_values = value_texts(data, totals, p.value_label);
    const auto group_texts = series::texts(rows, [a = p.group_label] { return a.get(); });

    const DrawInputs inputs{ctx, mover, p, top_count, hover_start, hover_end};
    auto canvases = kiv_core::element::flow::each(
        [layer_list] { return layer_list.get(); },
        [](const Layer& l) { return std::tuple(std::string(l.class_name.view()), l.depth, l.group); },
        [inputs](reactive::ReadSignal<Layer> item, reactive::ReadSignal<size_t>) {
            const Layer layer = item.get_untracked();
            auto paint = [inputs, layer](host::Painter painter) { return draw(std::move(painter), layer, inputs); };
            auto dress = [layer, props = inputs.props](host::CanvasView& view) {
                std::optional<SharedString> cls;
                if (!layer.class_name.view().empty()) cls = layer.class_name;
                std::move(view).app_class(cls);
                if (layer.group)
                    std::move(view).inline_style(props.group_style);
                else
                    std::move(view).inline_style(props.leaf_style);
            };
            return mark_canvas_reaching(inputs.context, [] { return 0.0f; }, paint, {}, dress);
        });

    const auto stagger = p.stagger;
    const auto inactive = p.inactive_opacity;
    label::Labels label_inputs{
        ctx,
        mover,
        label_texts,
        group_texts,
        texts_of_values,
        p,
        [ctx, stagger, top_count](size_t slot) -> std::optional<kiv_core::element::animated::AnimatedNode> {
            if (!ctx.appearing.get()) return std::nullopt;
            return ctx.appear.staggered(static_cast<uint32_t>(slot), static_cast<uint32_t>(top_count.get()),
                                        treemap_stagger(stagger.get().value));
        },
        [ctx, inactive, hover_start, hover_end](const kiv_core::element::animated::AnimatedValue& first,
                                                const kiv_core::element::animated::AnimatedValue& last)
            -> std::optional<kiv_core::element::animated::AnimatedNode> {
            const std::optional<float> d = dim_amount(inactive.get());
            if (!d || !ctx.interactive.get()) return std::nullopt;
            return dim_opacity(ctx, first.node(), last.node(), hover_start, hover_end, *d);
        }};

    return layer(View()
                     .style_with([](StyleRefinement& r) {
                         setters::keyword(r, StyleKey::Position, "absolute");
                         setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                                          kiv_core::geometry::Points(0));
                     })
                     .child(std::move(canvases))
                     .child(label::labels(label_inputs))
                     .child(label::hover_box(ctx, laid, p))
                     .into_element());
}

}  // namespace kiv_base::plot::treemap
