#pragma once
// What the lists' passes ask of the other concerns of the engine, and nothing more: spare and
// left-behind cells, a list's scroll content, scroll requests to an enclosing scroll view, and the
// overflow of the nodes whose content a list changed; and for the virtual lists of the component
// world, the component store, the ops the engine makes itself, the instances of list cells and
// rows, the release of a cell, a slot's target, the event side and the listeners of a list's owner.
// Each call is answered by the core's own handling (core.cpp); a file of the lists' concern takes
// this header instead of the whole core.

#include "kiv-core/ops/op.h"

#include <cstdint>
#include <vector>

namespace kiv_core::ops {
class EventPayload;
}

namespace kiv_core::core {

class Core;
namespace components {
struct Components;
namespace inner {
struct Cell;
struct Row;
}  // namespace inner
}  // namespace components
namespace events {
struct EventState;
}

class ListServices {
public:
    using Key = uint32_t;

    explicit ListServices(Core& core) : m_core(core) {}

    // As `Core::set_spare`, `Core::set_left_behind` and `Core::set_scroll_content`.
    void set_spare(Key key, bool spare) const;
    void set_left_behind(Key key, bool left) const;
    void set_scroll_content(Key key, float width, float height) const;
    // As `viewport::request_scroll_by`, `viewport::request_scroll_to` and
    // `viewport::dependents_dirty` (scroll/viewports.h).
    void request_scroll_by(Key scroll, float delta) const;
    void request_scroll_to(Key scroll, float offset, bool animated) const;
    void dependents_dirty(Key scroll) const;
    // As `Core::propagate_overflow_from`.
    void propagate_overflow_from(std::vector<Key> queue) const;

    // As `Core::comps` and `Core::event_state` (both made on first use).
    components::Components& comps() const;
    events::EventState& event_state() const;
    // As `components::emit` and `components::add_instance` (with no spec) over the core.
    void emit(ops::Op op) const;
    void add_instance(uint32_t id, components::inner::Cell cell) const;
    void add_instance(uint32_t id, components::inner::Row row) const;
    // As `Core::release_component` (keeping nothing), `Core::release_id`, `Core::drop_slot_target`
    // and `Core::handle`.
    void release_component(uint32_t id) const;
    void release_id(uint32_t id) const;
    void drop_slot_target(uint32_t slot) const;
    bool handle(uint32_t instance, uint32_t node, ops::EventKind kind, const ops::EventPayload& payload) const;

private:
    Core& m_core;
};

}  // namespace kiv_core::core
