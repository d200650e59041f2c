#include "dock_support.h"

#include "kiv-base/dock/dock_area/view.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv_base::dock::testing {

PaneNode tabs(NodeId id, std::vector<std::string> panels, size_t active) {
    std::vector<PanelId> ids;
    for (auto& p : panels) ids.emplace_back(p);
    return PaneNode::tabs(id, std::move(ids), active);
}

PaneNode split(NodeId id, Axis axis, std::vector<PaneNode> children, Sizes sizes) {
    return PaneNode::split(id, axis, std::move(children), std::move(sizes));
}

std::string describe(const PaneNode& node) {
    if (const auto* t = node.as_tabs()) {
        std::string out = fmt::format("T{}(", node.id);
        for (size_t i = 0; i < t->panels.size(); ++i) {
            if (i) out += ",";
            out += t->panels[i].view();
            if (i == t->active_ix) out += "*";
        }
        if (t->panels.empty() || t->active_ix >= t->panels.size()) out += fmt::format("@{}", t->active_ix);
        return out + ")";
    }
    const auto& s = *node.as_split();
    std::string out = fmt::format("{}{}[", s.axis == Axis::Horizontal ? "H" : "V", node.id);
    for (size_t i = 0; i < s.children.size(); ++i) {
        if (i) out += ",";
        out += describe(s.children[i]);
        out += ":";
        if (i < s.sizes.size() && s.sizes[i])
            out += fmt::format("{}", s.sizes[i]->value);
        else
            out += "-";
    }
    if (s.sizes.size() != s.children.size()) out += fmt::format("!{}sizes", s.sizes.size());
    return out + "]";
}

std::string describe(const PaneTree& tree) { return describe(tree.root); }

std::string describe(const area::Area& area) {
    std::string out = describe(area.center);
    for (const auto& pane : area.docks)
        out += fmt::format(" {}={} {}{}{}", state::placement_name(pane.placement), describe(pane.tree), pane.dock.size,
                           pane.dock.open ? " open" : " closed", pane.dock.collapsible ? "" : " fixed");
    return out;
}

std::vector<NodeId> ids_of(const PaneNode& node) {
    std::vector<NodeId> out{node.id};
    if (const auto* s = node.as_split())
        for (const auto& child : s->children)
            for (NodeId id : ids_of(child)) out.push_back(id);
    return out;
}

value::DockAreaLayout layout_of(std::string_view json) {
    auto decoded = value::layout_from_json_text(json);
    EXPECT_TRUE(decoded.has_value()) << (decoded ? std::string() : decoded.error().message()) << "\n" << json;
    return decoded ? *decoded : value::DockAreaLayout{};
}

std::string layout_error(std::string_view json) {
    auto decoded = value::layout_from_json_text(json);
    return decoded ? std::string("decoded") : decoded.error().message();
}

void reserve_test_ids() { layout::reserve_node_id(1000); }

bool dock_api(kiv_base::testing::WidgetStage& stage, const std::function<void(const dock_area::DockAreaApi&)>& f,
              bool settle) {
    namespace reactive = kiv_core::element::reactive;
    bool called = false;
    const bool ran = stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        for (const auto& [id, instance] : core.comps().instances) {
            if (!instance->spec || instance->spec->type_name != dock_area::DockArea::TYPE_NAME) continue;
            called = reactive::call_api(id, [&](const reactive::Value& api) {
                if (!api || !api.holds<dock_area::DockAreaApi>()) return false;
                f(api.shared<dock_area::DockAreaApi>());
                return true;
            });
        }
    });
    return ran && called && (!settle || stage.app().settle());
}

}  // namespace kiv_base::dock::testing
