#pragma once
// Renders a layer tree into an ARGB32 image with cairo. The compositor remembers what it drew: a later
// render redraws only the damage, the places where a layer changed, appeared, moved or went away, so
// one small change costs about what its area costs. Layers under a perspective transform are drawn flat
// and warped into place by our own projective resampling.

#include "kiv-host/canvas/image.h"
#include "kiv-host/geometry/geometry.h"
#include "kiv-host/layer/layer.h"

#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace kiv_host::canvas {
class Canvas2D;
}

namespace kiv_host::layer {

struct CompositeResult {
    // The rectangles redrawn, in target pixels; empty when nothing changed.
    std::vector<geometry::Rect> damage;
    // Whether an animation still runs or waits at the rendered time (the caller keeps frames coming).
    bool animating = false;
};

// What the host draws itself in among the layers, as a native editor shows in its view's place: right
// after its anchor layer (the anchor's content, sublayers and border), clipped as the anchor is by the
// layers around it, so the layers drawn after the anchor paint over it. Nothing shows while the
// anchor is not in the tree being rendered, or is hidden or transparent there.
struct Overlay {
    const Layer* anchor = nullptr;
    // Where it draws, in the root's coordinates (points).
    geometry::Rect frame;
    // Draws in the root's coordinates (points); the canvas is clipped to nothing but the target.
    std::function<void(canvas::Canvas2D& canvas)> draw;
};

// A part of the root's space (points) that a thing standing at `anchor` among the layers shows in.
struct Cover {
    const Layer* anchor = nullptr;
    geometry::Rect area;
};

class Compositor {
public:
    // `scale`: target pixels per point.
    explicit Compositor(double scale = 1);
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    double scale() const;
    // Renders `root` (its frame origin at the target's top-left) into `target` at media time `time`. The
    // first render, and any after a change of target size or `invalidate()`, redraws everything.
    CompositeResult render(Layer& root, canvas::Image& target, double time);
    // The same with things of the host's own drawn among the layers. Their frames are redrawn at
    // every render, with the layers there: what they show may change without any layer changing.
    CompositeResult render(Layer& root, canvas::Image& target, double time, const std::vector<Overlay>& overlays);
    void invalidate();

    // A new image of one layer and its sublayers as they look at `time`, with the layer's frame origin at
    // the image's top-left, leaving out the layers in `exclude` (and their sublayers). Draw delegates are
    // asked afresh; the layers' pending dirty rects are left for the window's compositor.
    static std::shared_ptr<canvas::Image> snapshot(Layer& layer, double scale,
                                                   const std::unordered_set<const Layer*>& exclude = {},
                                                   double time = 0);

    // For each cover, the pieces of its area (root coordinates, points) that layers drawn after its
    // anchor paint over at `time`: in drawing order, the bounds within their clips of every shown
    // layer after the anchor and its sublayers that paints something (a background, contents, a draw
    // delegate, a shape or gradient, a backdrop, a shadow; a border as its four edges). Transparent
    // grouping layers cover nothing. None for a cover whose anchor is not shown.
    static std::vector<std::optional<std::vector<geometry::Rect>>> covering(const Layer& root,
                                                                           const std::vector<Cover>& covers,
                                                                           double time = 0);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kiv_host::layer
