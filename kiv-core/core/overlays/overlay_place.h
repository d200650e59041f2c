#pragma once
// Where an overlay goes: its anchor's page rectangle, the side of the anchor it takes (flipping
// when the preferred side has no room), its alignment, and the clamping into its host's area.
// The placement is reported to the overlay (`onPosition`) and to the platform (the native anchor).

#include "kiv-core/core/store/node.h"
#include "kiv-core/overlay/place.h"
#include "kiv-layout/style/style.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace kiv_core::core {

class Core;
struct OverlayView;
struct OverlayScope;
struct NativeOverlayAnchor;

namespace overlay {

// A rectangle in page points: x, y, width, height.
using Rect = std::array<float, 4>;

// The anchor an overlay is placed against: (kind, node, values, beside) as in its record, with a
// hint's subject standing in for an anchor of none.
struct ResolvedAnchor {
    uint8_t kind = 0;
    uint32_t node = 0;
    std::array<float, 4> values{0, 0, 0, 0};
    uint32_t beside = 0;
};
ResolvedAnchor resolved_anchor(const OverlayView& view, Key key);

// A node's page rectangle from its frames, or none before it has one.
std::optional<Rect> page_rect(const OverlayView& view, Key key);

// The room a host gives its overlays: size and insets (top, right, bottom, left).
struct HostBounds {
    float width = 0.0f, height = 0.0f;
    std::array<float, 4> insets{0, 0, 0, 0};
};
std::optional<HostBounds> host_bounds(const OverlayView& view, uint32_t host);

// The room an overlay anchored in its host has beside its anchor: the host's size less the
// anchor's offset from the host's corner and the anchored rectangle, never below 0. None when the
// overlay is not anchored or its anchor cannot be measured yet.
std::optional<std::pair<float, float>> anchored_room(const OverlayView& view, Key key, uint32_t host,
                                                     const HostBounds& bounds);

// The overlay's own style limited to that size: it may come out no larger.
kiv_layout::Style sized(kiv_layout::Style style, float width, float height);

// The overlay's final origin for its laid-out box (page x, y, width, height).
std::pair<float, float> overlay_origin(const OverlayScope& scope, Key key, const Rect& box);

// A page coordinate snapped to the device-pixel grid.
float snap_to_pixels(float v, float scale);

// The node itself, or its nearest ancestor with a layout node (an inline text span has none).
std::optional<Key> framed(const OverlayView& view, Key key);

// In the character-cell layout, the box whose frame lines an overlay draws: the thickness of its
// frame (one cell, or none when its layout already reserves a border), where the box lies inside
// the node and its laid-out size. Nothing in the pixel layout or when no box is framed.
struct FramedBox {
    std::pair<float, float> thickness{0, 0};
    std::pair<float, float> offset{0, 0};
    std::pair<float, float> size{0, 0};
};
std::optional<FramedBox> framed_box(const OverlayView& view, Key key);

// The node a hint is anchored to (overlays.h).
std::optional<Key> hint_anchor(const OverlayView& view, Key key);
// Records where the platform anchors the overlay; the platform hears of a change (overlays.h).
void set_native_anchor(const OverlayScope& scope, Key key, const NativeOverlayAnchor& anchor);

// The same over the whole core, for its callers (overlays.cpp).
ResolvedAnchor resolved_anchor(const Core& core, Key key);
std::optional<Rect> page_rect(const Core& core, Key key);
std::optional<HostBounds> host_bounds(const Core& core, uint32_t host);
std::optional<std::pair<float, float>> anchored_room(const Core& core, Key key, uint32_t host,
                                                     const HostBounds& bounds);
std::pair<float, float> overlay_origin(Core& core, Key key, const Rect& box);
std::optional<Key> framed(const Core& core, Key key);
std::optional<FramedBox> framed_box(const Core& core, Key key);

}  // namespace overlay
}  // namespace kiv_core::core
