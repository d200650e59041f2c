#pragma once
// A handle to an element that a component keeps: a kept reactive row holding the executor and the
// element's node id (0 until the element is placed). Once the component is gone the handle
// quietly yields nothing.

#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

#include <memory>
#include <optional>

namespace kiv_core::element::task {
class Executor;
}

namespace kiv_core::element::element_ref {

struct Target {
    std::weak_ptr<task::Executor> executor;
    // Set by the engine when the element is placed; shared so every copy of the target sees it.
    std::shared_ptr<uint32_t> node = std::make_shared<uint32_t>(0);
};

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

private:
    reactive::Kept<Target> m_target;
};

}  // namespace kiv_core::element::element_ref

namespace kiv_core::element::scroll {

// The scroll state of a scroll view.
struct ScrollEvent {
    geometry::Point<geometry::Points> offset;
    geometry::Size<geometry::Points> content_size;
    geometry::Size<geometry::Points> size;
    float zoom_scale = 1;
    bool operator==(const ScrollEvent&) const = default;
};

}  // namespace kiv_core::element::scroll
