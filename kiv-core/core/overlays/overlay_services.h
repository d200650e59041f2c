#pragma once
// What the round's overlay phases ask of the other concerns of the engine, and nothing more: the
// tree edits that move a tooltip's content under its host, the hints' events and waiting tasks, the
// press and hover watches the platform keeps, and the tree queries over tooltips and overlays. Each
// call is answered by the core's own handling (core.cpp); a file of the overlays' concern takes this
// header instead of the whole core.

#include "kiv-core/core/overlays/overlay_world.h"
#include "kiv-core/core/store/apply_error.h"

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

    // As `Core::insert` and `Core::release`.
    tl::expected<void, ApplyError> insert(uint32_t parent_id, uint32_t child_id,
                                          std::optional<uint32_t> anchor) const;
    tl::expected<void, ApplyError> release(uint32_t id) const;
    // As `overlay::hint_changed`, `overlay::cancel_hint_task` and `overlay::rewatch` (overlays.h).
    void hint_changed(Key key, bool shown, HintReason reason) const;
    void cancel_hint_task(OverlayState& state) const;
    void rewatch(const Watched& before, const Watched& after, uint8_t bit) const;
    // As `hint_tooltips` and `overlay_depths` (store/queries.h).
    std::vector<uint32_t> hint_tooltips() const;
    std::vector<std::pair<uint32_t, Key>> overlay_depths(const std::vector<Key>& overlays) const;

private:
    Core& m_core;
};

}  // namespace kiv_core::core
