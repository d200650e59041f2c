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

// How a view's drawing was last split: the row each band began at, with the end, and the shapes
// each drew. The next split of the same rows moves the bands' edges so that each has as many as
// the others by that count; a drawing whose shapes move little between frames is so spread evenly.
struct BandSplit {
    std::vector<int> rows;
    std::vector<size_t> drawn;
};

// Replays operations [0, end) onto `context` in bands, as a `Replay` of them would draw them, when
// `bands_suit` them and the context draws straight onto an image in device pixels through a clip
// of whole pixels; false, having drawn nothing, otherwise. `split` is the view's last split, which
// this one follows and replaces.
bool replay_in_bands(kiv_host::canvas::Canvas2D& context, const std::vector<CanvasOp>& ops, size_t end,
                     const Slots& slots, const Images& images, const kiv_host::geometry::Affine& base,
                     BandSplit& split);

// The rows [y0, y1) in n bands of at least `least` rows each (n × least ≤ y1 - y0), their edges
// where `last` (a split of the same rows in as many bands) puts equal counts of shapes in each,
// taking each of its bands' shapes as spread evenly over its rows; even bands without one.
std::vector<int> band_edges(int y0, int y1, unsigned n, int least, const BandSplit& last);

}  // namespace kiv_platform_macos::canvas
