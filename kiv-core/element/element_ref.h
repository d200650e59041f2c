#pragma once
// A handle to an element that a component keeps: a kept reactive row holding the executor and the
// element's node id (0 until the element is placed). Once the component is gone the handle
// quietly yields nothing.

#include "kiv-core/core/round/measure.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/time/time.h"

#include <memory>
#include <optional>

namespace kiv_core::ops {
struct Command;
struct LayoutAnimation;
}  // namespace kiv_core::ops

namespace kiv_core::element::element_ref {

struct Target {
    std::weak_ptr<task::Executor> executor;
    // Set by the engine when the element is placed; shared so every copy of the target sees it.
    std::shared_ptr<uint32_t> node = std::make_shared<uint32_t>(0);
};

// The answer-style requests a reference sends; the engine fills their cells in a later commit.
namespace action {
struct Measure {
    uint32_t node = 0;
    task::Answer<std::optional<core::measure::Measurement>> answer;
};
struct TransitionTime {
    uint32_t node = 0;
    task::Answer<time::Duration> answer;
};
struct PressAt {
    uint32_t node = 0;
    geometry::Point<geometry::Points> point;
    task::Answer<bool> answer;
};
}  // namespace action

// What became of a command sent through a reference. Only `Sent` was queued.
enum class Reach : uint8_t { Gone, NotTarget, NotBound, Sent };

class ElementRef {
public:
    ElementRef() = default;
    explicit ElementRef(reactive::Kept<Target> target) : m_target(target) {}

    // The element's node id when it is mounted.
    std::optional<uint32_t> node() const {
        auto id = m_target.with([](const Target& t) { return *t.node; });
        if (!id || *id == 0) return std::nullopt;
        return id;
    }
    std::optional<std::shared_ptr<const Target>> target() const { return m_target.get(); }
    // Records the node the element was placed on (the engine calls this).
    void place(uint32_t node) const {
        m_target.with([node](const Target& t) { return *t.node = node; });
    }
    reactive::Handle handle() const { return m_target.handle(); }
    bool operator==(const ElementRef& o) const { return m_target.handle() == o.m_target.handle(); }

    // Commands for the mounted element; dropped silently when the reference cannot reach it.
    Reach focus() const;
    Reach blur() const;
    Reach scroll_to(double x, double y, bool animated) const;
    Reach scroll_to_index(uint32_t index, float view_position, float view_offset, bool animated) const;
    Reach cancel_press() const;
    Reach set_selection(uint32_t start, uint32_t end) const;
    Reach set_accessibility_focus() const;
    Reach close_edit_menu() const;
    Reach animate_layout(const ops::LayoutAnimation& animation) const;
    Reach send(ops::Command command) const;

    // Requests with an answer. The answer is filled at once when the request cannot be sent (no
    // measurement, a zero duration, false), so whoever waits for it never waits forever.
    task::Answer<std::optional<core::measure::Measurement>> measure() const;
    task::Answer<time::Duration> transition_time() const;
    task::Answer<bool> press_at(geometry::Point<geometry::Points> point) const;

private:
    // The executor and node id a request goes to, or why there is none.
    Reach reach(std::shared_ptr<task::Executor>& executor, uint32_t& node) const;

    reactive::Kept<Target> m_target;
};

// What a view follows: an element reference's target.
struct FollowTarget {
    std::shared_ptr<const Target> target;
    // The followed node id, or none while it is 0.
    std::optional<uint32_t> node() const;
};

}  // namespace kiv_core::element::element_ref

namespace kiv_core::element::scroll {

// A scroll offset in points, a double: far down a long content a float steps by whole points and
// more. A length in points converts to it.
struct OffsetPoints {
    double value = 0;
    constexpr OffsetPoints() = default;
    constexpr explicit OffsetPoints(double v) : value(v) {}
    constexpr OffsetPoints(geometry::Points p) : value(p.value) {}  // NOLINT(google-explicit-constructor)
    constexpr bool operator==(const OffsetPoints&) const = default;
    constexpr auto operator<=>(const OffsetPoints&) const = default;
};

// The scroll state of a scroll view.
struct ScrollEvent {
    geometry::Point<OffsetPoints> offset;
    geometry::Size<geometry::Points> content_size;
    geometry::Size<geometry::Points> size;
    float zoom_scale = 1;
    bool operator==(const ScrollEvent&) const = default;
};

}  // namespace kiv_core::element::scroll
