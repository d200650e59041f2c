// Built-in scroll bars: the check of round phase 1 (is a bar wanted, with which maker; make, keep
// or remove it) and the layout of phase 21 (each bar covers its host), over the scroll views' part
// of the core (scroll_part.h).

#include "kiv-core/core/scroll/scrollbars.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/round/mounting.h"
#include "kiv-core/core/round/settling.h"
#include "kiv-core/core/scroll/scroll_part.h"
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
    if (n.scroll()) return &n.scroll()->bar;
    if (n.input()) return &n.input()->bar;
    return nullptr;
}

}  // namespace

// The maker a host's bar is made with, or none when the host wants no bar.
const BarMaker* ScrollPart::chosen_bar_maker(const Node& n, const BarSetting& setting) const {
    bool eligible = false;
    if (n.kind == NodeKind::Scroll || n.kind == NodeKind::List) {
        // A list laid out in its parent's viewport is scrolled by the view around it.
        eligible = !n.is_list_in_parent_viewport();
    } else if (n.kind == NodeKind::Input) {
        bool in_text = n.parent != NO_KEY && node(n.parent).kind == NodeKind::Text;
        eligible = n.input()->config.multiline && !in_text && n.parent != NO_KEY &&
                   bar_parent_kind(node(n.parent).kind);
    }
    if (!eligible) return nullptr;
    const BarMakers* makers = m_settling.bars.makers.get();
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

void ScrollPart::make_bar(Key host, const BarSetting& setting, const BarMaker& maker) {
    Node& n = node(host);
    bool input = n.kind == NodeKind::Input;
    uint32_t host_id = n.id;
    // Scroll views and lists hold their bar as their last child; an input has it right after it.
    uint32_t parent_id = host_id;
    std::optional<uint32_t> before;
    if (input) {
        const Node& p = node(n.parent);
        parent_id = p.id;
        auto at = std::find(p.children.begin(), p.children.end(), host);
        if (at == p.children.end()) fatal("child");
        if (at + 1 != p.children.end()) before = node(*(at + 1)).id;
    }
    bool horizontal = !input && n.scroll() && n.scroll()->horizontal;
    std::optional<element::Json> json;
    if (setting && setting->kind == ops::ScrollbarSetting::Kind::Custom) json = setting->custom.json;

    components::Components& comps = this->comps();
    auto entered = comps.runtime.enter();
    std::optional<element::builder::ElNode> element;
    try {
        const auto& context = m_settling.bars.makers->context;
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
    if (auto failure = create_node(id, element->tag)) {
        log::error(scrollbars::TARGET, "the built-in scroll bar is not made: {}", *failure);
        return;
    }
    if (input) m_settling.bars.inputs[id] = host_id;
    create_instance_of(id, comp->el.name, comp->el.make, comp->el.spec);
    if (auto it = comps.instances.find(id); it != comps.instances.end() && it->second)
        if (auto* native = it->second->native(); native && comp->el.props) native->set_props(*comp->el.props);
    if (auto failure = insert(parent_id, id, before)) {
        log::error(scrollbars::TARGET, "the built-in scroll bar is not made: {}", *failure);
        m_settling.bars.inputs.erase(id);
        release_node(id);
        return;
    }
    Node& h = node(host);
    *bar_record(h) = std::pair(setting, id);
    if (h.scroll()) h.scroll()->scrollbar = m_ids.get(id);
    // The bar is no child of the element: its neighbours' positions and spacing ignore it.
    if (auto bar = m_ids.get(id)) element_child_changed(*bar);
    m_settling.bars.hosts.push_back(host);
    if (!input) m_settling.bars.scroll_views_changed = true;
    m_layout_dirty = true;
}

namespace {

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

}  // namespace

BarMakers& ScrollPart::bar_makers() {
    auto& makers = m_settling.bars.makers;
    if (!makers) makers = std::make_unique<BarMakers>();
    return *makers;
}

void ScrollPart::note_bar_builder() {
    const BarMakers& makers = bar_makers();
    m_settling.bars.has_builder = bool(makers.built_in) || bool(makers.registered);
}

void ScrollPart::use_bar_hook(BarHook hook) {
    bar_makers().registered = hook ? over(hook) : BarMaker();
    note_bar_builder();
}

void ScrollPart::install_bars(BarHook hook, std::optional<element::call::AnyValue> theme) {
    BarMakers& makers = bar_makers();
    if (hook && theme) {
        makers.built_in = over(hook);
        makers.context = std::make_shared<const element::call::AnyValue>(std::move(*theme));
    } else {
        makers.built_in = BarMaker();
        makers.context = nullptr;
    }
    note_bar_builder();
    // Every host without a bar object of its own depends on the installed pair: its bar is made
    // again, also when the theme is the same.
    for (Key k = 0; k < m_nodes.end(); ++k) {
        Node* full = m_nodes.find_full(k);
        if (!full) continue;
        Node& n = *full;
        if (n.kind != NodeKind::Scroll && n.kind != NodeKind::List && n.kind != NodeKind::Input) continue;
        const BarSetting setting = n.scroll()  ? n.scroll()->scrollbar_setting
                                   : n.input() ? n.input()->scrollbar
                                               : BarSetting();
        if (!setting || setting->kind == ops::ScrollbarSetting::Kind::Default) release_bar(k);
        m_pending_scrollbars.push_back(k);
    }
}

void ScrollPart::set_bar_makers(BarMakers makers) {
    m_settling.bars.makers = std::make_unique<BarMakers>(std::move(makers));
    m_settling.bars.has_builder = true;
}

void ScrollPart::release_bar(Key host) {
    Node& n = node(host);
    BarRecord* record = bar_record(n);
    if (!record || !*record) return;
    uint32_t bar = (*record)->second;
    record->reset();
    if (n.scroll()) n.scroll()->scrollbar.reset();
    auto& hosts = m_settling.bars.hosts;
    if (auto at = std::find(hosts.begin(), hosts.end(), host); at != hosts.end()) hosts.erase(at);
    if (n.kind != NodeKind::Input) m_settling.bars.scroll_views_changed = true;
    m_settling.bars.inputs.erase(bar);
    auto entered = comps().runtime.enter();
    release_node(bar);
}

void ScrollPart::bar_changed(Key host) {
    Node& n = node(host);
    mark(host, n.kind == NodeKind::Input ? dirty::INPUT : dirty::SCROLL);
}

void ScrollPart::check_bars() {
    if (m_pending_scrollbars.empty()) return;
    std::vector<Key> checks;
    checks.swap(m_pending_scrollbars);
    std::sort(checks.begin(), checks.end());
    checks.erase(std::unique(checks.begin(), checks.end()), checks.end());
    for (Key host : checks) {
        if (!contains(host)) continue;
        Node& n = node(host);
        BarRecord* record = bar_record(n);
        if (!record) continue;
        BarSetting setting = n.scroll() ? n.scroll()->scrollbar_setting : n.input()->scrollbar;
        const BarMaker* maker = chosen_bar_maker(n, setting);
        if (*record && maker && same_setting((*record)->first, setting)) continue;
        bool touched = false;
        if (*record) {
            release_bar(host);
            touched = true;
        }
        if (maker) {
            // The maker may be replaced while it runs; call a copy.
            BarMaker call = *maker;
            make_bar(host, setting, call);
            touched = true;
        }
        if (touched && contains(host)) bar_changed(host);
    }
}

void ScrollPart::lay_out_bars() {
    if (m_settling.bars.hosts.empty()) return;
    std::vector<Key> hosts = m_settling.bars.hosts;
    for (Key host : hosts) {
        if (!contains(host)) continue;
        Node& h = node(host);
        BarRecord* record = bar_record(h);
        if (!record) fatal("a view with a bar");
        if (!*record) continue;
        auto bar = m_ids.get((*record)->second);
        if (!bar || !contains(*bar) || !node(*bar).layout_node) continue;
        const auto& frame = h.last_frame;
        if (std::isnan(frame[2]) || std::isnan(frame[3]) || !h.created) continue;
        bool input = h.kind == NodeKind::Input;
        uint32_t ln = *node(*bar).layout_node;
        kiv_layout::Style style = m_layout.style(ln);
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
        if (restyled) m_layout.set_style(ln, wanted);
        const Node& b = node(*bar);
        bool moved = input && (b.last_frame[0] != frame[0] || b.last_frame[1] != frame[1]);
        bool empty_cache = m_layout.dirty(ln);
        if (!restyled && !moved && !empty_cache) continue;
        lay_out_detached(ln, frame[2], frame[3]);
        m_mounting.emit_frames(*bar);
    }
}

}  // namespace kiv_core::core
