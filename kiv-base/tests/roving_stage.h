#pragma once
// A bar of controls mounted in an engine core the way the engine mounts a root component, with a
// stand-in for the platform's part of keyboard focus: it matches key presses against the key map
// the core installed (a key bound not to fire while a field edits does not fire while one does),
// and it moves focus where the core's focus commands say, telling the nodes with blur and focus
// events as the platform would.

#include "kiv-base/kit/roving/roving.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/ops/prop_types.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/testing/core_harness.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::testing {

class RovingStage {
public:
    // Mounts a root component whose view `build` makes, in an environment `adjust` may change.
    explicit RovingStage(std::function<kiv_core::element::builder::ElNode()> build,
                         std::function<void(kiv_core::platform::Environment&)> adjust = {});
    ~RovingStage();

    kiv_core::testing::CoreHarness& harness() { return *m_h; }
    // Renders what changed, commits and answers the batch's listing (only the named items, or all).
    std::string commit(const std::vector<std::string_view>& names = {});
    // Presses a chord as the platform would; false when no binding took it.
    bool press(std::string_view chord, bool editing = false);
    // The platform moves keyboard focus to the node (0: nowhere), telling both nodes.
    void focus(uint32_t node);
    std::optional<uint32_t> focused() const { return m_focused; }
    // The platform reports a change of layout direction.
    void set_rtl(bool rtl);
    // The node an element reference points at now (0: none).
    uint32_t node(const roving::ElementRef& ref);
    // Runs `f` inside the reactive runtime, then renders and commits what it changed.
    void act(const std::function<void()>& f);
    // The node ids the reactive focusable flag of each member of `ring` reads true for, in ring
    // order, and all members' nodes.
    std::vector<uint32_t> nodes(const roving::Roving& ring);
    std::vector<uint32_t> tab_stops(const roving::Roving& ring);
    // The view props the core mounted last for the node, if any.
    const kiv_core::mount::ViewProps* props(uint32_t node) const;
    // Of the nodes, those a Tab press may reach as mounted now (focusable unset or true).
    std::vector<uint32_t> focusable(const std::vector<uint32_t>& nodes) const;
    // The node of the ring's member with that key.
    uint32_t node_of(const roving::Roving& ring, uint64_t key);

private:
    std::unique_ptr<kiv_core::testing::CoreHarness> m_h;
    kiv_core::platform::Environment m_environment;
    std::optional<uint32_t> m_focused;
    // The key map the core installed last.
    std::shared_ptr<const kiv_core::ops::KeyBindingList> m_keymap;
    std::map<uint32_t, std::shared_ptr<const kiv_core::mount::ViewProps>> m_props;
};

}  // namespace kiv_base::testing
