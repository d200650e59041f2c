#pragma once
// Small per-node records of the commit round that live in the node record: the environment edges a
// node's style reads with the amounts they resolved to, and the follow record of a view that
// follows another.

#include "kiv-core/ops/prop_types.h"
#include "kiv-core/ops/values.h"
#include "kiv-core/style/style.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

namespace kiv_core::core {

// The environment edges of a node's style and what they resolved to when the style was applied:
// padding top, right, bottom, left, then margin in the same order. The commit round resolves them
// again when the environment changes and restyles the node when an amount moved.
struct EnvEdgeState {
    style::EnvEdges edges;
    std::array<float, 8> amounts{0, 0, 0, 0, 0, 0, 0, 0};
};

}  // namespace kiv_core::core

namespace kiv_core::core::follow {

// How a view follows another along one axis. The commit round places the follower against its
// target; `base` is the frame layout gave the follower, meaningful only while `active` is not 0.
struct Following {
    std::shared_ptr<const ops::FollowTarget> target;
    float leading = 0.0f;
    float trailing = 0.0f;
    // The transition a jump from one target to another animates with; none when it does not.
    std::optional<ops::LayoutTransition> transition;
    // The node id followed last; 0 for none.
    uint32_t last_target = 0;
    uint32_t active = 0;
    std::array<float, 4> base{NAN, NAN, NAN, NAN};
    bool vertical = false;
};

}  // namespace kiv_core::core::follow
