#include "kiv-base/tree/tree.h"

#include "kiv-base/collapsible/collapsible.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/tree/state.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/ops/values.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/time/time.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace kiv_base::tree {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace ops = kiv_core::ops;
using kiv_core::style::StyleKey;

// A list key from a node key: mixed, so that ids with close hashes spread over the list's table.
uint64_t row_key(uint64_t key) { return std::rotl(key * 0xf1357aea2e62a9c5ull, 26); }

template <typename T, typename F>
decltype(auto) with_prop(const Prop<T>& prop, F&& f) {
    return reactive::Node(prop.handle()).with<T>("a prop", std::forward<F>(f));
}

// The list's report of its viewable rows, "first" and "last" (-1 for none).
std::optional<RowRange> reported_range(const ops::EventPayload& payload) {
    const auto* json = payload.get_if<ops::payload::Json>();
    if (!json || !json->value || !json->value->is_object()) return std::nullopt;
    const auto& v = *json->value;
    const double first = v.value("first", -1.0);
    const double last = v.value("last", -1.0);
    if (first < 0 || last < first) return std::nullopt;
    return RowRange{static_cast<size_t>(first), static_cast<size_t>(last)};
}

}  // namespace

Lit Lit::following(Memo<Position> source) {
    auto cells = std::make_shared<std::array<Signal<Position>, LIT_CELLS>>();
    for (auto& cell : *cells) cell = Signal<Position>::new_(std::nullopt);
    const Lit lit{cells, reactive::stored<Position>(std::nullopt)};
    reactive::create_effect([lit, source] {
        const Position now = source.get();
        reactive::untracked([&] {
            const Position old = lit.last.replace(now);
            if (old == now) return;
            reactive::graph().run_updates(false, [&] {
                if (old) (*lit.cells)[*old % LIT_CELLS].set(std::nullopt);
                if (now) (*lit.cells)[*now % LIT_CELLS].set(now);
            });
        });
    });
    return lit;
}

bool Lit::lights(uint32_t at) const { return (*cells)[at % LIT_CELLS].get() == Position(at); }

TreeCtl TreeCtl::make(TreeProps& props, uint32_t emitter) {
    TreeCtl ctl{emitter,
                props.items,
                Controlled<Ids>::make(props.expanded, props.default_expanded.get_untracked()),
                Controlled<std::optional<SharedString>, SelectValue>::make(
                    props.selected, props.default_selected.get_untracked()),
                props.disabled,
                props.reveal};
    const auto items = ctl.items;
    ctl.flatted = reactive::computed(
        [items] { return Flatted{with_prop(items, [](const TreeItems& list) { return Flat::flatten(list); })}; });
    const auto flatted = ctl.flatted;
    const auto expanded = ctl.expanded.given;
    const auto own_expanded = ctl.expanded.own;
    ctl.open = reactive::computed([flatted, expanded, own_expanded] {
        const Flatted flat = flatted.get();
        auto positions = with_prop(expanded, [&](const OptionalIds& list) -> std::optional<std::vector<uint32_t>> {
            if (!list) return std::nullopt;
            return flat->open(*list);
        });
        if (!positions) positions = own_expanded.with([&](const Ids& list) { return flat->open(list); });
        return Open{std::make_shared<const std::vector<uint32_t>>(std::move(*positions))};
    });
    const auto open = ctl.open;
    ctl.shown = reactive::computed([flatted, open] { return Shown::make(*flatted.get(), open.get()); });
    const TreeCtl partial = ctl;
    ctl.selected_index = reactive::computed([partial, flatted]() -> Position {
        const auto id = partial.selection();
        const Flatted flat = flatted.get();
        if (!id) return std::nullopt;
        return flat->find(id->view());
    });
    const auto selected_index = ctl.selected_index;
    const auto shown = ctl.shown;
    ctl.current_row = reactive::computed([flatted, shown, selected_index]() -> Position {
        const Flatted flat = flatted.get();
        const Position selected = selected_index.get();
        return shown.with([&](const Shown& s) -> Position {
            if (selected)
                if (const auto r = s.row_near(*flat, *selected)) return (*s.rows)[*r];
            return s.step(*flat, std::nullopt, TreeStep::First);
        });
    });
    ctl.selected_lit = Lit::following(ctl.selected_index);
    ctl.current_lit = Lit::following(ctl.current_row);
    ctl.tree_ref = ambient::element_ref();
    ctl.list_ref = ambient::element_ref();
    ctl.focused = Signal<bool>::new_(false);
    ctl.focus_request = Signal<Position>::new_(std::nullopt);
    const auto request = ctl.focus_request;
    // A request never points into a replaced node list.
    reactive::create_effect([flatted, request] {
        (void)flatted.get();
        reactive::untracked([&] { request.set(std::nullopt); });
    });
    ctl.visible_range = reactive::stored<std::optional<RowRange>>(std::nullopt);
    ctl.pending_scroll = reactive::stored<std::optional<size_t>>(std::nullopt);
    ctl.pending_reveal = reactive::stored<std::optional<SharedString>>(std::nullopt);
    ctl.typeahead = reactive::stored<listbox::Typeahead>(listbox::Typeahead{});
    ctl.desktop = ambient::is_desktop();
    return ctl;
}

void TreeCtl::emit(TreeEvent event) const { reactive::emit(emitter, std::make_unique<TreeEvent>(std::move(event))); }

std::optional<SharedString> TreeCtl::selection() const { return selected.get(); }

Ids TreeCtl::effective_expanded() const { return expanded.get_untracked(); }

bool TreeCtl::choose(const SharedString& id) const {
    return reactive::untracked([&] {
        if (selection() == std::optional<SharedString>(id)) return false;
        selected.keep(id);
        return true;
    });
}

void TreeCtl::set_open(uint32_t at, bool opened) const {
    reactive::untracked([&] {
        const Flatted flat = flatted.get();
        if (!flat->folder(at)) return;
        if (open.with([&](const Open& o) { return o.contains(at); }) == opened) return;
        const SharedString id = flat->nodes[at].id;
        Ids list = effective_expanded();
        const size_t before = list.size();
        if (opened) {
            if (std::find(list.begin(), list.end(), id) != list.end()) return;
            list.push_back(id);
        } else {
            list.erase(std::remove(list.begin(), list.end(), id), list.end());
        }
        if (list.size() == before) return;
        expanded.keep(list);
        emit(TreeEvent::expanded_change(std::move(list)));
        emit(opened ? TreeEvent::expand(id) : TreeEvent::collapse(id));
    });
}

void TreeCtl::scroll_rule(size_t row) const {
    const auto range = visible_range.get();
    if (!range) {
        pending_scroll.replace(row);
        return;
    }
    if (row < range->first)
        list_ref.scroll_to_index(static_cast<uint32_t>(row), 0.0f, 0.0f, false);
    else if (row > range->second)
        list_ref.scroll_to_index(static_cast<uint32_t>(row), 1.0f, 0.0f, false);
}

void TreeCtl::select_row(uint32_t at, bool reveal) const {
    reactive::untracked([&] {
        const Flatted flat = flatted.get();
        if (at >= flat->size()) return;
        const SharedString id = flat->nodes[at].id;
        if (choose(id)) emit(TreeEvent::selected_change(id));
        if (!reveal) return;
        const auto row = shown.with([&](const Shown& s) { return s.row_of(at); });
        if (!row) return;
        scroll_rule(*row);
        if (ambient::screen_reader()) focus_request.set(at);
    });
}

bool TreeCtl::reveal(std::string_view id) const {
    return reactive::untracked([&] {
        const Flatted flat = flatted.get();
        const auto at = flat->find(id);
        if (!at) return false;
        const SharedString wanted = flat->nodes[*at].id;
        std::vector<uint32_t> closed;
        open.with([&](const Open& o) {
            for (const uint32_t p : flat->ancestors(*at))
                if (!o.contains(p)) closed.push_back(p);
        });
        std::reverse(closed.begin(), closed.end());
        Ids list = effective_expanded();
        Ids added;
        for (const uint32_t p : closed) {
            const SharedString& ancestor = flat->nodes[p].id;
            if (std::find(list.begin(), list.end(), ancestor) == list.end()) added.push_back(ancestor);
        }
        if (!added.empty()) {
            pending_reveal.replace(wanted);
            list.insert(list.end(), added.begin(), added.end());
            expanded.keep(list);
            emit(TreeEvent::expanded_change(std::move(list)));
            for (const SharedString& a : added) emit(TreeEvent::expand(a));
            if (pending_reveal.get() != std::optional<SharedString>(wanted)) return true;
        }
        const auto row = shown.with([&](const Shown& s) { return s.row_of(*at); });
        if (row) {
            pending_reveal.replace(std::nullopt);
            scroll_rule(*row);
        }
        return true;
    });
}

void TreeCtl::viewable(std::optional<RowRange> range) const {
    visible_range.replace(range);
    if (!range) return;
    const auto pending = pending_scroll.replace(std::nullopt);
    if (!pending) return;
    if (*pending < range->first)
        list_ref.scroll_to_index(static_cast<uint32_t>(*pending), 0.0f, 0.0f, false);
    else if (*pending > range->second)
        list_ref.scroll_to_index(static_cast<uint32_t>(*pending), 1.0f, 0.0f, false);
}

ElNode Tree::view(Props& props, uint32_t emitter) {
    const TreeCtl ctl = TreeCtl::make(props, emitter);
    const auto shown = ctl.shown;
    const auto flatted = ctl.flatted;

    // A reveal that waited for its row: carried out when the rows change, or dropped.
    reactive::create_effect([ctl] {
        (void)ctl.shown.get();
        reactive::untracked([&] {
            const auto id = ctl.pending_reveal.replace(std::nullopt);
            if (!id) return;
            const Flatted flat = ctl.flatted.get();
            const auto at = flat->find(id->view());
            if (!at) return;
            if (const auto row = ctl.shown.with([&](const Shown& s) { return s.row_of(*at); })) ctl.scroll_rule(*row);
        });
    });

    // Expanding and collapsing spring the list's rows in and out; a change of the items does not.
    const auto previous_flat = reactive::stored<std::optional<Flatted>>(std::nullopt);
    const auto reveal_prop = ctl.reveal_prop;
    const auto list_ref = ctl.list_ref;
    reactive::create_effect([flatted, open = ctl.open, previous_flat, reveal_prop, list_ref] {
        const Flatted now = flatted.get();
        (void)open.get();
        reactive::untracked([&] {
            const auto before = previous_flat.replace(now);
            const bool same_items = before && *before == now;
            if (same_items && reveal_prop.get() && !ambient::reduce_motion())
                list_ref.animate_layout(collapsible::reveal_animation());
        });
    });

    const auto focused = ctl.focused;
    const auto disabled = ctl.disabled;
    const Memo<bool> focused_enabled = reactive::computed([focused, disabled] { return focused.get() && !disabled.get(); });
    bind_keys(ctl, focused_enabled);

    TreeApi api;
    api.reveal = [ctl](std::string_view id) { return ctl.reveal(id); };
    api.focus = [tree_ref = ctl.tree_ref] { tree_ref.focus(); };
    reactive::register_api(emitter, std::move(api));

    // The list.
    builder::VirtualList list;
    auto& el = list.list();
    el.count = std::make_shared<const std::function<uint32_t()>>(
        [shown] { return static_cast<uint32_t>(shown.with([](const Shown& s) { return s.size(); })); });
    el.keys = std::make_shared<const std::function<std::optional<builder::RowKeys>()>>(
        [shown]() -> std::optional<builder::RowKeys> {
            return shown.with([](const Shown& s) {
                auto keys = std::make_shared<std::vector<uint64_t>>();
                keys->reserve(s.keys->size());
                for (const uint64_t k : *s.keys) keys->push_back(row_key(k));
                return std::optional<builder::RowKeys>(std::move(keys));
            });
        });
    const TreeProps row_props = props;
    el.renderer = std::make_shared<const std::function<builder::AnyElement(const builder::Position&, const builder::RowExtraFn&)>>(
        [ctl, row_props](const builder::Position& position, const builder::RowExtraFn&) {
            return row(ctl, row_props, position);
        });
    el.config.viewport = static_cast<uint8_t>(ops::ListViewport::Parent);
    ElNode list_el = std::move(list).viewability(ops::Viewability{std::nullopt, 0.995f}).into_element();
    builder::append_listener(list_el, ops::EventKind::ViewableItemsChange,
                             builder::into_listener<ops::EventPayload>(
                                 [ctl](const ops::EventPayload& payload) { ctl.viewable(reported_range(payload)); }));
    bind_ref(list_el, ctl.list_ref);

    auto scroll = kiv_core::element::host::Scroll()
                      .style_with([](kiv_core::element::style::StyleRefinement& r) {
                          r.number(StyleKey::FlexGrow, 1);
                          r.number(StyleKey::FlexShrink, 1);
                      })
                      .min_h(kiv_core::geometry::Length(kiv_core::geometry::Points(0)))
                      .app_class(props.list_class)
                      .inline_style(props.list_style);
    ElNode scroll_el = std::move(scroll).child(std::move(list_el)).into_element();

    ElNode root = builder::View()
                      .role(ops::AccessibilityRole::Tree)
                      .optional_label(props.accessibility_label)
                      .focusable([disabled] { return !disabled.get(); })
                      .accessibility_state([disabled] {
                          ops::AccessibilityState state;
                          state.disabled = disabled.get();
                          return state;
                      })
                      .on_focus([ctl] {
                          ctl.focused.set(true);
                          if (!ambient::screen_reader()) return;
                          reactive::untracked([&] {
                              const Position current = ctl.current_row.get();
                              if (!current) return;
                              const auto r = ctl.shown.with([&](const Shown& s) { return s.row_of(*current); });
                              if (!r) return;
                              ctl.scroll_rule(*r);
                              ctl.focus_request.set(*current);
                          });
                      })
                      .on_blur([focused] { focused.set(false); })
                      .child(std::move(scroll_el))
                      .into_element();
    bind_ref(root, ctl.tree_ref);
    return root;
}

}  // namespace kiv_base::tree
