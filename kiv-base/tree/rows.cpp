// The tree's rows, what a press on one does, its keys and its type-ahead.

#include "kiv-base/kit/keys/keys.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/tree/state.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/ops/values.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/time/time.h"

#include <string>

namespace kiv_base::tree {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace ops = kiv_core::ops;

constexpr std::string_view CLOSED_MARK = "\u25B8 ";
constexpr std::string_view OPEN_MARK = "\u25BE ";
constexpr std::string_view LEAF_MARK = "  ";
// Indentation wider than this many levels is drawn at this width.
constexpr uint32_t WIDEST_INDENT = 32767;

enum class TreeKey : uint8_t { Down, Up, Home, End, Right, Left, Enter, Space };

constexpr keys::Entry<TreeKey> TREE_KEYS[] = {
    {"down", true, TreeKey::Down},   {"up", true, TreeKey::Up},       {"home", false, TreeKey::Home},
    {"end", false, TreeKey::End},    {"right", true, TreeKey::Right}, {"left", true, TreeKey::Left},
    {"enter", false, TreeKey::Enter}, {"space", false, TreeKey::Space},
};

// The first enabled child of a folder, skipping each disabled child with its subtree.
Position first_enabled_child(const Flat& flat, uint32_t at) {
    uint32_t child = at + 1;
    const uint32_t end = flat.nodes[at].end;
    while (child < end) {
        if (!flat.nodes[child].disabled) return child;
        child = flat.nodes[child].end;
    }
    return std::nullopt;
}

}  // namespace

void TreeCtl::activate_row(uint32_t at, uint32_t clicks) const {
    reactive::untracked([&] {
        const Flatted flat = flatted.get();
        if (disabled.get() || !flat->enabled(at)) return;
        select_row(at, false);
        if (flat->folder(at)) set_open(at, !open.with([&](const Open& o) { return o.contains(at); }));
        if (desktop && !focused.get()) tree_ref.focus();
        if (clicks == 2) emit(TreeEvent::action(flat->nodes[at].id));
    });
}

void TreeCtl::step_to(TreeStep direction) const {
    reactive::untracked([&] {
        const Flatted flat = flatted.get();
        const Position from = selected_index.get();
        const Position to = shown.with([&](const Shown& s) { return s.step(*flat, from, direction); });
        if (to) select_row(*to, true);
    });
}

void TreeCtl::descend() const {
    reactive::untracked([&] {
        const Position c = current_row.get();
        if (!c) return;
        const Flatted flat = flatted.get();
        if (flat->folder(*c) && flat->enabled(*c)) {
            if (!open.with([&](const Open& o) { return o.contains(*c); })) {
                set_open(*c, true);
                return;
            }
            if (const Position child = first_enabled_child(*flat, *c)) select_row(*child, true);
            return;
        }
        if (!selection()) select_row(*c, true);
    });
}

void TreeCtl::ascend() const {
    reactive::untracked([&] {
        const Position c = current_row.get();
        if (!c) return;
        const Flatted flat = flatted.get();
        if (flat->folder(*c) && flat->enabled(*c) && open.with([&](const Open& o) { return o.contains(*c); })) {
            set_open(*c, false);
            return;
        }
        const uint32_t parent = flat->nodes[*c].parent;
        if (parent != NO_PARENT && flat->enabled(parent)) {
            select_row(parent, true);
            return;
        }
        if (!selection()) select_row(*c, true);
    });
}

void TreeCtl::space() const {
    reactive::untracked([&] {
        const Position c = current_row.get();
        if (!c) return;
        const Flatted flat = flatted.get();
        if (!flat->enabled(*c)) return;
        set_open(*c, !open.with([&](const Open& o) { return o.contains(*c); }));
    });
}

void TreeCtl::enter() const {
    reactive::untracked([&] {
        const Position c = current_row.get();
        if (!c) return;
        const Flatted flat = flatted.get();
        if (flat->folder(*c)) {
            space();
            return;
        }
        if (flat->enabled(*c)) emit(TreeEvent::action(flat->nodes[*c].id));
    });
}

void TreeCtl::on_typed(char32_t c) const {
    reactive::untracked([&] {
        const std::string typed = typeahead.with(
            [&](listbox::Typeahead& buffer) { return buffer.push(c, kiv_core::time::now()); });
        const Flatted flat = flatted.get();
        const Position from = selected_index.get();
        const Position found = shown.with([&](const Shown& s) { return s.find_typed(*flat, from, typed); });
        if (found) select_row(*found, true);
    });
}

void bind_keys(const TreeCtl& ctl, Memo<bool> focused_enabled) {
    keys::bind<TreeKey>(focused_enabled, keys::When::NotEditing, true, std::span<const keys::Entry<TreeKey>>(TREE_KEYS),
                        [ctl](TreeKey key) {
                            switch (key) {
                            case TreeKey::Down: ctl.step_to(TreeStep::Next); break;
                            case TreeKey::Up: ctl.step_to(TreeStep::Previous); break;
                            case TreeKey::Home: ctl.step_to(TreeStep::First); break;
                            case TreeKey::End: ctl.step_to(TreeStep::Last); break;
                            case TreeKey::Right: ctl.descend(); break;
                            case TreeKey::Left: ctl.ascend(); break;
                            case TreeKey::Enter: ctl.enter(); break;
                            case TreeKey::Space: ctl.space(); break;
                            }
                        });
    listbox::bind_typeahead(focused_enabled, [ctl](char32_t c) { ctl.on_typed(c); });
}

ElNode row(const TreeCtl& ctl, const TreeProps& props, const builder::Position& position) {
    const bool cells = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    const auto shown = ctl.shown;
    const auto flatted = ctl.flatted;
    const builder::Position at = position;
    const Memo<Position> node = reactive::computed([shown, at]() -> Position {
        const size_t index = at.index();
        return shown.with([&](const Shown& s) -> Position {
            if (index >= s.size()) return std::nullopt;
            return (*s.rows)[index];
        });
    });
    const Memo<std::optional<TreeEntry>> entry = reactive::computed([flatted, node]() -> std::optional<TreeEntry> {
        const Position p = node.get();
        const Flatted flat = flatted.get();
        if (!p || *p >= flat->size()) return std::nullopt;
        const Node& n = flat->nodes[*p];
        return TreeEntry(n.id, n.label, n.depth, flat->folder(*p), n.disabled);
    });
    const auto tree_disabled = props.disabled;
    const Memo<bool> disabled = reactive::computed([tree_disabled, entry] {
        if (tree_disabled.get()) return true;
        return entry.with([](const std::optional<TreeEntry>& e) { return e && e->disabled; });
    });
    const Lit selected_lit = ctl.selected_lit;
    const Lit current_lit = ctl.current_lit;
    const Memo<bool> selected = reactive::computed([node, selected_lit] {
        const Position p = node.get();
        return p && selected_lit.lights(*p);
    });
    const Memo<bool> current = reactive::computed([node, current_lit] {
        const Position p = node.get();
        return p && current_lit.lights(*p);
    });
    const auto open = ctl.open;
    const Memo<std::optional<bool>> expanded = reactive::computed([node, entry, open]() -> std::optional<bool> {
        const bool folder = entry.with([](const std::optional<TreeEntry>& e) { return e && e->folder; });
        if (!folder) return std::nullopt;
        const Position p = node.get();
        return open.with([&](const Open& o) { return o.contains(*p); });
    });
    const auto render_item = props.render_item;
    const Memo<bool> custom = reactive::computed([render_item] { return render_item.get().has_value(); });
    const auto focused = ctl.focused;
    const ElementRef own = ambient::element_ref();
    const auto request = ctl.focus_request;
    // The row the screen reader is sent to takes its focus, once.
    reactive::create_effect([node, request, own] {
        const Position p = node.get();
        const Position wanted = request.get();
        if (!p || wanted != p) return;
        reactive::untracked([&] {
            own.set_accessibility_focus();
            request.set(std::nullopt);
        });
    });
    const auto item_style = props.item_style;
    const TreeCtl shared = ctl;
    ElNode element =
        builder::View()
            .disabled(disabled)
            // The tree holds keyboard focus; a row is only drawn as current.
            .focusable(false)
            .label([entry] {
                return entry.with([](const std::optional<TreeEntry>& e) { return e ? e->label : SharedString(); });
            })
            .accessibility_level([entry] {
                return entry.with([](const std::optional<TreeEntry>& e) { return e ? e->depth + 1 : 1u; });
            })
            .accessibility_state([disabled, selected, expanded] {
                ops::AccessibilityState state;
                state.disabled = disabled.get();
                state.selected = selected.get();
                state.expanded = expanded.get();
                return state;
            })
            .project_focused([current, focused] { return current.get() && focused.get(); })
            .app_class(props.item_class)
            .inline_style([item_style] { return item_style.get().style; })
            .on_press([node, shared](const ops::PressEvent& press) {
                const Position p = node.get_untracked();
                if (p) shared.activate_row(*p, press.click_count);
            })
            .child(flow::dynamic(flow::render_fn([custom, entry, render_item, expanded, cells]() -> flow::Elements {
                flow::Elements out;
                if (custom.get()) {
                    out.push_back(flow::dynamic(flow::render_fn([entry, render_item]() -> flow::Elements {
                        flow::Elements inner;
                        const auto renderer = render_item.get();
                        const auto e = entry.get();
                        if (renderer && e) inner.push_back(renderer->render(*e, SharedString("row:" + std::string(e->id.view()))));
                        return inner;
                    })));
                } else if (cells) {
                    out.push_back(builder::Text([entry, expanded] {
                                      return entry.with([&](const std::optional<TreeEntry>& e) {
                                          if (!e) return SharedString();
                                          const std::optional<bool> is_open = expanded.get();
                                          std::string line(2 * std::min(e->depth, WIDEST_INDENT), ' ');
                                          line += !is_open ? LEAF_MARK : (*is_open ? OPEN_MARK : CLOSED_MARK);
                                          line += e->label.view();
                                          return SharedString(line);
                                      });
                                  }).into_element());
                } else {
                    out.push_back(builder::Text([entry] {
                                      return entry.with([](const std::optional<TreeEntry>& e) {
                                          return e ? e->label : SharedString();
                                      });
                                  }).into_element());
                }
                return out;
            })))
            .into_element();
    bind_ref(element, own);
    return element;
}

}  // namespace kiv_base::tree
