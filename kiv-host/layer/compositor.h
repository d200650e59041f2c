#pragma once
// Renders a layer tree into an ARGB32 image with cairo. The compositor remembers what it drew: a later
// render redraws only the damage, the places where a layer changed, appeared, moved or went away, so
// one small change costs about what its area costs. Layers under a perspective transform are drawn flat
// and warped into place by our own projective resampling.

#include "kiv-host/canvas/image.h"
#include "kiv-host/geometry/geometry.h"
#include "kiv-host/layer/layer.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace kiv_host::layer {

struct CompositeResult {
    // The rectangles redrawn, in target pixels; empty when nothing changed.
    std::vector<geometry::Rect> damage;
    // Whether an animation still runs or waits at the rendered time (the caller keeps frames coming).
    bool animating = false;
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
    void invalidate();

    // A new image of one layer and its sublayers as they look at `time`, with the layer's frame origin at
    // the image's top-left, leaving out the layers in `exclude` (and their sublayers). Draw delegates are
    // asked afresh; the layers' pending dirty rects are left for the window's compositor.
    static std::shared_ptr<canvas::Image> snapshot(Layer& layer, double scale,
                                                   const std::unordered_set<const Layer*>& exclude = {},
                                                   double time = 0);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kiv_host::layer
