#pragma once
// A large drawing of opaque colour shapes replayed in bands of whole pixel rows side by side, one
// band on the calling thread and the others on worker threads, each on a copy of the target image
// of its own that draws only its rows and writes them back. A drawing of ten thousand dots is
// almost all cairo's scan conversion, which no cheaper path reproduces pixel for pixel; spread over
// the rows it takes a fraction of the time. An opaque fill or stroke leaves each pixel of a row as
// it does without the rows around it drawn, so the bands give the picture drawing it whole gives.

#include "kiv-host/canvas/canvas.h"
#include "kiv-platform-macos/canvas/replay.h"

#include <vector>

namespace kiv_platform_macos::canvas {

// The fewest painting operations worth splitting.
inline constexpr size_t BANDS_MIN_PAINTS = 2000;

// Whether operations [0, end) may be replayed in bands now: enough of them paint, and they hold
// nothing whose pixels depend on more than the rows it covers, nor anything drawn through another
// thread's state: only transforms, paths, fills and strokes in colours either opaque or wholly
// transparent (animated colours and alphas as their slots hold them now), at full global alpha and
// in the plain source-over mode, without shadows, clips, text or pictures.
bool bands_suit(const std::vector<CanvasOp>& ops, size_t end, const Slots& slots);

// Replays operations [0, end) onto `context` in bands, as a `Replay` of them would draw them, when
// `bands_suit` them and the context draws straight onto an image in device pixels through a clip
// of whole pixels; false, having drawn nothing, otherwise.
bool replay_in_bands(kiv_host::canvas::Canvas2D& context, const std::vector<CanvasOp>& ops, size_t end,
                     const Slots& slots, const Images& images, const kiv_host::geometry::Affine& base);

}  // namespace kiv_platform_macos::canvas
