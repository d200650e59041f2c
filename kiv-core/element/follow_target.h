#pragma once
// What a follow property carries: an element reference's target, whose node the view follows. The
// property vocabulary names it without this header; the commit round reads the node through it.

#include "kiv-core/element/element_ref.h"

#include <utility>

namespace kiv_core::element {

class FollowTarget : public element_ref::FollowTarget {
public:
    FollowTarget() = default;
    explicit FollowTarget(element_ref::FollowTarget follow) : element_ref::FollowTarget(std::move(follow)) {}
};

}  // namespace kiv_core::element
