#pragma once
// What the overlays ask of the other concerns of the engine, and nothing more: the ops and tree
// edits that make a tooltip and move its content under its host, lifting a view out of the flow,
// the hints' events and waiting tasks, the press and hover watches the platform keeps, a tooltip
// content's scroll bar, and the tree queries over tooltips, hints and overlays. Each call is
// answered by the core's own handling (core.cpp); a file of the overlays' concern takes this header
// instead of the whole core.

#include "kiv-core/core/overlays/overlay_world.h"
#include "kiv-core/core/store/apply_error.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/time/time.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_core::core {

class Core;

class OverlayServices {
public:
    using Key = uint32_t;
    using Watched = std::vector<std::pair<Key, uint32_t>>;

    explicit OverlayServices(Core& core) : m_core(core) {}

    // As `Core::insert`, `Core::release`, `Core::apply_op`, `Core::detach`, `Core::unlink`,
    // `Core::element_child_changed` and `Core::sync_layout_style`.
    tl::expected<void, ApplyError> insert(uint32_t parent_id, uint32_t child_id,
                                          std::optional<uint32_t> anchor) const;
    tl::expected<void, ApplyError> release(uint32_t id) const;
    tl::expected<void, ApplyError> apply_op(ops::Op op) const;
    void detach(Key key) const;
    void unlink(Key key, bool emit) const;
    void element_child_changed(Key key) const;
    void sync_layout_style(Key key) const;
    // As `scrollbars::release` (scroll/scrollbars.h).
    void release_bar(Key host) const;
    // A fresh node id of the component store.
    uint32_t take_id() const;
    // Starts the hint's wait to open (a `ShowHint` for the overlay after `delay`, kept by the event
    // side), and gives its task id.
    uint64_t start_hint_task(uint32_t node, time::Duration delay, uint32_t overlay_id) const;
    // The event side lets the hint's task go; `drop_hint_task` cancels it in the executor as well.
    void forget_hint_task(uint64_t task) const;
    void drop_hint_task(uint64_t task) const;
    // As `overlay::hint_changed`, `overlay::cancel_hint_task` and `overlay::rewatch` (overlays.h).
    void hint_changed(Key key, bool shown, HintReason reason) const;
    void cancel_hint_task(OverlayState& state) const;
    void rewatch(const Watched& before, const Watched& after, uint8_t bit) const;
    // As `hint_tooltips`, `overlay_depths`, `hint_touches` and `overlay_hover` (store/queries.h).
    std::vector<uint32_t> hint_tooltips() const;
    std::vector<std::pair<uint32_t, Key>> overlay_depths(const std::vector<Key>& overlays) const;
    std::vector<Key> hint_touches(const std::vector<Key>& open) const;
    std::vector<Key> overlay_hover(const std::vector<Key>& open, Key node) const;

private:
    Core& m_core;
};

}  // namespace kiv_core::core
