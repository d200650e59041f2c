#pragma once
// Our own fill of a path in one solid colour: the path flattened to lines at the context's
// tolerance, the exact area of each device pixel it covers (nonzero winding) accumulated, and the
// colour put down over the target through that coverage. Cairo's scan conversion of a path costs
// far more per shape than this for the many small translucent shapes of a chart; the two differ
// only in how edge pixels are antialiased.

#include "kiv-host/canvas/path.h"

typedef struct _cairo cairo_t;

namespace kiv_host::canvas {

struct Color;

// Fills `path` (in `cr`'s user space, nonzero rule) in `color` laid over what the context's target
// holds, when this fill is exact for it: an image target in ARGB32, the operator "over", the
// default antialiasing, a transform that only scales and moves, a clip of at most one rectangle
// of whole device pixels, and a path of bounded size. Returns false, having drawn nothing, for
// anything else, which cairo then fills.
bool fill_by_coverage(cairo_t* cr, const Path& path, const Color& color);

}  // namespace kiv_host::canvas
