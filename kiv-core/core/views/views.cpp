#include "kiv-core/core/views/views.h"

#include "kiv-core/element/reactive/memo.h"

#include <memory>

namespace kiv_core::core::views {

using element::SharedString;
using element::builder::Attrs;
using element::builder::AttrBinder;
using element::builder::ElNode;
using element::style::StyleRefinement;

void PatchQueue::push(Patch patch) { m_patches.push_back(std::move(patch)); }

std::vector<Patch> PatchQueue::take() { return std::exchange(m_patches, {}); }

std::optional<Bound> Bound::take(ElNode& element) {
    const bool bound_style = element.style.has_binders();
    if (!element.text_binder && element.binders.empty() && !bound_style && element.list_binders.empty())
        return std::nullopt;
    Bound bound;
    bound.text = std::exchange(element.text_binder, nullptr);
    bound.attrs = std::exchange(element.binders, {});
    bound.lists = std::exchange(element.list_binders, {});
    if (bound_style) {
        bound.style = element.style;
        element.style = element.style.static_part();
    }
    return bound;
}

namespace {

// Starts a render effect computing `compute()` and handing every value to the cell.
template <typename T, typename F>
void start(std::shared_ptr<Runs<T>> runs, F compute) {
    element::reactive::render_effect([runs, compute = std::move(compute)]() { runs->hand(compute()); });
}

}  // namespace

FirstValues bind(const Bound& bound, const Attrs& base, uint32_t owner, uint32_t node,
                 const std::shared_ptr<PatchQueue>& queue) {
    FirstValues first;
    const uint64_t binding = queue->new_binding();
    first.binding = binding;
    if (bound.text) {
        auto runs = std::make_shared<Runs<SharedString>>(queue, [owner, node, binding](SharedString text) {
            return Patch(patch::Text{owner, node, std::move(text), binding});
        });
        start(runs, [binder = bound.text] { return (*binder)(); });
        first.text = runs->take_first();
    }
    if (!bound.attrs.empty()) {
        auto runs = std::make_shared<Runs<Attrs>>(
            queue, [owner, node, binding](Attrs attrs) { return Patch(patch::Attrs{owner, node, std::move(attrs), binding}); });
        start(runs, [base, binders = bound.attrs] {
            Attrs copy = base;
            for (const AttrBinder& b : binders) (*b)(copy);
            return copy;
        });
        first.attrs = runs->take_first();
    }
    if (bound.style) {
        auto runs = std::make_shared<Runs<StyleRefinement>>(queue, [owner, node, binding](StyleRefinement style) {
            return Patch(patch::Style{owner, node, std::move(style), binding});
        });
        start(runs, [style = *bound.style] { return style.resolved(); });
        first.style = runs->take_first();
    }
    return first;
}

Attrs bind_nested_attrs(Attrs base, std::vector<AttrBinder> binders, uint32_t node,
                        const std::shared_ptr<PatchQueue>& queue) {
    auto runs = std::make_shared<Runs<Attrs>>(
        queue, [node](Attrs attrs) { return Patch(patch::NestedAttrs{node, std::move(attrs)}); });
    start(runs, [base = std::move(base), binders = std::move(binders)] {
        Attrs copy = base;
        for (const AttrBinder& b : binders) (*b)(copy);
        return copy;
    });
    return runs->take_first().value_or(Attrs{});
}

StyleRefinement bind_nested_style(StyleRefinement style, uint32_t node, const std::shared_ptr<PatchQueue>& queue) {
    auto runs = std::make_shared<Runs<StyleRefinement>>(
        queue, [node](StyleRefinement s) { return Patch(patch::NestedStyle{node, std::move(s)}); });
    start(runs, [style = std::move(style)] { return style.resolved(); });
    return runs->take_first().value_or(StyleRefinement{});
}

}  // namespace kiv_core::core::views
