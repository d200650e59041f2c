#include "kiv-base/tests/roving_stage.h"

#include "kiv-base/theme/theme.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/payload.h"

#include <stdexcept>

namespace kiv_base::testing {

namespace {

using kiv_core::element::builder::ElNode;

// What the stage's root component shows.
std::function<ElNode()>& stage_view() {
    static std::function<ElNode()> build;
    return build;
}

struct StageRoot {
    using Props = kiv_core::element::component::NoProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base_tests::StageRoot";
    static ElNode view(Props&, uint32_t) { return stage_view()(); }
};

}  // namespace

RovingStage::RovingStage(std::function<ElNode()> build,
                         std::function<void(kiv_core::platform::Environment&)> adjust)
    : m_h(std::make_unique<kiv_core::testing::CoreHarness>(600.0f, 400.0f)) {
    auto& comps = m_h->core.comps();
    {
        auto entered = comps.runtime.enter();
        kiv_core::element::ambient::state().executor = comps.executor;
        kiv_core::platform::Environment& environment = m_environment;
        environment.os = kiv_core::platform::OsKind::Linux;
        environment.idiom = kiv_core::platform::Idiom::Desktop;
        environment.window_size = {kiv_core::geometry::Points(600), kiv_core::geometry::Points(400)};
        if (adjust) adjust(environment);
        comps.runtime.set_environment(environment);
        comps.runtime.set_tokens(theme::default_tokens());
    }
    stage_view() = std::move(build);
    m_h->core.mount_root(kiv_core::element::component::Root::of<StageRoot>(
        [] { return kiv_core::element::component::NoProps{}; }));
    commit();
}

RovingStage::~RovingStage() { stage_view() = nullptr; }

std::string RovingStage::commit(const std::vector<std::string_view>& names) {
    m_h->core.render_components();
    const size_t before = m_h->sink.batches().size();
    std::string listing = names.empty() ? m_h->commit() : m_h->commit(names);
    const auto& batches = m_h->sink.batches();
    std::vector<uint32_t> targets;
    for (size_t b = before; b < batches.size(); ++b)
        for (const auto& item : batches[b].items) {
            if (const auto* k = std::get_if<kiv_core::mount::item::Keymap>(&item)) m_keymap = k->keymap;
            if (const auto* v = std::get_if<kiv_core::mount::item::ViewProps>(&item)) m_props[v->id] = v->props;
            if (const auto* c = std::get_if<kiv_core::mount::item::Command>(&item))
                if (std::holds_alternative<kiv_core::ops::command::Focus>(*c->command)) targets.push_back(c->id);
        }
    for (uint32_t node : targets) focus(node);
    return listing;
}

void RovingStage::focus(uint32_t node) {
    using kiv_core::ops::EventKind;
    if (m_focused == node) return;
    const std::optional<uint32_t> was = m_focused;
    m_focused = node ? std::optional<uint32_t>(node) : std::nullopt;
    if (was) m_h->core.component_event(*was, EventKind::Blur, {});
    if (node) m_h->core.component_event(node, EventKind::Focus, {});
    commit();
}

bool RovingStage::press(std::string_view chord, bool editing) {
    auto keystroke = kiv_core::keymap::Keystroke::parse_with(chord, false);
    if (!keystroke) throw std::invalid_argument(keystroke.error());
    if (!m_keymap || !m_keymap->bindings) return false;
    for (const auto& binding : *m_keymap->bindings) {
        if (!(binding.keystroke == *keystroke)) continue;
        if (editing && !binding.while_editing) continue;
        kiv_core::ops::payload::Value id{kiv_core::ops::PayloadValue::number(double(binding.command))};
        m_h->core.component_event(kiv_core::ops::ROOT_NODE, kiv_core::ops::EventKind::KeyCommand,
                                  kiv_core::ops::EventPayload(id));
        commit();
        return true;
    }
    return false;
}

void RovingStage::set_rtl(bool rtl) {
    m_environment.layout_rtl = rtl;
    m_h->core.comps().runtime.set_environment(m_environment);
    commit();
}

uint32_t RovingStage::node(const roving::ElementRef& ref) {
    auto entered = m_h->core.comps().runtime.enter();
    return ref.node().value_or(0);
}

void RovingStage::act(const std::function<void()>& f) {
    {
        auto entered = m_h->core.comps().runtime.enter();
        kiv_core::element::reactive::graph().run_updates(false, f);
    }
    commit();
}

std::vector<uint32_t> RovingStage::nodes(const roving::Roving& ring) {
    std::vector<uint32_t> out;
    auto entered = m_h->core.comps().runtime.enter();
    for (const auto& item : ring.items()) out.push_back(item.element.node().value_or(0));
    return out;
}

std::vector<uint32_t> RovingStage::tab_stops(const roving::Roving& ring) {
    std::vector<uint32_t> out;
    auto entered = m_h->core.comps().runtime.enter();
    for (const auto& item : ring.items())
        if (item.tab_stop.get_untracked()) out.push_back(item.element.node().value_or(0));
    return out;
}

const kiv_core::mount::ViewProps* RovingStage::props(uint32_t node) const {
    auto found = m_props.find(node);
    return found == m_props.end() ? nullptr : found->second.get();
}

std::vector<uint32_t> RovingStage::focusable(const std::vector<uint32_t>& nodes) const {
    std::vector<uint32_t> out;
    for (uint32_t node : nodes)
        if (const auto* p = props(node); p && p->focusable.value_or(true)) out.push_back(node);
    return out;
}

uint32_t RovingStage::node_of(const roving::Roving& ring, uint64_t key) {
    auto entered = m_h->core.comps().runtime.enter();
    for (const auto& item : ring.items())
        if (item.key == key) return item.element.node().value_or(0);
    return 0;
}

}  // namespace kiv_base::testing
