#pragma once
// Touch responders: the pan gesture a responder follows (centroid, translation and a smoothed
// velocity of the touches that stay down), the events responder listeners receive, the claims an
// element makes on touches, and the element's responder record, shared copy-on-write between
// copies of a description.

#include "kiv-core/element/builder/listener.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/values.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_core::ops {
struct TouchEvent;
}
namespace kiv_core::element::builder {
struct ElNode;
}

namespace kiv_core::element::responder {

using Point = geometry::Point<geometry::Points>;

// A plain value the owner of a pan listener keeps between the events of one touch sequence.
struct PanGesture {
    Point centroid;       // mean page position of the counted touches at the last applied event
    Point origin;         // the centroid at `begin`
    Point translation;    // movement of the centroid since `begin`
    double time = 0;      // timestamp of the last applied event, ms
    Point last_centroid;  // base of the next movement step
    uint32_t last_count = 0;
    Point velocity;  // smoothed, points per second
    uint32_t touches = 0;

    static PanGesture begin(const ops::TouchEvent& event);
    // Applies a move (or later) event. A change in the number of touches re-bases the centroid
    // without moving the translation; an event with the same count and time changes nothing.
    void update(const ops::TouchEvent& event);
    bool operator==(const PanGesture&) const = default;
};

// What responder listeners receive.
struct ResponderEvent {
    PanGesture pan;
    Point location;  // in the responding view
    Point page;      // in the window's root view
    double time = 0;
};

// What a claim listener is asked; it sets `claim` to take the touch.
struct ClaimRequest {
    PanGesture pan;
    Point location;
    Point page;
    double time = 0;
    mutable bool claim = false;
};

enum class ClaimPhase : uint8_t { Start = 0, Move = 1, Native = 2 };

// One claim an element makes on touches.
struct TouchClaim {
    std::optional<builder::Listener<ClaimRequest>> listener;
    bool capture = false;       // asked on the way in
    bool block_native = false;  // a claim also asks the platform to block native handling
    ClaimPhase phase = ClaimPhase::Start;
    // When set, the element's pan activation rule.
    std::optional<ops::PanActivation> activation;

    // A claim decided by `decide`, a closure over the `ClaimRequest` that sets its claim flag.
    template <typename F>
    static TouchClaim deciding(F decide, ClaimPhase phase = ClaimPhase::Start) {
        TouchClaim claim;
        claim.listener = builder::Listener<ClaimRequest>::of_event(std::move(decide));
        claim.phase = phase;
        return claim;
    }
};

// The responder listener slots, in their fixed order.
enum class Slot : uint8_t { Grant, Reject, Start, Move, End, Release, Terminate };

// An element's responder record: its claims, one listener per slot and whether it keeps the touch.
struct ResponderEl {
    std::vector<TouchClaim> claims;
    std::array<std::optional<builder::Listener<ResponderEvent>>, 7> slots;
    bool keeps_touch = false;

    std::optional<builder::Listener<ResponderEvent>>& slot(Slot s) { return slots[static_cast<size_t>(s)]; }
    const std::optional<builder::Listener<ResponderEvent>>& slot(Slot s) const {
        return slots[static_cast<size_t>(s)];
    }
};

// The element's responder record, made when missing and made exclusive to this element when shared.
ResponderEl& of(builder::ElNode& element);

}  // namespace kiv_core::element::responder
