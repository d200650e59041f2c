// Built-in scroll bars: the check of round phase 1 (is a bar wanted, with which maker; make, keep
// or remove it) and the layout of phase 21 (each bar covers its host).

#include "kiv-core/core/scroll/scrollbars.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/round/round_phases.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/built_in_scrollbar.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace kiv_core::core {

BarState::BarState() = default;
BarState::BarState(BarState&&) noexcept = default;
BarState& BarState::operator=(BarState&&) noexcept = default;
BarState::~BarState() = default;

namespace {

using BarSetting = std::optional<ops::ScrollbarSetting>;
using BarRecord = std::optional<std::pair<BarSetting, uint32_t>>;

bool same_setting(const BarSetting& a, const BarSetting& b) {
    auto kind = [](const BarSetting& s) { return s ? s->kind : ops::ScrollbarSetting::Kind::Default; };
    if (kind(a) != kind(b)) return false;
    if (kind(a) != ops::ScrollbarSetting::Kind::Custom) return true;
    return a->custom == b->custom;
}

// The parents under which a multi-line input may carry a bar beside it.
bool bar_parent_kind(NodeKind kind) { return kind != NodeKind::List && has_native_children(kind); }

BarRecord* bar_record(Node& n) {
    if (n.scroll) return &n.scroll->bar;
    if (n.input) return &n.input->bar;
    return nullptr;
}

// The maker a host's bar is made with, or none when the host wants no bar.
const BarMaker* chosen_maker(const Core& core, const Node& n, const BarSetting& setting) {
    bool eligible = false;
    if (n.kind == NodeKind::Scroll || n.kind == NodeKind::List) {
        // A list laid out in its parent's viewport is scrolled by the view around it.
        eligible = !n.is_list_in_parent_viewport();
    } else if (n.kind == NodeKind::Input) {
        bool in_text = n.parent != NO_KEY && core.node(n.parent).kind == NodeKind::Text;
        eligible = n.input->config.multiline && !in_text && n.parent != NO_KEY &&
                   bar_parent_kind(core.node(n.parent).kind);
    }
    if (!eligible) return nullptr;
    const BarMakers* makers = core.settling.bars.makers.get();
    if (!makers) return nullptr;
    auto kind = setting ? setting->kind : ops::ScrollbarSetting::Kind::Default;
    switch (kind) {
    case ops::ScrollbarSetting::Kind::Default: return makers->built_in ? &makers->built_in : nullptr;
    case ops::ScrollbarSetting::Kind::Hidden: return nullptr;
    case ops::ScrollbarSetting::Kind::Custom:
        if (makers->registered) return &makers->registered;
        return makers->built_in ? &makers->built_in : nullptr;
    }
    return nullptr;
}

void make_bar(Core& core, Key host, const BarSetting& setting, const BarMaker& maker) {
    Node& n = core.node(host);
    bool input = n.kind == NodeKind::Input;
    uint32_t host_id = n.id;
    // Scroll views and lists hold their bar as their last child; an input has it right after it.
    uint32_t parent_id = host_id;
    std::optional<uint32_t> before;
    if (input) {
        const Node& p = core.node(n.parent);
        parent_id = p.id;
        auto at = std::find(p.children.begin(), p.children.end(), host);
        if (at == p.children.end()) fatal("child");
        if (at + 1 != p.children.end()) before = core.node(*(at + 1)).id;
    }
    bool horizontal = !input && n.scroll && n.scroll->horizontal;
    std::optional<element::Json> json;
    if (setting && setting->kind == ops::ScrollbarSetting::Kind::Custom) json = setting->custom.json;

    components::Components& comps = core.comps();
    auto entered = comps.runtime.enter();
    std::optional<element::builder::ElNode> element;
    try {
        const auto& context = core.settling.bars.makers->context;
        element = maker(json, context, host_id, horizontal);
    } catch (const std::exception& e) {
        // The maker is the component library's code: its failure costs this host its bar, not
        // the round.
        log::error(scrollbars::TARGET, "the built-in scroll bar maker failed: {}", e.what());
        return;
    } catch (...) {
        log::error(scrollbars::TARGET, "the built-in scroll bar maker failed: {}", "an unknown failure");
        return;
    }
    if (!element) return;
    auto* comp = std::get_if<element::builder::kind::Component>(&element->kind);
    if (!comp) {
        log::error(scrollbars::TARGET, "the built-in scroll bar is not a component");
        return;
    }
    uint32_t id = comps.take_id();
    if (auto made = core.apply_op(ops::op::Create{id, element->tag}); !made) {
        log::error(scrollbars::TARGET, "the built-in scroll bar is not made: {}", made.error().debug());
        return;
    }
    if (input) core.settling.bars.inputs[id] = host_id;
    core.create_instance_of(id, comp->el.name, comp->el.make, comp->el.spec);
    if (auto it = comps.instances.find(id); it != comps.instances.end() && it->second)
        if (auto* native = it->second->native(); native && comp->el.props) native->set_props(*comp->el.props);
    auto inserted = core.insert(parent_id, id, before);
    if (!inserted) {
        log::error(scrollbars::TARGET, "the built-in scroll bar is not made: {}", inserted.error().debug());
        core.settling.bars.inputs.erase(id);
        core.release_component(id, {});
        (void)core.release(id);
        return;
    }
    Node& h = core.node(host);
    *bar_record(h) = std::pair(setting, id);
    if (h.scroll) h.scroll->scrollbar = core.ids.get(id);
    // The bar is no child of the element: its neighbours' positions and spacing ignore it.
    if (auto bar = core.ids.get(id)) core.element_child_changed(*bar);
    core.settling.bars.hosts.push_back(host);
    if (!input) core.settling.bars.scroll_views_changed = true;
    core.layout_dirty = true;
}

// The maker over a hook: the host's own bar object and the installed theme go to the hook.
BarMaker over(BarHook hook) {
    return [hook](const std::optional<element::Json>& setting, const std::shared_ptr<const void>& context,
                  uint32_t host, bool horizontal) -> std::optional<element::builder::ElNode> {
        element::component::BuiltInScrollbar bar;
        if (setting && setting->is_object()) bar.json = std::make_shared<const element::Json>(*setting);
        if (context) bar.theme = *static_cast<const element::call::AnyValue*>(context.get());
        bar.node = host;
        bar.horizontal = horizontal;
        return hook(bar);
    };
}

BarMakers& makers_of(Core& core) {
    auto& makers = core.settling.bars.makers;
    if (!makers) makers = std::make_unique<BarMakers>();
    return *makers;
}

void note_builder(Core& core) {
    const BarMakers& makers = makers_of(core);
    core.settling.bars.has_builder = bool(makers.built_in) || bool(makers.registered);
}

}  // namespace

namespace scrollbars {

void use_hook(Core& core, BarHook hook) {
    makers_of(core).registered = hook ? over(hook) : BarMaker();
    note_builder(core);
}

void install(Core& core, BarHook hook, std::optional<element::call::AnyValue> theme) {
    BarMakers& makers = makers_of(core);
    if (hook && theme) {
        makers.built_in = over(hook);
        makers.context = std::make_shared<const element::call::AnyValue>(std::move(*theme));
    } else {
        makers.built_in = BarMaker();
        makers.context = nullptr;
    }
    note_builder(core);
    // Every host without a bar object of its own depends on the installed pair: its bar is made
    // again, also when the theme is the same.
    for (Key k = 0; k < core.slot_end(); ++k) {
        if (!core.contains(k)) continue;
        Node& n = core.node(k);
        if (n.kind != NodeKind::Scroll && n.kind != NodeKind::List && n.kind != NodeKind::Input) continue;
        const BarSetting setting = n.scroll ? n.scroll->scrollbar_setting : n.input ? n.input->scrollbar : BarSetting();
        if (!setting || setting->kind == ops::ScrollbarSetting::Kind::Default) release(core, k);
        core.pending_scrollbars.push_back(k);
    }
}

void set_makers(Core& core, BarMakers makers) {
    core.settling.bars.makers = std::make_unique<BarMakers>(std::move(makers));
    core.settling.bars.has_builder = true;
}

void release(Core& core, Key host) {
    Node& n = core.node(host);
    BarRecord* record = bar_record(n);
    if (!record || !*record) return;
    uint32_t bar = (*record)->second;
    record->reset();
    if (n.scroll) n.scroll->scrollbar.reset();
    auto& hosts = core.settling.bars.hosts;
    if (auto at = std::find(hosts.begin(), hosts.end(), host); at != hosts.end()) hosts.erase(at);
    if (n.kind != NodeKind::Input) core.settling.bars.scroll_views_changed = true;
    core.settling.bars.inputs.erase(bar);
    auto entered = core.comps().runtime.enter();
    core.release_component(bar, {});
    (void)core.release(bar);
}

void changed(Core& core, Key host) {
    Node& n = core.node(host);
    core.mark(host, n.kind == NodeKind::Input ? dirty::INPUT : dirty::SCROLL);
}

}  // namespace scrollbars

namespace round {

void check_bars(Core& core) {
    if (core.pending_scrollbars.empty()) return;
    std::vector<Key> checks;
    checks.swap(core.pending_scrollbars);
    std::sort(checks.begin(), checks.end());
    checks.erase(std::unique(checks.begin(), checks.end()), checks.end());
    for (Key host : checks) {
        if (!core.contains(host)) continue;
        Node& n = core.node(host);
        BarRecord* record = bar_record(n);
        if (!record) continue;
        BarSetting setting = n.scroll ? n.scroll->scrollbar_setting : n.input->scrollbar;
        const BarMaker* maker = chosen_maker(core, n, setting);
        if (*record && maker && same_setting((*record)->first, setting)) continue;
        bool touched = false;
        if (*record) {
            scrollbars::release(core, host);
            touched = true;
        }
        if (maker) {
            // The maker may be replaced while it runs; call a copy.
            BarMaker call = *maker;
            make_bar(core, host, setting, call);
            touched = true;
        }
        if (touched && core.contains(host)) scrollbars::changed(core, host);
    }
}

void lay_out_bars(Core& core) {
    if (core.settling.bars.hosts.empty()) return;
    std::vector<Key> hosts = core.settling.bars.hosts;
    for (Key host : hosts) {
        if (!core.contains(host)) continue;
        Node& h = core.node(host);
        BarRecord* record = bar_record(h);
        if (!record) fatal("a view with a bar");
        if (!*record) continue;
        auto bar = core.ids.get((*record)->second);
        if (!bar || !core.contains(*bar) || !core.node(*bar).layout_node) continue;
        const auto& frame = h.last_frame;
        if (std::isnan(frame[2]) || std::isnan(frame[3]) || !h.created) continue;
        bool input = h.kind == NodeKind::Input;
        uint32_t ln = *core.node(*bar).layout_node;
        kiv_layout::Style style = core.layout.style(ln);
        kiv_layout::Style wanted = style;
        wanted.size = {kiv_layout::Length::points(frame[2]), kiv_layout::Length::points(frame[3])};
        wanted.position = kiv_layout::Position::Absolute;
        if (input) {
            // The input's bar lies over the input, beside it in their parent.
            wanted.inset_mut().left = kiv_layout::Length::points(frame[0]);
            wanted.inset_mut().top = kiv_layout::Length::points(frame[1]);
        }
        bool restyled = !(wanted.size == style.size) || wanted.position != style.position ||
                        !(wanted.inset() == style.inset());
        if (restyled) core.layout.set_style(ln, wanted);
        const Node& b = core.node(*bar);
        bool moved = input && (b.last_frame[0] != frame[0] || b.last_frame[1] != frame[1]);
        bool empty_cache = core.layout.dirty(ln);
        if (!restyled && !moved && !empty_cache) continue;
        (void)core.lay_out_detached(ln, {kiv_layout::AvailableSpace::definite(frame[2]),
                                         kiv_layout::AvailableSpace::definite(frame[3])});
        core.emit_frames(*bar);
    }
}

}  // namespace round
}  // namespace kiv_core::core
