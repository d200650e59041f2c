#pragma once
// Render places: an element may ask to be shown at a slot of another component (a host node and a
// slot name). Several places may ask for the same slot; one of them shows the content, through a
// holder node that carries it there.

#include "kiv-core/element/renderer/render_place.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::core::views {

struct RenderSlotKey {
    uint32_t host = 0;
    std::string slot;
    bool operator==(const RenderSlotKey&) const = default;
};
struct RenderSlotKeyHash {
    size_t operator()(const RenderSlotKey& k) const noexcept {
        return std::hash<std::string>()(k.slot) * 31 + k.host;
    }
};

// The places that target one slot, in the order they appeared, the holder showing the content and
// the renderer the script side was last told the slot shows.
struct RenderSlot {
    std::vector<uint32_t> places;
    std::optional<uint32_t> holder;
    element::renderer::RenderAt renderer;
};

struct Renders {
    // Slots whose shown place must be decided again.
    std::vector<RenderSlotKey> pending;
    // Place node → the place it asks for.
    std::unordered_map<uint32_t, element::renderer::RenderAt> places;
    std::unordered_map<RenderSlotKey, RenderSlot, RenderSlotKeyHash> slots;
    // Holder node → the slot it carries content for.
    std::unordered_map<uint32_t, RenderSlotKey> holders;

    bool is_place(uint32_t id) const { return places.count(id) != 0; }
};

// The render slot a place asks for: its component and the slot (name and key).
RenderSlotKey slot_key_of(const element::renderer::RenderPlace& place);

}  // namespace kiv_core::core::views
