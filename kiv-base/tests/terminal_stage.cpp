#include "terminal_stage.h"

#include "kiv-base/theme/theme.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"

#include <fmt/format.h>

namespace kiv_base::testing {

namespace {

using kiv_core::geometry::Points;

}  // namespace

TerminalStage::TerminalStage(StageOptions options) : m_options(options) {
    auto& core = stage.h.core;
    kiv_core::platform::Environment environment;
    environment.os = kiv_core::platform::OsKind::Linux;
    environment.idiom = options.cell_width ? kiv_core::platform::Idiom::Terminal : kiv_core::platform::Idiom::Desktop;
    environment.window_size = {Points(400), Points(300)};
    environment.layout_rtl = options.rtl;
    environment.dark = options.dark;
    if (options.cell_width)
        environment.cell_size = kiv_core::geometry::Size<Points>{Points(*options.cell_width), Points(options.cell_height)};
    core.set_environment(environment);
    core.set_tokens(theme::Theme::into_tokens(*theme::Theme::standard()));
    stage.view = [this] { return view ? view() : kiv_core::element::builder::ElNode{}; };
}

void TerminalStage::render() {
    stage.render();
    settle();
}

void TerminalStage::settle() {
    auto& h = stage.h;
    for (int round = 0; round < 20; ++round) {
        h.core.render_components();
        const bool mounted = !h.commit().empty();
        std::vector<kiv_core::core::JsEvent> events;
        h.core.take_events(events);
        bool told = false;
        for (auto& event : events) {
            const auto* frame = std::get_if<std::array<float, 4>>(&event.payload);
            if (!frame || event.kind != kiv_core::ops::EventKind::Layout) continue;
            kiv_core::ops::PageBounds bounds{{Points((*frame)[0]), Points((*frame)[1])},
                                             {Points((*frame)[2]), Points((*frame)[3])}};
            h.core.component_event(event.node, event.kind,
                                   kiv_core::ops::EventPayload(kiv_core::ops::payload::Bounds{bounds}));
            told = true;
        }
        told = h.core.run_layout_seeds() || told;
        if (!told && !mounted) return;
    }
}

void TerminalStage::act(const std::function<void()>& f) {
    {
        auto entered = stage.h.core.comps().runtime.enter();
        f();
    }
    settle();
}

std::string TerminalStage::listing() {
    std::string out;
    auto& core = stage.h.core;
    std::function<void(kiv_core::core::Key, int)> walk = [&](kiv_core::core::Key key, int depth) {
        const auto& n = core.node(key);
        out += fmt::format("{:{}}{} #{} {},{} {}x{}", "", depth * 2, kiv_core::ops::debug_name(n.tag), n.id,
                           n.last_frame[0], n.last_frame[1], n.last_frame[2], n.last_frame[3]);
        if (n.text_style->color) out += fmt::format(" color {:08x}", n.text_style->color->value);
        if (!n.text.empty()) out += fmt::format(" \"{}\"", n.text);
        out += '\n';
        for (auto child : n.children) walk(child, depth + 1);
    };
    walk(stage.h.key(2), 0);
    return out;
}

std::vector<std::string> TerminalStage::texts() {
    std::vector<std::string> out;
    auto& core = stage.h.core;
    std::function<void(kiv_core::core::Key)> walk = [&](kiv_core::core::Key key) {
        const auto& n = core.node(key);
        if (!n.text.empty()) out.push_back(n.text.str());
        for (auto child : n.children) walk(child);
    };
    walk(stage.h.key(2));
    return out;
}

std::optional<uint32_t> TerminalStage::find_text(const std::string& text) {
    auto& core = stage.h.core;
    std::optional<uint32_t> found;
    std::function<void(kiv_core::core::Key)> walk = [&](kiv_core::core::Key key) {
        const auto& n = core.node(key);
        // A text element keeps its string in an inner node that is not laid out: the element is
        // the one with the frame and the text style.
        if (!found && n.text.view() == text)
            found = !n.has_last_frame() && n.parent != kiv_core::core::NO_KEY ? core.node(n.parent).id : n.id;
        for (auto child : n.children) walk(child);
    };
    walk(stage.h.key(2));
    return found;
}

std::array<float, 4> TerminalStage::frame(uint32_t id) {
    return stage.h.node(id).last_frame;
}

std::vector<uint32_t> TerminalStage::path(uint32_t id) {
    auto& h = stage.h;
    std::vector<uint32_t> out;
    for (auto key = h.key(id);; key = h.core.node(key).parent) {
        out.insert(out.begin(), h.core.node(key).id);
        if (h.core.node(key).id == 2 || h.core.node(key).parent == kiv_core::core::NO_KEY) break;
    }
    return out;
}

}  // namespace kiv_base::testing
