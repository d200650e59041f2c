#pragma once
// Pictures for shaders: what a view's children (or a whole window) show, and what lies behind a
// shader's view, taken by compositing the layer tree into a reusable bitmap. Layers that cannot draw
// inside the region are left out of a backdrop through the compositor's exclude set, so the tree
// itself is never changed for a capture. Also the masks that hide a view's children while a shader's
// output stands in for them.

#include "kiv-platform-macos/shader/layers.h"

#include <optional>

namespace kiv_platform_macos::shader {

using kiv_host::geometry::Rect;

// The pixel size of a W × H point region at window scale s: the factor min(s, 4096 / max(W, H)),
// each side rounded (halves away from zero) and at least 1; none for an empty region.
struct PictureSize {
    uint32_t width = 0;
    uint32_t height = 0;
    double factor = 0;
};
std::optional<PictureSize> picture_size(double width, double height, double scale);

// Copies a compositor image (premultiplied ARGB words) into the canvas's RGBA bytes at a pixel offset,
// replacing what is there or, with `over`, drawing over it.
void paste(Canvas& canvas, const kiv_host::canvas::Image& image, int at_x, int at_y, bool over);

std::optional<Pixels> children_picture(Canvas& canvas, KivView& containing, double w, double h, double ov,
                                       double scale, bool whole);
std::optional<Pixels> backdrop_picture(Canvas& canvas, Layer& root, Layer& reader,
                                       std::unordered_set<const Layer*>& hidden, double ov);

enum class Cull : uint8_t { Unseen, Blank, Seen };
// `fixed` are the layers already left out (the reader and what draws over it).
Cull cull(Layer& layer, Rect rect, std::unordered_set<const Layer*>& hidden,
          const std::unordered_set<const Layer*>& fixed);
// What the layer's own drawing may cover, in its coordinates; none when it cannot be bounded.
std::optional<Rect> drawn(const Layer& layer);
// The rectangle the layer clips its sublayers to, in its coordinates.
std::optional<Rect> clip_rect(const Layer& layer);
// A rectangle in `from`'s coordinates seen from `to` (an ancestor of `from`, or any layer of the same
// tree); transforms are not applied.
Rect convert_rect(Rect rect, const Layer& from, const Layer& to);
uint64_t picture_hash(const Pixels& pixels);

void refresh_mask(Shaders& shaders, KivView& view, kiv_core::time::Instant now);
void sync_mask(Shaders& shaders, KivView& containing);

}  // namespace kiv_platform_macos::shader
