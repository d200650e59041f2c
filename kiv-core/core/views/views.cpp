#include "kiv-core/core/views/views.h"

#include "kiv-core/element/builder/inline_binder.h"
#include "kiv-core/element/reactive/memo.h"

#include <functional>
#include <memory>
#include <string_view>

namespace kiv_core::core::views {

using element::SharedString;
using element::builder::Attrs;
using element::builder::AttrBinder;
using element::builder::ElNode;
using element::style::StyleRefinement;

const ClassListRef& RareClassList::none() {
    static const ClassListRef list;
    return list;
}

void PatchQueue::push(Patch patch) { m_patches.push_back(std::move(patch)); }

std::vector<Patch> PatchQueue::take() {
    // Nothing queued: the storage stays for the next patches.
    if (m_patches.empty()) return {};
    std::vector<Patch> taken = std::exchange(m_patches, std::move(m_spare));
    m_spare = {};
    return taken;
}

void PatchQueue::give_back(std::vector<Patch> used) {
    used.clear();
    if (used.capacity() > KEPT_MOST) return;
    // The larger storage takes the next patches while nothing is queued yet; the other is kept.
    if (m_patches.empty() && m_patches.capacity() < used.capacity()) m_patches.swap(used);
    if (used.capacity() > m_spare.capacity()) m_spare = std::move(used);
}

std::optional<Bound> Bound::take(ElNode& element) {
    const bool bound_style = element.style.has_binders();
    if (!element.text_binder && element.binders.empty() && !bound_style && element.list_binders.empty())
        return std::nullopt;
    Bound bound;
    bound.text = std::exchange(element.text_binder, nullptr);
    bound.attrs = std::exchange(element.binders, {});
    bound.lists = std::exchange(element.list_binders, {});
    if (bound_style) {
        StyleRefinement fixed = element.style.static_part();
        bound.style = std::move(element.style);
        element.style = std::move(fixed);
    }
    return bound;
}

namespace {

// Where a binding's effect puts the value of a run made while `start` waits for its first value:
// set only around the start (and put back after, for a binding started inside another's run), so
// that a run there gives the first value and every later run a patch.
struct FirstSlot {
    uint64_t token = 0;
    void* value = nullptr;
};
thread_local FirstSlot t_first;
thread_local uint64_t t_tokens = 0;

// What each run of an attribute binding computes: `base` with every binder applied to a copy.
auto with_binders(Attrs base, std::vector<AttrBinder> binders) {
    return [base = std::move(base), binders = std::move(binders)] {
        Attrs copy = base;
        for (const AttrBinder& b : binders) (*b)(copy);
        return copy;
    };
}

// Starts a render effect computing `compute()`: gives the value of the run made now, if one was;
// every later run queues `to_patch(value)`.
template <typename T, typename C, typename P>
std::optional<T> start(const std::shared_ptr<PatchQueue>& queue, C compute, P to_patch) {
    std::optional<T> first;
    const uint64_t token = ++t_tokens;
    struct Restore {
        FirstSlot outer;
        ~Restore() { t_first = outer; }
    } restore{std::exchange(t_first, FirstSlot{token, &first})};
    element::reactive::render_effect(
        [queue, token, compute = std::move(compute), to_patch = std::move(to_patch)]() {
            T value = compute();
            if (t_first.token == token) {
                *static_cast<std::optional<T>*>(t_first.value) = std::move(value);
                return;
            }
            queue->push(to_patch(std::move(value)));
        });
    return first;
}

// What each run of a style binding computes: the static declarations, then what the binders push
// (as `StyleRefinement::resolved` gives it). A style with a single binder, the commonest bound
// style (the rows of a long list bind one each), keeps the parts and the binder's closure apart:
// the list that held the binder is let go, and a closure no other style shares is held here
// itself instead of in a block of its own.
struct OneBinderStyle {
    mount::RareVector<std::string_view> names;
    element::style::Entries entries;

    StyleRefinement run(const std::function<void(StyleRefinement&)>& binder) const {
        StyleRefinement out;
        out.names = names;
        auto& list = out.entries.fresh(entries.size() + 1);
        for (const element::style::Entry& e : entries.items()) list.push_back(e);
        binder(out);
        return out;
    }
};

template <typename P>
std::optional<StyleRefinement> start_style(const std::shared_ptr<PatchQueue>& queue, StyleRefinement style,
                                           P to_patch) {
    if (style.binders.size() != 1)
        return start<StyleRefinement>(
            queue, [style = std::move(style)] { return style.resolved(); }, std::move(to_patch));
    element::style::Binder binder = style.binders[0];
    OneBinderStyle parts{std::move(style.names), std::move(style.entries)};
    // Once the style is gone, a binder held by nothing else is this binding's alone.
    style = StyleRefinement{};
    if (binder.use_count() == 1) {
        return start<StyleRefinement>(
            queue,
            [parts = std::move(parts), fill = std::function<void(StyleRefinement&)>(*binder)] {
                return parts.run(fill);
            },
            std::move(to_patch));
    }
    return start<StyleRefinement>(
        queue, [parts = std::move(parts), binder = std::move(binder)] { return parts.run(*binder); },
        std::move(to_patch));
}

}  // namespace

FirstValues bind(Bound& bound, const Attrs& base, uint32_t owner, uint32_t node,
                 const std::shared_ptr<PatchQueue>& queue) {
    FirstValues first;
    const uint64_t binding = queue->new_binding();
    first.binding = binding;
    if (bound.text) {
        first.text = start<SharedString>(
            queue, [binder = std::move(bound.text)] { return (*binder)(); },
            [owner, node, binding](SharedString text) {
                return Patch(patch::Text{owner, node, std::move(text), binding});
            });
    }
    const element::builder::InlineStyleBinder* inline_only =
        bound.attrs.size() == 1 ? bound.attrs.front()->target<element::builder::InlineStyleBinder>() : nullptr;
    const element::builder::InlineStyleEntryBinder* entry =
        bound.attrs.size() == 1 ? bound.attrs.front()->target<element::builder::InlineStyleEntryBinder>() : nullptr;
    if (entry) {
        // The table runs for every node following it: the node runs nothing of its own, and its
        // entry's new patches come as those of an inline style binding.
        first.attrs = base;
        first.attrs->inline_style = entry->table->at(entry->index);
        entry->table->follow(
            element::builder::InlineStyleTable::Follower{owner, node, binding, entry->index},
            [queue](const element::builder::InlineStyleTable::Follower& f, const element::builder::PatchRef& patch) {
                queue->push(Patch(patch::InlineStyle{f.owner, f.node, patch, f.binding}));
            });
        bound.attrs.clear();
    } else if (inline_only) {
        // The inline style is all that changes: later runs carry its patch alone, and the commit
        // lays it into the attributes the binding applied last.
        std::optional<element::builder::PatchRef> patch = start<element::builder::PatchRef>(
            queue, [getter = inline_only->getter] { return (*getter)().patch; },
            [owner, node, binding](element::builder::PatchRef patch) {
                return Patch(patch::InlineStyle{owner, node, std::move(patch), binding});
            });
        bound.attrs.clear();
        if (patch) {
            first.attrs = base;
            first.attrs->inline_style = std::move(*patch);
        }
    } else if (!bound.attrs.empty()) {
        first.attrs = start<Attrs>(queue, with_binders(base, std::exchange(bound.attrs, {})),
                                   [owner, node, binding](Attrs attrs) {
                                       return Patch(patch::Attrs{owner, node, std::move(attrs), binding});
                                   });
    }
    if (bound.style) {
        first.style = start_style(queue, std::move(*bound.style), [owner, node, binding](StyleRefinement style) {
            return Patch(patch::Style{owner, node, std::move(style), binding});
        });
        bound.style.reset();
    }
    return first;
}

Attrs bind_nested_attrs(Attrs base, std::vector<AttrBinder> binders, uint32_t node,
                        const std::shared_ptr<PatchQueue>& queue) {
    return start<Attrs>(
               queue,
               with_binders(std::move(base), std::move(binders)),
               [node](Attrs attrs) { return Patch(patch::NestedAttrs{node, std::move(attrs)}); })
        .value_or(Attrs{});
}

StyleRefinement bind_nested_style(StyleRefinement style, uint32_t node, const std::shared_ptr<PatchQueue>& queue) {
    return start<StyleRefinement>(
               queue, [style = std::move(style)] { return style.resolved(); },
               [node](StyleRefinement s) { return Patch(patch::NestedStyle{node, std::move(s)}); })
        .value_or(StyleRefinement{});
}

}  // namespace kiv_core::core::views
